// The chapter list: one item per chapter, named by its title, with its count. Items are
// kept per chapter id and touched only where something changed, so typing (which changes
// one chapter's count) costs one text update. Reordering by drag or by Alt+↑/↓.

import { chapterCount } from "../model/count.js";
import { el } from "./dom.js";

/** @typedef {import("../model/schema.js").Work} Work */

/**
 * @typedef {object} ChapterListEvents
 * @property {(chapterId: string) => void} select
 * @property {(chapterId: string, to: number) => void} move
 */

export class ChapterList {
  /** @param {HTMLUListElement} list @param {ChapterListEvents} events */
  constructor(list, events) {
    this.list = list;
    this.events = events;
    /** @type {Map<string, {li: HTMLLIElement, name: HTMLElement, count: HTMLElement, chapter: any}>} */
    this.items = new Map();
    /** @type {Work | null} */
    this.work = null;
    this.currentId = "";
    this.readOnly = false;
    /** @type {string | null} */
    this.dragging = null;
  }

  /** @param {Work | null} work @param {string} currentId @param {boolean} readOnly */
  render(work, currentId, readOnly) {
    this.readOnly = readOnly;
    const chapters = work?.chapters ?? [];
    const sameOrder =
      this.work !== null && work !== null && this.work.chapters.length === chapters.length &&
      chapters.every((c, i) => this.work?.chapters[i].id === c.id);
    if (!sameOrder) this.rebuild(chapters);
    for (const c of chapters) {
      const item = this.items.get(c.id);
      if (!item || item.chapter === c) continue;
      if (item.chapter.title !== c.title) {
        item.name.textContent = c.title || "（无标题）";
        item.li.setAttribute("aria-label", c.title);
      }
      item.count.textContent = String(chapterCount(c));
      item.chapter = c;
    }
    if (currentId !== this.currentId || !sameOrder) {
      this.items.get(this.currentId)?.li.removeAttribute("aria-current");
      const item = this.items.get(currentId);
      item?.li.setAttribute("aria-current", "true");
      item?.li.scrollIntoView({ block: "nearest" });
      this.currentId = currentId;
    }
    this.work = work;
  }

  /** @param {import("../model/schema.js").Chapter[]} chapters */
  rebuild(chapters) {
    const focused = document.activeElement instanceof HTMLLIElement ? document.activeElement.dataset.id : undefined;
    this.items.clear();
    this.currentId = "";
    const nodes = chapters.map((c) => {
      const name = el("span", { class: "chapter-name", text: c.title || "（无标题）" });
      const count = el("span", { class: "chapter-count", "aria-hidden": "true", text: String(chapterCount(c)) });
      const li = el("li", { tabindex: "0", draggable: this.readOnly ? "false" : "true", "aria-label": c.title }, name, count);
      li.dataset.id = c.id;
      this.items.set(c.id, { li, name, count, chapter: c });
      return li;
    });
    this.list.replaceChildren(...nodes);
    if (focused) this.items.get(focused)?.li.focus();
  }

  bind() {
    const idOf = (/** @type {EventTarget | null} */ t) =>
      t instanceof Element ? /** @type {HTMLElement | null} */ (t.closest("li"))?.dataset.id ?? null : null;
    this.list.addEventListener("click", (e) => {
      const id = idOf(e.target);
      if (id) this.events.select(id);
    });
    this.list.addEventListener("keydown", (e) => {
      const id = idOf(e.target);
      if (!id || !this.work) return;
      const index = this.work.chapters.findIndex((c) => c.id === id);
      if (e.altKey && (e.key === "ArrowUp" || e.key === "ArrowDown")) {
        e.preventDefault();
        if (this.readOnly) return;
        this.events.move(id, index + (e.key === "ArrowUp" ? -1 : 1));
        this.items.get(id)?.li.focus();
      } else if (e.key === "ArrowUp" || e.key === "ArrowDown") {
        e.preventDefault();
        const next = this.work.chapters[index + (e.key === "ArrowUp" ? -1 : 1)];
        if (next) this.items.get(next.id)?.li.focus();
      } else if (e.key === "Enter" || e.key === " ") {
        e.preventDefault();
        this.events.select(id);
      }
    });
    this.list.addEventListener("dragstart", (e) => {
      this.dragging = idOf(e.target);
      e.dataTransfer?.setData("text/plain", "");
      if (e.dataTransfer) e.dataTransfer.effectAllowed = "move";
    });
    const clearMarks = () => {
      for (const { li } of this.items.values()) li.classList.remove("drop-before", "drop-after");
    };
    this.list.addEventListener("dragover", (e) => {
      if (!this.dragging) return;
      e.preventDefault();
      clearMarks();
      const li = e.target instanceof Element ? e.target.closest("li") : null;
      if (!li) return;
      const box = li.getBoundingClientRect();
      li.classList.add(e.clientY < box.top + box.height / 2 ? "drop-before" : "drop-after");
    });
    this.list.addEventListener("drop", (e) => {
      e.preventDefault();
      const li = e.target instanceof Element ? e.target.closest("li") : null;
      const from = this.dragging;
      clearMarks();
      this.dragging = null;
      if (!li || !from || !this.work) return;
      const target = /** @type {HTMLElement} */ (li).dataset.id;
      const chapters = this.work.chapters.filter((c) => c.id !== from);
      let to = chapters.findIndex((c) => c.id === target);
      if (to < 0) return;
      if (li.getBoundingClientRect().top + li.getBoundingClientRect().height / 2 <= e.clientY) to++;
      this.events.move(from, to);
    });
    this.list.addEventListener("dragend", () => {
      clearMarks();
      this.dragging = null;
    });
  }
}
