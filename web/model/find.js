// Finding text in a chapter or across a work. Matching is exact (Chinese has no case);
// Latin letters match regardless of case.

/**
 * @typedef {object} Match
 * @property {string} chapterId
 * @property {string} chapterTitle
 * @property {number} start   offset in the chapter's text (UTF-16 units, as the text area counts)
 * @property {number} end
 * @property {string} before  a little text before the match
 * @property {string} match
 * @property {string} after
 */

export const MAX_MATCHES = 500;

/**
 * Offsets of every occurrence of `query` in `text`, at most `limit`.
 * @param {string} text @param {string} query @param {number} [limit]
 * @returns {number[]}
 */
export function findAll(text, query, limit = MAX_MATCHES) {
  if (!query) return [];
  const hay = text.toLowerCase();
  const needle = query.toLowerCase();
  // Lower-casing can change lengths only outside the scripts authors search in; fall back
  // to an exact search when it did.
  const [h, n] = hay.length === text.length && needle.length === query.length ? [hay, needle] : [text, query];
  const out = [];
  for (let at = h.indexOf(n); at >= 0 && out.length < limit; at = h.indexOf(n, at + n.length)) out.push(at);
  return out;
}

/**
 * Matches across the chapters, in order.
 * @param {import("./schema.js").Chapter[]} chapters @param {string} query
 * @returns {Match[]}
 */
export function findInChapters(chapters, query) {
  /** @type {Match[]} */
  const out = [];
  for (const c of chapters) {
    for (const start of findAll(c.text, query, MAX_MATCHES - out.length)) {
      const end = start + query.length;
      out.push({
        chapterId: c.id,
        chapterTitle: c.title,
        start,
        end,
        before: c.text.slice(Math.max(0, start - 16), start).replace(/\s+/g, " "),
        match: c.text.slice(start, end),
        after: c.text.slice(end, end + 24).replace(/\s+/g, " "),
      });
    }
    if (out.length >= MAX_MATCHES) break;
  }
  return out;
}
