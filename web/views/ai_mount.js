// The AI aids and read-aloud, put into the page: the tools above the text (续写 with its
// length and tone, 朗读 with its voice) and the side panel of aids. `render` follows the
// open chapter; leaving it ends whatever was streaming for it.

import { LENGTHS, TONES } from "../ai/requests.js";
import { advisorSection } from "./ai_advisor.js";
import { aidsSection } from "./ai_aids.js";
import { codexSection } from "./ai_codex.js";
import { rhythmSection } from "./ai_rhythm.js";
import { Continuation } from "./ai_continuation.js";
import { ReadAloud } from "./ai_read_aloud.js";
import { el } from "./dom.js";

/** @typedef {import("./ai_aids.js").AIContext} AIContext */
/** @typedef {import("../model/schema.js").Workspace} Workspace */

/**
 * @param {AIContext} ctx
 * @param {{bar: HTMLElement, panel: HTMLElement, collide: HTMLElement[]}} places   `collide`: where 灵感碰撞 goes (after each)
 * @param {{opened: () => void}} events   a work was created (the page shows it and saves)
 */
export function mountAI(ctx, places, events) {
  for (const anchor of places.collide) {
    anchor.after(el("button", { text: "灵感碰撞", onclick: async () => (await import("./ai_collision.js")).openCollision({ ...ctx, opened: events.opened }) }));
  }
  const length = el("select", { "aria-label": "续写长度" },
    ...LENGTHS.map((n) => el("option", { value: String(n), text: `约 ${n} 字`, selected: n === 280 })));
  const tone = el("select", { "aria-label": "续写语气" }, ...TONES.map((t) => el("option", { value: t.value, text: t.label })));
  const continueButton = el("button", { class: "primary", text: "续写", title: "在光标处续写（Ctrl+Enter）" });
  const continuation = new Continuation(ctx.area, places.bar, {
    where: ctx.where,
    options: () => ({ targetWords: Number(length.value) || 280, tone: tone.value }),
    busy: (on) => (continueButton.disabled = on),
  });
  const startContinuation = () => {
    readAloud.stop(); // one of them holds the text's place at a time
    void continuation.start();
  };
  continueButton.addEventListener("click", startContinuation);
  ctx.area.addEventListener("keydown", (e) => {
    if (e.key === "Enter" && (e.ctrlKey || e.metaKey) && !e.isComposing && !continueButton.disabled) {
      e.preventDefault();
      startContinuation();
    }
  });
  places.bar.prepend(el("span", { class: "ai-tool-group" }, continueButton, length, tone));
  const readAloud = new ReadAloud(ctx.area, places.bar);

  const aids = aidsSection(ctx);
  const advisor = advisorSection(ctx);
  const codex = codexSection(ctx);
  const rhythm = rhythmSection(ctx);
  const parts = [
    { label: "助手", section: aids.section },
    { label: "顾问", section: advisor.section },
    { label: "设定集", section: codex.section },
    { label: "节奏", section: rhythm.section },
  ];
  const tabs = el("div", { class: "ai-tabs", role: "group", "aria-label": "助手面板" });
  const show = (/** @type {number} */ n) => parts.forEach((p, i) => {
    p.section.hidden = i !== n;
    tabs.children[i].setAttribute("aria-pressed", String(i === n));
    if (i === n && p.section === rhythm.section) rhythm.render();
  });
  parts.forEach((p, i) => tabs.append(el("button", { text: p.label, "aria-pressed": "false", onclick: () => show(i) })));
  places.panel.append(tabs, ...parts.map((p) => p.section));
  show(0);

  let chapterId = "";
  return {
    /** @param {Workspace} doc @param {boolean} readOnly */
    render(doc, readOnly) {
      const id = ctx.where()?.chapter.id ?? "";
      if (id !== chapterId) {
        chapterId = id;
        continuation.follow(id);
        readAloud.follow(id);
        aids.leave();
        advisor.leave();
      }
      continueButton.disabled = readOnly || !id || continuation.controller !== null;
      void doc;
      advisor.render();
      codex.render();
      if (!rhythm.section.hidden) rhythm.render();
    },
  };
}
