// A screenplay or short drama as a Fountain script: plain UTF-8 text that screenwriting
// programs read as scene headings, action, character cues, parentheticals, dialogue and
// transitions. The author writes the script the way Chinese scripts are written ("内景
// 咖啡馆 日", "林夏：你来了。", a name on a line with the speech under it); each element
// is marked so that Fountain reads it as that element, and any line that Fountain would
// take for something else is forced to stay action. Each chapter is a section.

/** @typedef {import("./schema.js").Work} Work */

// Characters a text file may carry but no script program expects; dropped and counted,
// as in the other exports.
const UNWRITABLE = /[\u0000-\u0008\u000b\u000c\u000e-\u001f\u007f-\u009f\ufdd0-\ufdef\ufffe\uffff]|[\ud83f\ud87f\ud8bf\ud8ff\ud93f\ud97f\ud9bf\ud9ff\uda3f\uda7f\udabf\udaff\udb3f\udb7f\udbbf\udbff][\udffe\udfff]/g;

// A scene heading Fountain knows by itself.
const FOUNTAIN_SCENE = /^(?:INT|EXT|EST|INT\.?\/EXT|I\/E)[.\s]/i;
// A Chinese one: an optional scene number, then 内景/外景/内/外/日/夜 as a word of its own.
const CHINESE_SCENE = /^(?:第?[0-9０-９一二三四五六七八九十百零]+[场幕集]?[-\s.、．:：]*)?(?:内外景|内景|外景|内\/外|内|外|日|夜|晨|黄昏|场景)(?=[\s.、．:：/-]|$)/;
const TRANSITION = /^(?:切至|切到|转场|淡入|淡出|叠化|闪回|闪回结束|黑场)[：:。.]?$/;
// A speaker: short, a name and not a sentence, maybe with an extension in parentheses.
const CUE = /^([^\s。！？，、；：:.!?,;…—“”"'‘’()（）]{1,8})\s*(?:[(（]([^()（）]{1,12})[)）])?$/;
// "林夏：你来了。" or "林夏（低声）：你来了。"
const SPOKEN_LINE = /^([^\s。！？，、；：:.!?,;…—“”"'‘’()（）]{1,12})\s*(?:[(（]([^()（）]{1,20})[)）])?\s*[：:]\s*(.+)$/;
const PARENTHETICAL = /^\s*[(（](.*)[)）]\s*$/;
// Starts that give a line another meaning in Fountain.
const MARKED_START = /^[.@!~>=#]/;

/** @param {string} text */
function clean(text) {
  let dropped = 0;
  const out = text.replace(/\r\n?/g, "\n").replace(UNWRITABLE, () => {
    dropped++;
    return "";
  });
  return { text: out, dropped };
}

/** Emphasis marks stay literal. @param {string} line */
function escapeInline(line) {
  return line.replace(/([*_\\])/g, "\\$1");
}

/** @param {string} name */
function isUpperName(name) {
  return /^[A-Z0-9 .'-]+$/.test(name) && /[A-Z]/.test(name);
}

/** @param {string} name @param {string | undefined} extension */
function cue(name, extension) {
  const line = extension ? `${name} (${extension})` : name;
  return isUpperName(name) ? escapeInline(line) : "@" + escapeInline(line);
}

/** @param {string} line @param {boolean} first */
function actionLine(line, first) {
  const plain = escapeInline(line);
  const misread = MARKED_START.test(line) || (first && (FOUNTAIN_SCENE.test(line) || isUpperName(line.trim())));
  return misread ? "!" + plain : plain;
}

/** @param {string[]} lines */
function action(lines) {
  return lines.map((line, i) => actionLine(line, i === 0)).join("\n");
}

/** @param {string} line @param {string[]} out */
function dialogueLine(line, out) {
  const paren = PARENTHETICAL.exec(line);
  out.push(paren ? `(${escapeInline(paren[1].trim())})` : escapeInline(line.trim()));
}

/**
 * One paragraph of the author's text as Fountain elements.
 * @param {string[]} lines   non-blank lines
 * @returns {string[]} elements, each to be separated by a blank line
 */
function paragraph(lines) {
  const first = lines[0].trim();
  if (lines.length === 1) {
    if (/^\.[^.]/.test(first) || FOUNTAIN_SCENE.test(first)) return [escapeInline(first)];
    if (CHINESE_SCENE.test(first)) return ["." + escapeInline(first)];
    if (/TO:$/.test(first) && isUpperName(first.slice(0, -1))) return [first];
    if (TRANSITION.test(first)) return ["> " + escapeInline(first)];
  }
  const speaker = CUE.exec(first);
  if (speaker && lines.length > 1 && !SPOKEN_LINE.test(lines[1].trim())) {
    const out = [cue(speaker[1], speaker[2])];
    for (const line of lines.slice(1)) dialogueLine(line, out);
    return [out.join("\n")];
  }
  // Lines of "name: speech", with action between them.
  /** @type {string[]} */
  const elements = [];
  /** @type {string[]} */
  let pending = [];
  const flush = () => {
    if (pending.length) elements.push(action(pending));
    pending = [];
  };
  for (const line of lines) {
    const spoken = SPOKEN_LINE.exec(line.trim());
    if (!spoken) {
      pending.push(line);
      continue;
    }
    flush();
    const out = [cue(spoken[1], undefined)];
    if (spoken[2]) out.push(`(${escapeInline(spoken[2].trim())})`);
    dialogueLine(spoken[3], out);
    elements.push(out.join("\n"));
  }
  flush();
  return elements;
}

/** @param {string} text @returns {string[][]} */
function paragraphs(text) {
  /** @type {string[][]} */
  const out = [];
  /** @type {string[]} */
  let current = [];
  for (const line of text.split("\n")) {
    if (line.trim() === "") {
      if (current.length) out.push(current);
      current = [];
    } else {
      current.push(line.replace(/\s+$/, ""));
    }
  }
  if (current.length) out.push(current);
  return out;
}

/** A value of the title page on one line. @param {string} s */
function titleValue(s) {
  return s.replace(/\s*\n\s*/g, " ").trim();
}

/**
 * @param {Work} work
 * @param {string} author   may be empty
 * @returns {{text: string, dropped: number}}
 */
export function workFountain(work, author) {
  let dropped = 0;
  const take = (/** @type {string} */ s) => {
    const c = clean(s);
    dropped += c.dropped;
    return c.text;
  };
  const head = [`Title: ${titleValue(take(work.title)) || "未命名作品"}`];
  const by = titleValue(take(author));
  if (by) head.push("Credit: 编剧", `Author: ${by}`);
  const blocks = [head.join("\n")];
  for (const chapter of work.chapters) {
    blocks.push(`# ${titleValue(take(chapter.title)) || "未命名章节"}`);
    for (const p of paragraphs(take(chapter.text))) blocks.push(...paragraph(p));
  }
  return { text: blocks.join("\n\n") + "\n", dropped };
}
