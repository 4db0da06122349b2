// The chapter's title and text. The view writes the text area's value only when another
// chapter is shown or the chapter changed from outside (a restore, an undo of a
// deletion); typing never has its value set under it, so the caret, the browser's own
// undo and an IME composition in progress are left alone. While a composition runs,
// nothing is reported: the text is taken when the composition ends.

/** @typedef {import("../model/schema.js").Chapter} Chapter */

/**
 * @typedef {object} EditorEvents
 * @property {(chapterId: string, text: string) => void} text
 * @property {(chapterId: string, title: string) => void} title
 */

export class EditorPane {
  /**
   * @param {HTMLInputElement} title @param {HTMLTextAreaElement} body @param {EditorEvents} events
   */
  constructor(title, body, events) {
    this.title = title;
    this.body = body;
    this.events = events;
    this.chapterId = "";
    /** the text the area held when it was last reported or set */
    this.shownText = "";
    this.shownTitle = "";
    this.composing = false;
  }

  bind() {
    const reportText = () => {
      const text = this.body.value;
      if (text === this.shownText || !this.chapterId) return;
      this.shownText = text;
      this.events.text(this.chapterId, text);
    };
    const reportTitle = () => {
      const title = this.title.value;
      if (title === this.shownTitle || !this.chapterId) return;
      this.shownTitle = title;
      this.events.title(this.chapterId, title);
    };
    for (const [node, report] of /** @type {const} */ ([[this.body, reportText], [this.title, reportTitle]])) {
      node.addEventListener("compositionstart", () => (this.composing = true));
      node.addEventListener("compositionend", () => {
        this.composing = false;
        report();
      });
      node.addEventListener("input", (e) => {
        if (/** @type {InputEvent} */ (e).isComposing || this.composing) return;
        report();
      });
    }
    this.title.addEventListener("keydown", (e) => {
      if (e.key === "Enter" && !e.isComposing) {
        e.preventDefault();
        this.body.focus();
      }
    });
  }

  /** @param {Chapter | null} chapter @param {boolean} readOnly */
  render(chapter, readOnly) {
    this.body.readOnly = readOnly || !chapter;
    this.title.readOnly = readOnly || !chapter;
    const id = chapter?.id ?? "";
    const text = chapter?.text ?? "";
    const title = chapter?.title ?? "";
    if (id !== this.chapterId) {
      this.chapterId = id;
      this.composing = false;
      this.setText(text);
      this.setTitle(title);
      this.body.setSelectionRange(0, 0);
      this.body.scrollTop = 0;
      return;
    }
    if (!this.composing && text !== this.shownText && text !== this.body.value) this.setText(text);
    if (!this.composing && title !== this.shownTitle && title !== this.title.value) this.setTitle(title);
  }

  /** @param {string} text */
  setText(text) {
    this.body.value = text;
    this.shownText = text;
  }

  /** @param {string} title */
  setTitle(title) {
    this.title.value = title;
    this.shownTitle = title;
  }

  /** Selects a range of the text and shows it. @param {number} start @param {number} end */
  reveal(start, end) {
    this.body.focus();
    this.body.setSelectionRange(start, end);
    // Moving the caret scrolls a text area only in some engines: place the line roughly.
    const before = this.body.value.slice(0, start);
    const lineHeight = parseFloat(getComputedStyle(this.body).lineHeight) || 30;
    const chars = Math.max(1, Math.floor(this.body.clientWidth / (parseFloat(getComputedStyle(this.body).fontSize) || 18)));
    let visual = 0;
    for (const line of before.split("\n")) visual += Math.max(1, Math.ceil(line.length / chars));
    this.body.scrollTop = Math.max(0, (visual - 3) * lineHeight);
  }
}
