// The dialog before an EPUB or Word export: the author's name as it appears in the file
// (kept in the settings for the next export) and, for a whole work, the chapters to
// include, all of them unless the author narrows the range.

import { el, field, openDialog } from "./dom.js";

/**
 * @typedef {object} ExportChoice
 * @property {string} author
 * @property {number} from   index of the first chapter
 * @property {number} to     index of the last chapter, included
 */

/**
 * @param {{title: string, author: string, chapters?: string[]}} options  chapter titles
 *   when a range may be chosen
 * @returns {Promise<ExportChoice | null>} null when cancelled
 */
export function askExport(options) {
  return new Promise((resolve) => {
    /** @type {ExportChoice | null} */
    let result = null;
    const d = openDialog({ title: options.title, onClose: () => resolve(result) });
    const author = el("input", { type: "text", maxlength: "200", autocomplete: "off", value: options.author });
    const titles = options.chapters ?? [];
    const choice = (/** @type {number} */ selected) =>
      el("select", {}, ...titles.map((t, i) => el("option", { value: String(i), text: `${i + 1}. ${t || "未命名章节"}`, selected: i === selected })));
    const from = choice(0);
    const to = choice(titles.length - 1);
    const error = el("p", { class: "form-error", role: "alert" });
    const form = el("form", { class: "dialog-form", method: "dialog" },
      field("作者署名", author, "写入文件的作者名，下次导出时沿用"),
      titles.length > 1 ? field("从", from) : null,
      titles.length > 1 ? field("到", to) : null,
      error);
    form.style.display = "contents";
    d.body.append(form);
    const ok = el("button", { class: "primary", type: "submit", text: "导出" });
    const cancel = el("button", { type: "button", text: "取消", onclick: () => d.close() });
    d.actions.append(cancel, ok);
    ok.addEventListener("click", (e) => {
      e.preventDefault();
      const first = Number(from.value || 0);
      const last = titles.length > 1 ? Number(to.value) : Math.max(0, titles.length - 1);
      if (first > last) {
        error.textContent = "起始章节不能在结束章节之后";
        from.focus();
        return;
      }
      result = { author: author.value.trim(), from: first, to: last };
      d.close();
    });
    author.focus();
  });
}
