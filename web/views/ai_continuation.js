// 续写 in the text: the continuation appears at the caret, set apart in a lighter colour,
// piece by piece as the model writes it. The chapter's own text area is not touched while
// the author decides: it is hidden behind a view of the same text with the continuation in
// place, and only 采用 puts the continuation into it (as typing would, so one undo takes it
// out again). Leaving the chapter, 停止 or Esc end the request, which ends the model call.
// The line being continued is a block of its own, apart from the chapter before and after
// it, so each piece costs the layout of that paragraph rather than of the whole chapter.

import { streamContinuation } from "../client/ai.js";
import { continuationRequest } from "../ai/requests.js";
import { modelReady, sendToSettings } from "./ai_gate.js";
import { el, toast } from "./dom.js";
import { replaceRange } from "./text_insert.js";

/** @typedef {import("../model/schema.js").Work} Work */
/** @typedef {import("../model/schema.js").Chapter} Chapter */

/**
 * @typedef {object} ContinuationHost
 * @property {() => {work: Work, chapter: Chapter} | null} where   the open work and chapter
 * @property {() => {targetWords: number, tone: string}} options   what is chosen beside 续写
 * @property {(active: boolean) => void} [busy]
 */

export class Continuation {
  /** @param {HTMLTextAreaElement} area @param {HTMLElement} holder @param {ContinuationHost} host */
  constructor(area, holder, host) {
    this.area = area;
    this.host = host;
    /** the chapter's text before and after the insertion point, as it was when asked */
    this.beforeText = "";
    this.afterText = "";
    this.head = el("div");
    this.rest = el("div");
    this.lineStart = document.createTextNode("");
    this.lineEnd = document.createTextNode("");
    this.streamed = document.createTextNode("");
    this.ghost = el("span", { class: "continuation-text", role: "region", "aria-label": "续写结果", "aria-live": "off" }, this.streamed);
    this.end = el("span", { class: "continuation-end" });
    this.view = el("div", { class: "chapter-text continuation-view", tabindex: "-1" },
      this.head, el("div", {}, this.lineStart, this.ghost, this.end, this.lineEnd), this.rest);
    this.view.hidden = true;
    this.message = el("span", { class: "continuation-message", role: "status" });
    this.alert = el("span", { class: "form-error", role: "alert" });
    this.stopButton = el("button", { text: "停止", title: "Esc", onclick: () => this.stop() });
    this.acceptButton = el("button", { class: "primary", text: "采用", onclick: () => this.accept() });
    this.discardButton = el("button", { text: "放弃", onclick: () => this.discard() });
    this.rewriteButton = el("button", { text: "重写", onclick: () => void this.start(true) });
    this.retryButton = el("button", { text: "重试", onclick: () => void this.start(false) });
    this.bar = el("div", { class: "continuation-bar", role: "group", "aria-label": "续写操作" },
      this.message, this.alert, this.stopButton, this.acceptButton, this.discardButton, this.rewriteButton, this.retryButton);
    this.bar.hidden = true;
    area.after(this.view);
    holder.append(this.bar);
    /** @type {AbortController | null} */
    this.controller = null;
    this.chapterId = "";
    this.at = 0;
    this.selected = "";
    this.frame = 0;
    this.active = false;
    this.asking = false;
    document.addEventListener("keydown", (e) => {
      if (e.key === "Escape" && this.controller && !document.querySelector("dialog[open]")) {
        e.preventDefault();
        this.stop();
      }
    });
  }

  /** The text streamed so far. */
  get text() {
    return this.streamed.data;
  }

