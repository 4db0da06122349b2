// Plain-text and Markdown exports of a chapter or a whole work. Text is exported as the
// author wrote it; only line ends are made uniform.

/** @typedef {import("./schema.js").Work} Work */
/** @typedef {import("./schema.js").Chapter} Chapter */

/** @param {string} text */
function unixLines(text) {
  return text.replace(/\r\n?/g, "\n");
}

/** A file name the author's system accepts, from a title. @param {string} title */
export function fileName(title) {
  const cleaned = title.replace(/[\\/:*?"<>|\u0000-\u001f]/g, "_").replace(/^[.\s]+|[.\s]+$/g, "");
  return cleaned.slice(0, 120) || "未命名";
}

/** @param {Chapter} chapter */
export function chapterText(chapter) {
  const body = unixLines(chapter.text).replace(/\n+$/, "");
  return `${chapter.title}\n\n${body}\n`;
}

/** @param {Work} work */
export function workText(work) {
  return `${work.title}\n\n\n` + work.chapters.map(chapterText).join("\n\n");
}

// A line that Markdown would read as markup of its own is escaped at its start.
const MARKUP_START = /^(\s{0,3})([#>*+=`~|-]|\d+[.)])/;

/** @param {string} line */
function markdownLine(line) {
  return line.replace(MARKUP_START, (_, space, mark) => `${space}\\${mark}`);
}

/** @param {string} title */
function markdownHeading(title) {
  return title.replace(/\n/g, " ").replace(/([\\`*_[\]#])/g, "\\$1");
}

/**
 * Each line of the text becomes a paragraph of its own, as a novel's lines are, so that
 * no line is joined to the next by a Markdown reader. Blank lines are not repeated.
 * @param {Work} work
 */
export function workMarkdown(work) {
  const parts = [`# ${markdownHeading(work.title)}`];
  for (const chapter of work.chapters) {
    parts.push(`## ${markdownHeading(chapter.title)}`);
    const lines = unixLines(chapter.text).split("\n").filter((l) => l.trim() !== "");
    for (const line of lines) parts.push(markdownLine(line));
  }
  return parts.join("\n\n") + "\n";
}
