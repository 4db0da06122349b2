// Find in the chapter or across the work: a list of matches with their context; choosing
// one opens its chapter and selects it.

import { findInChapters } from "../model/find.js";
import { byId, el } from "./dom.js";

/**
 * @typedef {object} FindEvents
 * @property {() => {work: import("../model/schema.js").Work | null, chapterId: string}} where
 * @property {(match: import("../model/find.js").Match) => void} reveal
 */

export class FindPanel {
  /** @param {FindEvents} events */
  constructor(events) {
    this.events = events;
    this.panel = byId("find-panel");
    this.input = /** @type {HTMLInputElement} */ (byId("find-input"));
    this.scope = /** @type {HTMLInputElement} */ (byId("find-scope-work"));
    this.results = byId("find-results");
    this.count = byId("find-count");
    /** @type {import("../model/find.js").Match[]} */
    this.matches = [];
    this.index = -1;
    this.timer = 0;
  }

  bind() {
    byId("find-open").addEventListener("click", () => this.open());
    byId("find-close").addEventListener("click", () => this.close());
    this.input.addEventListener("input", () => {
      clearTimeout(this.timer);
      this.timer = window.setTimeout(() => this.search(), 150);
    });
    this.input.addEventListener("keydown", (e) => {
      if (e.key === "Enter" && !e.isComposing) {
        e.preventDefault();
        this.step(e.shiftKey ? -1 : 1);
      } else if (e.key === "Escape") {
        e.preventDefault();
        this.close();
      }
    });
    this.scope.addEventListener("change", () => this.search());
    byId("find-next").addEventListener("click", () => this.step(1));
    byId("find-prev").addEventListener("click", () => this.step(-1));
  }

  open() {
    this.panel.hidden = false;
    this.input.focus();
    this.input.select();
    if (this.input.value) this.search();
  }

  close() {
    this.panel.hidden = true;
    byId("chapter-text").focus();
  }

  search() {
    const { work, chapterId } = this.events.where();
    const query = this.input.value;
    const chapters = !work ? [] : this.scope.checked ? work.chapters : work.chapters.filter((c) => c.id === chapterId);
    this.matches = query ? findInChapters(chapters, query) : [];
    this.index = -1;
    this.count.textContent = query ? `${this.matches.length} 处` : "";
    const items = this.matches.map((m, i) =>
      el("li", {},
        el("button", { onclick: () => this.choose(i) },
          this.scope.checked ? el("span", { class: "where", text: m.chapterTitle }) : null,
          m.before, el("mark", { text: m.match }), m.after)),
    );
    this.results.replaceChildren(...items);
  }

  /** @param {number} delta */
  step(delta) {
    if (this.matches.length === 0) return this.search();
    this.choose((this.index + delta + this.matches.length) % this.matches.length);
  }

  /** @param {number} i */
  choose(i) {
    this.index = i;
    this.count.textContent = `${i + 1} / ${this.matches.length} 处`;
    this.events.reveal(this.matches[i]);
  }
}