  /**
   * Asks for a continuation at the caret; `again` asks for another version of the one shown.
   * @param {boolean} [again]
   */
  async start(again = false) {
    const where = this.host.where();
    if (!where || this.controller || this.asking) return;
    this.asking = true; // a second click while the settings are being checked starts nothing
    const ready = await modelReady().finally(() => (this.asking = false));
    if (!ready) return;
    const avoidText = again ? this.text : "";
    if (!this.active) {
      // Where it goes and what it follows are taken once: the text area is left alone after.
      this.chapterId = where.chapter.id;
      const value = this.area.value;
      this.at = this.area.selectionEnd;
      this.selected = value.slice(this.area.selectionStart, this.area.selectionEnd);
      this.setAround(value.slice(0, this.at), value.slice(this.at));
      this.show(true);
    } else if (where.chapter.id !== this.chapterId) {
      return;
    }
    this.streamed.data = "";
    this.ghost.classList.remove("failed");
    this.alert.textContent = "";
    this.message.textContent = "正在续写…";
    const controller = new AbortController();
    this.controller = controller;
    this.buttons("streaming");
    this.host.busy?.(true);
    const body = continuationRequest(where.work, where.chapter, {
      before: this.beforeText,
      selectedText: this.selected,
      avoidText,
      ...this.host.options(),
    });
    const end = await streamContinuation(body, (piece) => this.paint(piece), controller.signal);
    if (this.controller !== controller) return; // discarded or left meanwhile
    this.controller = null;
    this.host.busy?.(false);
    if (end.how === "done") {
      this.message.textContent = this.text ? "续写完成：采用、放弃或重写" : "模型没有写出内容";
    } else if (end.how === "aborted") {
      this.message.textContent = this.text ? "已停止：可以采用已写出的部分" : "已停止";
    } else {
      this.ghost.classList.toggle("failed", this.text !== "");
      this.message.textContent = this.text ? "续写中断，已保留收到的部分" : "";
      this.alert.textContent = end.message;
      if (!this.text && (await sendToSettings(end.status, end.message))) {
        this.discard();
        return;
      }
    }
    this.buttons(end.how === "done" || end.how === "aborted" ? "decide" : "failed");
  }

  /** @param {string} piece */
  paint(piece) {
    this.streamed.appendData(piece);
    if (!this.frame) {
      this.frame = requestAnimationFrame(() => {
        this.frame = 0;
        this.end.scrollIntoView({ block: "nearest" });
      });
    }
  }

  stop() {
    this.controller?.abort();
  }

  /** Puts the continuation into the chapter as typed text. */
  accept() {
    const text = this.text;
    const at = this.at;
    const where = this.host.where();
    const same = where?.chapter.id === this.chapterId && this.area.value === this.beforeText + this.afterText;
    this.close();
    if (!text) return;
    if (!same) {
      toast("本章内容已变化，续写未插入。");
      return;
    }
    replaceRange(this.area, at, at, text);
  }

  discard() {
    const at = this.at;
    this.close();
    this.area.focus();
    this.area.setSelectionRange(at, at);
  }

  /** The chapter shown now: leaving the continuation's chapter ends it and keeps nothing. @param {string} chapterId */
  follow(chapterId) {
    if (this.active && chapterId !== this.chapterId) {
      const streaming = this.controller !== null;
      this.close();
      if (streaming) toast("已离开本章，续写已停止并放弃。");
    }
  }

  close() {
    const controller = this.controller;
    this.controller = null;
    controller?.abort();
    this.host.busy?.(false);
    this.streamed.data = "";
    this.setAround("", "");
    this.show(false);
  }

  /**
   * Lays out the text around the insertion point: the paragraphs before its line, its line,
   * and the paragraphs after. Each block boundary stands for one line feed.
   * @param {string} before @param {string} after
   */
  setAround(before, after) {
    this.beforeText = before;
    this.afterText = after;
    const cut = before.lastIndexOf("\n");
    const next = after.indexOf("\n");
    this.head.hidden = cut < 0;
    this.rest.hidden = next < 0;
    this.head.textContent = cut < 0 ? "" : shownBlock(before.slice(0, cut));
    this.lineStart.data = before.slice(cut + 1);
    this.lineEnd.data = next < 0 ? after : after.slice(0, next);
    this.rest.textContent = next < 0 ? "" : shownBlock(after.slice(next + 1));
  }

  /** @param {boolean} on */
  show(on) {
    this.active = on;
    this.view.hidden = !on;
    this.bar.hidden = !on;
    this.area.hidden = on;
    if (on) {
      this.view.scrollTop = this.area.scrollTop;
      this.view.focus({ preventScroll: true });
    }
  }

  /** @param {"streaming" | "decide" | "failed"} phase */
  buttons(phase) {
    this.stopButton.hidden = phase !== "streaming";
    for (const b of [this.acceptButton, this.discardButton, this.rewriteButton]) b.hidden = phase === "streaming";
    this.acceptButton.hidden = phase === "streaming" || this.text === "";
    this.retryButton.hidden = phase !== "failed";
    if (phase === "streaming") this.stopButton.focus({ preventScroll: true });
    else (this.acceptButton.hidden ? this.discardButton : this.acceptButton).focus({ preventScroll: true });
  }
}

/**
 * A block's text as pre-wrapped text shows it: a block ending in a line feed (or empty)
 * would drop its last, empty line, so that line is written out.
 * @param {string} text
 */
function shownBlock(text) {
  return text === "" || text.endsWith("\n") ? `${text}\n` : text;
}
