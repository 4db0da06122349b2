// Puts text into the chapter's text area as typing would: the area reports it like any
// keystroke (so it is saved and journaled), and the browser's own undo takes it back in
// one step.

/**
 * Replaces [start, end) with `text` and leaves the caret after it.
 * @param {HTMLTextAreaElement} area @param {number} start @param {number} end @param {string} text
 */
export function replaceRange(area, start, end, text) {
  if (area.readOnly) return; // a read-only workspace: nothing may change under the author
  area.focus();
  area.setSelectionRange(start, end);
  if (!document.execCommand("insertText", false, text)) {
    area.setRangeText(text, start, end, "end");
    area.dispatchEvent(new InputEvent("input", { bubbles: true, inputType: "insertText", data: text }));
  }
}
