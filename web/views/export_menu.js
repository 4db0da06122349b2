// The 导出 menu's published formats: EPUB and Word made by the host, Fountain made here.
// Each tells the author what happens (preparing, done, failed) and how many characters
// the format could not hold. An export reads the work and changes nothing in it.

import { exportFile } from "../client/export.js";
import { fileName } from "../model/export.js";
import { workFountain } from "../model/fountain.js";
import { askExport } from "./export_dialog.js";
import { el, toast } from "./dom.js";

/** @typedef {import("../model/schema.js").Work} Work */
/** @typedef {import("../model/schema.js").Chapter} Chapter */

/** The kinds this module exports, as the menu's data-export names them. */
export const PUBLISHED_KINDS = ["work-epub", "work-docx", "chapter-docx", "fountain"];

const SCRIPT_MODES = ["screenplay", "short_drama"];

/** @param {string} name @param {Blob} blob */
function saveBlob(name, blob) {
  const url = URL.createObjectURL(blob);
  const a = el("a", { href: url, download: name });
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

/** @param {number} dropped */
function droppedNotice(dropped) {
  return dropped > 0 ? `已去掉 ${dropped} 个文件格式不允许的控制字符，其余内容完整导出。` : "";
}

/**
 * Fountain is for scripts: the item is unavailable while a novel is open.
 * @param {HTMLElement} menu @param {Work | undefined} work
 */
export function syncExportMenu(menu, work) {
  const item = menu.querySelector('[data-export="fountain"]');
  if (!item) return;
  const script = !!work && SCRIPT_MODES.includes(work.mode);
  item.setAttribute("aria-disabled", String(!script));
  item.setAttribute("title", script ? "" : "Fountain 用于电影/剧集剧本和竖屏短剧作品");
}

/**
 * @param {string} kind   one of PUBLISHED_KINDS
 * @param {{work: Work, chapter: Chapter | null, author: string, keepAuthor: (name: string) => void}} context
 */
export async function exportPublished(kind, context) {
  const { work, chapter } = context;
  const base = fileName(work.title);
  if (kind === "fountain") {
    if (!SCRIPT_MODES.includes(work.mode)) {
      toast("Fountain 用于电影/剧集剧本和竖屏短剧作品；小说请导出 EPUB 或 DOCX。");
      return;
    }
    const { text, dropped } = workFountain(work, context.author);
    saveBlob(`${base}.fountain`, new Blob([text], { type: "text/plain;charset=utf-8" }));
    toast(["已导出 Fountain 剧本。", droppedNotice(dropped)].join(""));
    return;
  }
  const format = kind === "work-epub" ? "epub" : "docx";
  const whole = kind !== "chapter-docx";
  if (!whole && !chapter) return;
  const chapters = whole ? work.chapters : [/** @type {Chapter} */ (chapter)];
  const choice = await askExport({
    title: whole ? `导出全书 ${format.toUpperCase()}` : "导出本章 DOCX",
    author: context.author,
    chapters: whole ? chapters.map((c) => c.title) : undefined,
  });
  if (!choice) return;
  if (choice.author !== context.author) context.keepAuthor(choice.author);
  const chosen = chapters.slice(choice.from, choice.to + 1);
  toast(`正在生成 ${format.toUpperCase()}…`);
  const r = await exportFile(format, {
    title: work.title,
    author: choice.author,
    chapters: chosen.map((c) => ({ title: c.title, text: c.text })),
  });
  if (!r.ok) {
    toast(`导出失败：${r.error}`, 8000);
    return;
  }
  const part = whole ? (chosen.length === chapters.length ? "" : ` 第${choice.from + 1}-${choice.to + 1}章`) : ` - ${fileName(chosen[0].title)}`;
  saveBlob(`${base}${part}.${format}`, r.blob);
  toast([`已导出 ${format.toUpperCase()}（${chosen.length} 章）。`, droppedNotice(r.dropped)].join(""), 6000);
}
