// 顾问: a chat per work beside the manuscript. The history is kept in the workspace and
// sent whole; 扮演角色 turns the advisor into one of the story's entities. A message that
// fails stays in its box for another try.

import { askAdvisor } from "../client/ai.js";
import { addMessages, advisorHistory, advisorRequest, playable } from "../ai/advisor.js";
import { str } from "../ai/answers.js";
import { modelReady, sendToSettings } from "./ai_gate.js";
import { el } from "./dom.js";

/** @typedef {import("./ai_aids.js").AIContext} AIContext */

/** @param {AIContext} ctx */
export function advisorSection(ctx) {
  const persona = el("select", { "aria-label": "扮演角色" });
  const log = el("div", { class: "ai-chat", role: "log", "aria-label": "顾问对话" });
  const input = el("textarea", { "aria-label": "向顾问提问", rows: 3, placeholder: "问剧情、节奏、人物；扮演角色时直接对戏" });
  const send = el("button", { class: "primary", text: "发送" });
  const status = el("p", { class: "ai-status", role: "status" });
  const alert = el("p", { class: "form-error", role: "alert" });
  /** @type {AbortController | null} */
  let running = null;

  const run = async () => {
    const where = ctx.where();
    const text = input.value.trim();
    if (!where || !text || running) return;
    if (!(await modelReady())) return;
    const chosen = playable(where.work).find((e) => e.id === persona.value) ?? null;
    const question = { role: /** @type {const} */ ("user"), text, speaker: "作者" };
    const messages = [...advisorHistory(where.work), question];
    const controller = new AbortController();
    running = controller;
    send.disabled = true;
    alert.textContent = "";
    status.textContent = chosen ? `${chosen.name}正在回应…` : "顾问正在思考…";
    const r = await askAdvisor(advisorRequest(where.work, where.chapter, messages, chosen), controller.signal);
    running = null;
    send.disabled = false;
    status.textContent = "";
    if (controller.signal.aborted) return;
    if (!r.ok) {
      if (await sendToSettings(r.status, r.error)) return;
      alert.textContent = `${r.error}（问题仍在输入框中，可再次发送）`;
      return;
    }
    const reply = str(r.data?.reply) || "（顾问没有给出回答）";
    ctx.apply(addMessages(ctx.doc(), where.work.id, [question, { role: "advisor", text: reply, speaker: chosen ? chosen.name : "顾问" }]));
    if (input.value.trim() === text) input.value = "";
  };
  send.addEventListener("click", () => void run());
  input.addEventListener("keydown", (e) => {
    if (e.key === "Enter" && (e.ctrlKey || e.metaKey) && !e.isComposing) void run();
  });

  /** @type {unknown} */
  let shownLog = null;
  /** @type {unknown} */
  let shownCast = null;
  return {
    section: el("section", { class: "ai-section", "aria-label": "顾问对话区" }, field(persona), log, input, el("div", { class: "ai-row" }, send), status, alert),
    render() {
      // Compared by identity: typing re-renders every frame, and these change rarely.
      const work = /** @type {Record<string, unknown> | undefined} */ (ctx.where()?.work);
      if ((work?.entities ?? work) !== shownCast) {
        shownCast = work?.entities ?? work;
        const cast = playable(/** @type {any} */ (work));
        const value = persona.value;
        persona.replaceChildren(el("option", { value: "", text: "顾问本人（不扮演）" }), ...cast.map((e) => el("option", { value: e.id, text: e.name })));
        persona.value = cast.some((e) => e.id === value) ? value : "";
      }
      if ((work?.advisor ?? work) !== shownLog) {
        shownLog = work?.advisor ?? work;
        const history = advisorHistory(/** @type {any} */ (work));
        log.replaceChildren(...history.map((m) => el("p", { class: m.role === "user" ? "from-author" : "from-advisor", text: `${m.speaker || (m.role === "user" ? "作者" : "顾问")}：${m.text}` })));
        log.scrollTop = log.scrollHeight;
      }
    },
    leave() {
      running?.abort();
      running = null;
      send.disabled = false;
      status.textContent = "";
    },
  };
}

/** @param {HTMLSelectElement} persona */
function field(persona) {
  return el("label", { class: "ai-row" }, el("span", { text: "扮演角色" }), persona);
}
