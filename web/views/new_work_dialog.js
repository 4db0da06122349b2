// The 新建作品 dialog: title, writing mode, intent, focus, the protagonist's lie and truth.

import { WRITING_MODES } from "../model/schema.js";
import { el, field, openDialog } from "./dom.js";

/**
 * @typedef {object} NewWorkFields
 * @property {string} title
 * @property {import("../model/schema.js").WritingMode} mode
 * @property {string} intent
 * @property {string} focus
 * @property {string} lie
 * @property {string} truth
 */

/** @returns {Promise<NewWorkFields | null>} the fields, or null when cancelled */
export function askNewWork() {
  return new Promise((resolve) => {
    /** @type {NewWorkFields | null} */
    let result = null;
    const d = openDialog({ title: "新建作品", onClose: () => resolve(result) });
    const title = el("input", { type: "text", maxlength: "200", autocomplete: "off" });
    const mode = el("select", {}, ...WRITING_MODES.map((m) => el("option", { value: m.value, text: m.label })));
    const area = () => el("textarea", { rows: "2", maxlength: "2000" });
    const intent = area();
    const focus = area();
    const lie = area();
    const truth = area();
    const error = el("p", { class: "form-error", role: "alert" });
    const form = el("form", { class: "dialog-form", method: "dialog" },
      field("作品名称", title),
      field("写作模式", mode),
      field("创作意图", intent, "这部作品想让读者经历什么"),
      field("当前推进重心", focus, "眼下几章要推进的事"),
      field("主角的谎言", lie, "主角一开始深信的错误观念"),
      field("主角的真相", truth, "故事最终让主角明白的事"),
      error);
    form.style.display = "contents";
    d.body.append(form);
    const create = el("button", { class: "primary", type: "submit", text: "创建" });
    const cancel = el("button", { type: "button", text: "取消", onclick: () => d.close() });
    d.actions.append(cancel, create);
    const submit = () => {
      if (!title.value.trim()) {
        error.textContent = "请填写作品名称";
        title.focus();
        return;
      }
      result = {
        title: title.value.trim(),
        mode: /** @type {NewWorkFields["mode"]} */ (mode.value),
        intent: intent.value.trim(),
        focus: focus.value.trim(),
        lie: lie.value.trim(),
        truth: truth.value.trim(),
      };
      d.close();
    };
    create.addEventListener("click", (e) => {
      e.preventDefault();
      submit();
    });
    form.addEventListener("submit", (e) => {
      e.preventDefault();
      submit();
    });
    title.focus();
  });
}
