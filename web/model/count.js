// How Chinese writers count: every code point that is not white space. A pair of
// surrogates is one character; a lone surrogate counts as one too.

/** @param {number} c */
function isSpace(c) {
  if (c <= 0x20) return c === 0x20 || (c >= 0x09 && c <= 0x0d);
  if (c < 0xa0) return c === 0x85;
  return (
    c === 0xa0 || c === 0x1680 || (c >= 0x2000 && c <= 0x200a) || c === 0x2028 ||
    c === 0x2029 || c === 0x202f || c === 0x205f || c === 0x3000 || c === 0xfeff
  );
}

/**
 * The number of non-white-space code points in `text`.
 * @param {string} text
 * @returns {number}
 */
export function countCharacters(text) {
  let n = 0;
  const len = text.length;
  for (let i = 0; i < len; i++) {
    const c = text.charCodeAt(i);
    if (c >= 0xd800 && c <= 0xdbff && i + 1 < len) {
      const d = text.charCodeAt(i + 1);
      if (d >= 0xdc00 && d <= 0xdfff) i++;
      n++;
      continue;
    }
    if (!isSpace(c)) n++;
  }
  return n;
}

/** @type {WeakMap<object, number>} */
const chapterCounts = new WeakMap();

/**
 * A chapter's count, remembered for as long as the chapter value is unchanged: a work's
 * total then costs one lookup per chapter and one count for the chapter being edited.
 * @param {{text: string}} chapter
 */
export function chapterCount(chapter) {
  let n = chapterCounts.get(chapter);
  if (n === undefined) {
    n = countCharacters(chapter.text);
    chapterCounts.set(chapter, n);
  }
  return n;
}

/** @param {{chapters: {text: string}[]}} work */
export function workCount(work) {
  let n = 0;
  for (const c of work.chapters) n += chapterCount(c);
  return n;
}
