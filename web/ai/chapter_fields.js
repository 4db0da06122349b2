// Members the aids keep on a chapter besides its title and text (tension, emotion tags,
// notes, summary, point of view), set as one new chapter value.

/** @typedef {import("../model/schema.js").Workspace} Workspace */
/** @typedef {import("../model/schema.js").Chapter} Chapter */

/**
 * @param {Workspace} doc @param {string} workId @param {string} chapterId @param {Record<string, unknown>} fields
 * @returns {Workspace}
 */
export function setChapterFields(doc, workId, chapterId, fields) {
  const wi = doc.works.findIndex((w) => w.id === workId);
  if (wi < 0) return doc;
  const ci = doc.works[wi].chapters.findIndex((c) => c.id === chapterId);
  if (ci < 0) return doc;
  const chapters = doc.works[wi].chapters.slice();
  chapters[ci] = /** @type {Chapter} */ ({ ...chapters[ci], ...fields });
  const works = doc.works.slice();
  works[wi] = { ...works[wi], chapters };
  return { ...doc, works };
}
