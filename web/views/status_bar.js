// The status bar: save state, counts, today's progress, font size.

import { chapterCount, workCount } from "../model/count.js";
import { writtenToday } from "../model/edits.js";
import { byId, clock } from "./dom.js";

/** @typedef {import("../state/save_queue.js").SaveState} SaveState */

/** @param {SaveState} s */
export function saveStateText(s) {
  switch (s.phase) {
    case "saved":
      return s.savedAt ? `已保存 ${clock(s.savedAt)}` : "已保存";
    case "pending":
      return "编辑中…";
    case "saving":
      return "保存中…";
    case "readonly":
      return "只读：不会保存";
    default:
      return `未保存：${s.message}`;
  }
}

export class StatusBar {
  constructor() {
    this.save = byId("save-state");
    this.chapter = byId("chapter-count");
    this.work = byId("work-count");
    this.written = byId("daily-written");
    this.target = /** @type {HTMLInputElement} */ (byId("daily-target"));
    this.progress = /** @type {HTMLProgressElement} */ (byId("daily-progress"));
    this.fontSize = byId("font-size-value");
  }

  /** @param {SaveState} s */
  showSave(s) {
    const text = saveStateText(s);
    if (this.save.textContent !== text) this.save.textContent = text;
    this.save.className = `save-state ${s.phase}`;
  }

  /**
   * @param {import("../model/schema.js").Workspace} doc
   * @param {import("../model/schema.js").Work | null} work
   * @param {import("../model/schema.js").Chapter | null} chapter
   */
  showCounts(doc, work, chapter) {
    setText(this.chapter, String(chapter ? chapterCount(chapter) : 0));
    setText(this.work, String(work ? workCount(work) : 0));
    const written = writtenToday(doc);
    setText(this.written, String(written));
    if (document.activeElement !== this.target && this.target.value !== String(doc.settings.dailyTarget)) {
      this.target.value = String(doc.settings.dailyTarget);
    }
    const progress = Math.min(1, written / Math.max(1, doc.settings.dailyTarget));
    if (this.progress.value !== progress) this.progress.value = progress;
    setText(this.fontSize, String(doc.settings.fontSize));
  }
}

/** @param {HTMLElement} node @param {string} text */
function setText(node, text) {
  if (node.textContent !== text) node.textContent = text;
}
