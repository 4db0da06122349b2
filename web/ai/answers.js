// The eight aids' answers as cards. The host passes the model's object through unchanged,
// so any member may be missing or of another type: what can be read is shown, the rest is
// left out, and an answer with nothing readable says so instead of breaking the page.

/**
 * @typedef {object} Card
 * @property {string} title
 * @property {string[]} lines
 * @property {string} [insert]       a sentence that can go into the text at the caret
 * @property {{name: string, type: string, voiceprint?: string, secret?: string}} [entity]   can become an entity
 * @property {number} [paragraph]    the chapter's paragraph it is pinned to, from 0
 * @property {{original: string, rewritten: string}} [rewrite]
 */

export const AIDS = [
  { type: "sensory", label: "五感锚点" },
  { type: "subvert", label: "反套路分支" },
  { type: "name_gen", label: "起名" },
  { type: "beta_read", label: "读者试读" },
  { type: "fact_check", label: "资料速查" },
  { type: "foil_mirror", label: "镜像角色" },
  { type: "deslop", label: "去套路改写" },
  { type: "subtext", label: "潜台词改写" },
];

/** @param {unknown} v */
export function str(v) {
  if (typeof v === "string") return v.trim();
  if (typeof v === "number" && Number.isFinite(v)) return String(v);
  return "";
}

/** @param {unknown} v @returns {Record<string, unknown>[]} */
function objects(v) {
  return Array.isArray(v) ? v.filter((x) => x && typeof x === "object" && !Array.isArray(x)) : [];
}

/** @param {...string} lines */
const present = (...lines) => lines.filter((l) => l !== "");

/**
 * @param {string} type @param {unknown} answer
 * @returns {Card[]}
 */
export function cardsFor(type, answer) {
  const a = answer && typeof answer === "object" && !Array.isArray(answer) ? /** @type {Record<string, unknown>} */ (answer) : {};
  /** @type {Card[]} */
  let cards = [];
  switch (type) {
    case "sensory":
      cards = objects(a.chips).map((c) => ({
        title: str(c.senseLabel) || str(c.sense) || "五感",
        lines: present(str(c.detail), str(c.weaveSentence)),
        insert: str(c.weaveSentence) || str(c.detail),
      }));
      break;
    case "subvert":
      cards = objects(a.branches).map((b) => ({
        title: present(str(b.angleLabel) || str(b.angle), str(b.headline)).join("：") || "分支",
        lines: present(str(b.summary), str(b.hookLine)),
      }));
      break;
    case "name_gen":
      cards = objects(a.names).filter((n) => str(n.name)).map((n) => ({
        title: str(n.name),
        lines: present(str(n.vibe), str(n.note)),
        entity: { name: str(n.name), type: "角色" },
      }));
      break;
    case "beta_read":
      cards = objects(a.reactions).map((r) => {
        const index = typeof r.paragraphIndex === "number" && Number.isInteger(r.paragraphIndex) && r.paragraphIndex >= 0 ? r.paragraphIndex : -1;
        return {
          title: present(str(r.readerName), str(r.archetype), str(r.sentiment)).join(" · ") || "读者",
          lines: present(str(r.comment)),
          ...(index >= 0 ? { paragraph: index } : {}),
        };
      });
      break;
    case "fact_check": {
      const bullets = Array.isArray(a.bullets) ? a.bullets.map(str).filter((b) => b) : [];
      const tip = str(a.writingTip);
      if (str(a.topic) || bullets.length || tip) {
        cards = [{ title: str(a.topic) || "考据", lines: [...bullets.map((b) => `· ${b}`), ...(tip ? [`写作提示：${tip}`] : [])] }];
      }
      break;
    }
    case "foil_mirror":
      if (str(a.name)) {
        cards = [{
          title: str(a.name),
          lines: present(str(a.role), str(a.mirrorTrait) && `镜像：${str(a.mirrorTrait)}`, str(a.voiceprint) && `声纹：${str(a.voiceprint)}`, str(a.fatalClash) && `宿命对决：${str(a.fatalClash)}`),
          entity: { name: str(a.name), type: "角色", voiceprint: str(a.voiceprint), secret: str(a.mirrorTrait) },
        }];
      }
      break;
    case "deslop":
    case "subtext":
      if (typeof a.rewritten === "string" && a.rewritten.trim()) {
        cards = [{
          title: str(a.variantLabel) || (type === "deslop" ? "去套路改写" : "潜台词改写"),
          lines: present(str(a.rationale)),
          rewrite: { original: typeof a.original === "string" ? a.original : "", rewritten: typeof a.rewritten === "string" ? a.rewritten : "" },
        }];
      }
      break;
  }
  return cards.filter((c) => c.title || c.lines.length);
}

/**
 * The chapter's paragraphs as the host counts them: pieces between blank lines (two line
 * feeds), empty ones left out; offsets into `text`.
 * @param {string} text @returns {{start: number, end: number}[]}
 */
export function paragraphRanges(text) {
  /** @type {{start: number, end: number}[]} */
  const out = [];
  const re = /\r?\n\r?\n/g;
  let start = 0;
  for (;;) {
    const m = re.exec(text);
    const end = m ? m.index : text.length;
    if (text.slice(start, end).trim() !== "") out.push({ start, end });
    if (!m) break;
    start = m.index + m[0].length;
  }
  return out;
}
