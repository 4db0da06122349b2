// 版本历史: the snapshots and backups the host keeps, newest first. One can be previewed
// and restored; a restore is saved as the current copy by the host, which keeps the copy
// it replaces, so a restore can itself be undone from this list.

import { listVersions, loadVersion } from "../client/workspace.js";
import { readWorkspace } from "../model/migrate.js";
import { confirmDialog, el, openDialog, sizeText } from "./dom.js";

/**
 * @typedef {object} VersionEntry
 * @property {string} id
 * @property {"backup" | "snapshot"} kind
 * @property {string} createdAt
 * @property {string} appVersion
 * @property {number} bytes
 * @property {string} [reason]
 */

/** @param {string} iso */
function when(iso) {
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return iso;
  const p = (/** @type {number} */ n) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())} ${p(d.getHours())}:${p(d.getMinutes())}:${p(d.getSeconds())}`;
}

/** @param {VersionEntry} v */
function kindLabel(v) {
  if (v.kind === "backup") return "备份";
  return v.reason === "restore" ? "恢复前快照" : "快照";
}

/**
 * @param {{restore: (id: string) => Promise<boolean>}} actions   restore resolves true when done
 */
export async function openVersionsDialog(actions) {
  const d = openDialog({ title: "版本历史", wide: true });
  const status = el("p", { role: "status", text: "正在读取版本…" });
  const list = el("ul", { class: "version-list", "aria-label": "版本列表" });
  const preview = el("div", { class: "version-preview", "aria-label": "版本预览", tabindex: "0", text: "选择一个版本查看内容。" });
  d.body.append(status, el("div", { class: "versions" }, list, preview));
  d.actions.append(el("button", { text: "关闭", onclick: () => d.close() }));

  const r = await listVersions();
  if (!r.ok) {
    status.textContent = r.status === 404 ? "这个版本的澄篇不提供版本历史。" : r.error;
    return;
  }
  /** @type {VersionEntry[]} */
  const versions = Array.isArray(r.data?.versions) ? r.data.versions : [];
  status.textContent = versions.length === 0 ? "还没有保存过的版本。" : `共 ${versions.length} 个版本，最新的在最上面。`;

  /** @param {VersionEntry} v @param {HTMLLIElement} li */
  const show = async (v, li) => {
    for (const other of list.children) other.classList.remove("selected");
    li.classList.add("selected");
    preview.textContent = "正在读取…";
    const copy = await loadVersion(v.id);
    if (!copy.ok) {
      preview.textContent = copy.error;
      return;
    }
    const { doc } = readWorkspace(copy.data?.workspace);
    const parts = [];
    for (const w of doc.works) {
      parts.push(el("h3", { text: `${w.title}（${w.chapters.length} 章）` }));
      for (const c of w.chapters.slice(0, 50)) parts.push(el("div", { text: `· ${c.title}` }));
      if (w.chapters.length > 50) parts.push(el("div", { text: `…… 另有 ${w.chapters.length - 50} 章` }));
      const first = w.chapters.find((c) => c.text.trim());
      if (first) parts.push(el("p", { text: first.text.slice(0, 400) }));
    }
    preview.replaceChildren(...(parts.length ? parts : [el("p", { text: "这个版本里没有作品。" })]));
  };

  for (const v of versions) {
    const label = `${when(v.createdAt)} ${kindLabel(v)}`;
    const info = el("div", { class: "version-info", tabindex: "0", role: "button", "aria-label": `预览 ${label}` },
      el("span", { text: when(v.createdAt) }),
      el("span", { class: "meta", text: `${kindLabel(v)} · ${sizeText(v.bytes)}${v.appVersion ? ` · 版本 ${v.appVersion}` : ""}` }));
    const restore = el("button", { text: "恢复", "aria-description": label });
    const li = el("li", { "aria-label": label }, info, restore);
    info.addEventListener("click", () => show(v, li));
    info.addEventListener("keydown", (e) => {
      if (e.key === "Enter" || e.key === " ") {
        e.preventDefault();
        show(v, li);
      }
    });
    restore.addEventListener("click", async () => {
      const yes = await confirmDialog({
        title: "恢复这个版本？",
        message: `将用 ${when(v.createdAt)} 的${kindLabel(v)}替换当前的工作区。当前内容会先保存为一个版本，可以再恢复回来。`,
        confirm: "恢复",
      });
      if (!yes) return;
      status.textContent = "正在恢复…";
      if (await actions.restore(v.id)) d.close();
      else status.textContent = "恢复没有完成，当前内容未改变。";
    });
    list.append(li);
  }
}
