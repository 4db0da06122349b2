// The eight aids: each button runs on the selection, or on the chapter when nothing is
// selected (起名 and 资料速查 take their query from 助手输入); the answer comes as cards in
// 助手结果. Nothing goes into the text unless the author asks: a chip is inserted at the
// caret, a rewrite replaces exactly the text that was selected (one undo brings it back),
// a name or a foil becomes an entity of the work.

import { runAction } from "../client/ai.js";
import { AIDS, cardsFor, paragraphRanges } from "../ai/answers.js";
import { addEntity } from "../ai/entities.js";
import { actionRequest } from "../ai/requests.js";
import { modelReady, sendToSettings } from "./ai_gate.js";
import { el, toast } from "./dom.js";
import { replaceRange } from "./text_insert.js";

/** @typedef {import("../model/schema.js").Workspace} Workspace */
/** @typedef {import("../model/schema.js").Work} Work */
/** @typedef {import("../model/schema.js").Chapter} Chapter */
/** @typedef {import("../ai/answers.js").Card} Card */

/**
 * @typedef {object} AIContext
 * @property {() => Workspace} doc
 * @property {(next: Workspace) => void} apply
 * @property {() => {work: Work, chapter: Chapter} | null} where
 * @property {HTMLTextAreaElement} area
 */

/** @param {AIContext} ctx */
export function aidsSection(ctx) {
  const query = el("input", { type: "text", "aria-label": "助手输入", placeholder: "起名要求 / 考据问题", autocomplete: "off" });
  const status = el("p", { class: "ai-status", role: "status" });
  const alert = el("p", { class: "form-error", role: "alert" });
  const retry = el("button", { text: "重试", hidden: true });
  const results = el("div", { class: "ai-results", role: "region", "aria-label": "助手结果" });
  const buttons = el("div", { class: "ai-aid-buttons" });
  /** @type {AbortController | null} */
  let running = null;
  /** @type {() => void} */
  let again = () => {};

  /** @param {string} type @param {string} label */
  async function run(type, label) {
    const where = ctx.where();
    if (!where) return;
    if (!(await modelReady())) return;
    running?.abort();
    const controller = new AbortController();
    running = controller;
    const area = ctx.area;
    // The selection as it was when asked: a rewrite replaces exactly this.
    const selection = area.hidden ? { start: 0, end: 0, text: "" } : { start: area.selectionStart, end: area.selectionEnd, text: area.value.slice(area.selectionStart, area.selectionEnd) };
    again = () => void run(type, label);
    alert.textContent = "";
    retry.hidden = true;
    status.textContent = `正在生成「${label}」…`;
    results.setAttribute("aria-busy", "true");
    for (const b of buttons.querySelectorAll("button")) b.disabled = true;
    const r = await runAction(type, actionRequest(type, where.work, where.chapter, { selectedText: selection.text, query: query.value.trim() }), controller.signal);
    if (running !== controller) return;
    running = null;
    for (const b of buttons.querySelectorAll("button")) b.disabled = false;
    results.removeAttribute("aria-busy");
    if (!r.ok) {
      status.textContent = "";
      if (await sendToSettings(r.status, r.error)) return;
      alert.textContent = r.error;
      retry.hidden = false;
      return;
    }
    const cards = cardsFor(type, r.data);
    status.textContent = cards.length ? `「${label}」：${cards.length} 条结果` : `「${label}」：模型的答复里没有可显示的内容，可以重试。`;
    retry.hidden = cards.length > 0;
    results.replaceChildren(...cards.map((c) => cardView(c, where.chapter.id, selection)));
  }

  /**
   * @param {Card} card @param {string} chapterId @param {{start: number, end: number, text: string}} selection
   */
  function cardView(card, chapterId, selection) {
    const node = el("article", { class: "ai-card" }, el("h4", { text: card.title }));
    if (card.paragraph !== undefined) {
      const range = paragraphRanges(ctx.area.value)[card.paragraph];
      if (range) {
        const quote = ctx.area.value.slice(range.start, range.end).trim();
        node.append(el("button", {
          class: "ai-pin",
          text: `第 ${card.paragraph + 1} 段：${quote.length > 24 ? `${quote.slice(0, 24)}…` : quote}`,
          onclick: () => sameChapter(chapterId) && (ctx.area.focus(), ctx.area.setSelectionRange(range.start, range.end)),
        }));
      }
    }
    if (card.rewrite) {
      node.append(el("div", { class: "ai-compare" },
        el("div", {}, el("span", { class: "ai-compare-label", text: "原文" }), el("p", { text: selection.text || card.rewrite.original })),
        el("div", {}, el("span", { class: "ai-compare-label", text: "改写" }), el("p", { text: card.rewrite.rewritten }))));
    }
    for (const line of card.lines) node.append(el("p", { text: line }));
    const actions = el("div", { class: "ai-card-actions" });
    if (card.insert) {
      const text = card.insert;
      actions.append(el("button", {
        text: "插入",
        "aria-label": `插入：${text}`,
        onclick: () => {
          if (!sameChapter(chapterId)) return;
          const at = ctx.area.selectionEnd;
          replaceRange(ctx.area, at, at, text);
        },
      }));
    }
    if (card.rewrite && selection.text) {
      const rewritten = card.rewrite.rewritten;
      actions.append(el("button", {
        text: "替换选中",
        onclick: () => {
          if (!sameChapter(chapterId)) return;
          if (ctx.area.value.slice(selection.start, selection.end) !== selection.text) {
            toast("选中的原文已改动，未替换。");
            return;
          }
          replaceRange(ctx.area, selection.start, selection.end, rewritten);
        },
      }));
    }
    if (card.entity) {
      const entity = card.entity;
      actions.append(el("button", {
        text: "加入设定集",
        "aria-label": `将「${entity.name}」加入设定集`,
        onclick: (/** @type {Event} */ e) => {
          const where = ctx.where();
          if (!where) return;
          ctx.apply(addEntity(ctx.doc(), where.work.id, entity));
          /** @type {HTMLButtonElement} */ (e.target).disabled = true;
          toast(`已将「${entity.name}」加入设定集`);
        },
      }));
    }
    if (actions.childElementCount) node.append(actions);
    return node;
  }

  /** @param {string} chapterId */
  function sameChapter(chapterId) {
    if (ctx.where()?.chapter.id === chapterId && !ctx.area.hidden) return true;
    toast(ctx.area.hidden ? "请先处理正在进行的续写。" : "这条结果属于另一章。");
    return false;
  }

  for (const aid of AIDS) buttons.append(el("button", { text: aid.label, onclick: () => void run(aid.type, aid.label) }));
  retry.addEventListener("click", () => again());
  return {
    section: el("section", { class: "ai-section", "aria-label": "助手" }, query, buttons, status, alert, retry, results),
    /** A chapter change: answers about the old one stay readable, but a request still out is dropped. */
    leave() {
      running?.abort();
      running = null;
      for (const b of buttons.querySelectorAll("button")) b.disabled = false;
      results.removeAttribute("aria-busy");
      status.textContent = "";
    },
  };
}
