// What 朗读 reads: the selection, or the chapter from the caret, as passages of one
// paragraph each (a line of the text; blank lines skipped), with their offsets so the
// paragraph being read can be shown. The host takes at most 2000 characters at a time, so
// a longer paragraph is cut after a sentence's end within that limit.

export const PASSAGE_LIMIT = 2000;

/**
 * @param {string} text @param {number} from @param {number} to   the selection, or the caret twice
 * @returns {{start: number, end: number, text: string}[]}
 */
export function passages(text, from, to) {
  const start = Math.max(0, Math.min(from, text.length));
  const end = to > start ? Math.min(to, text.length) : text.length;
  /** @type {{start: number, end: number, text: string}[]} */
  const out = [];
  let at = start;
  while (at < end) {
    let lineEnd = text.indexOf("\n", at);
    if (lineEnd < 0 || lineEnd > end) lineEnd = end;
    pushLine(out, text, at, lineEnd);
    at = lineEnd + 1;
  }
  return out;
}

/** @param {{start: number, end: number, text: string}[]} out @param {string} text @param {number} start @param {number} end */
function pushLine(out, text, start, end) {
  while (start < end) {
    const chars = Array.from(text.slice(start, end));
    let take = chars.length;
    if (take > PASSAGE_LIMIT) {
      const head = chars.slice(0, PASSAGE_LIMIT).join("");
      const cut = Math.max(...["。", "！", "？", "…", "；", ".", "!", "?"].map((m) => head.lastIndexOf(m)));
      take = cut > 0 ? Array.from(head.slice(0, cut + 1)).length : PASSAGE_LIMIT;
    }
    const piece = chars.slice(0, take).join("");
    if (piece.trim() !== "") out.push({ start, end: start + piece.length, text: piece.trim() });
    start += piece.length;
  }
}
