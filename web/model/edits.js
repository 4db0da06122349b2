// Every change the author can make, as a function from one workspace value to the next.
// Nothing is changed in place: the objects along the changed path are new, the rest are
// shared with the previous value.

import { TRASH_KEPT, isoNow, localDay, newChapter, newWork } from "./schema.js";
import { workCount } from "./count.js";

/** @typedef {import("./schema.js").Workspace} Workspace */
/** @typedef {import("./schema.js").Work} Work */
/** @typedef {import("./schema.js").Chapter} Chapter */

/** @param {Workspace} doc @param {string} workId */
export function findWork(doc, workId) {
  return doc.works.find((w) => w.id === workId) ?? null;
}

/** @param {Workspace} doc */
export function currentWork(doc) {
  return findWork(doc, doc.currentWorkId) ?? doc.works[0] ?? null;
}

/** @param {Workspace} doc */
export function currentChapter(doc) {
  const work = currentWork(doc);
  if (!work) return null;
  return work.chapters.find((c) => c.id === doc.currentChapterId) ?? work.chapters[0] ?? null;
}

/**
 * @param {Workspace} doc @param {string} workId @param {(w: Work) => Work} change
 * @returns {Workspace}
 */
function updateWork(doc, workId, change) {
  const i = doc.works.findIndex((w) => w.id === workId);
  if (i < 0) return doc;
  const changed = change(doc.works[i]);
  if (changed === doc.works[i]) return doc;
  const works = doc.works.slice();
  works[i] = changed;
  return { ...doc, works };
}

/**
 * @param {Workspace} doc @param {string} workId @param {string} chapterId
 * @param {(c: Chapter) => Chapter} change
 */
function updateChapter(doc, workId, chapterId, change) {
  return updateWork(doc, workId, (w) => {
    const i = w.chapters.findIndex((c) => c.id === chapterId);
    if (i < 0) return w;
    const changed = change(w.chapters[i]);
    if (changed === w.chapters[i]) return w;
    const chapters = w.chapters.slice();
    chapters[i] = changed;
    return { ...w, chapters };
  });
}

/** @param {Workspace} doc @param {string} workId @param {string} chapterId @param {string} text */
export function setChapterText(doc, workId, chapterId, text) {
  return updateChapter(doc, workId, chapterId, (c) =>
    c.text === text ? c : { ...c, text, updatedAt: isoNow() },
  );
}

/** @param {Workspace} doc @param {string} workId @param {string} chapterId @param {string} title */
export function renameChapter(doc, workId, chapterId, title) {
  return updateChapter(doc, workId, chapterId, (c) => (c.title === title ? c : { ...c, title }));
}

/**
 * A new chapter after the current one (or at the end), made current.
 * @param {Workspace} doc @param {string} workId @param {string} [title]
 */
export function addChapter(doc, workId, title) {
  const work = findWork(doc, workId);
  if (!work) return doc;
  const chapter = newChapter(title ?? `第${work.chapters.length + 1}章`);
  const at = work.chapters.findIndex((c) => c.id === doc.currentChapterId);
  const next = updateWork(doc, workId, (w) => {
    const chapters = w.chapters.slice();
    chapters.splice(at < 0 ? chapters.length : at + 1, 0, chapter);
    return { ...w, chapters };
  });
  return { ...next, currentWorkId: workId, currentChapterId: chapter.id };
}

/**
 * Moves a chapter to `to` (an index into the list without it), clamped to the list.
 * @param {Workspace} doc @param {string} workId @param {string} chapterId @param {number} to
 */
export function moveChapter(doc, workId, chapterId, to) {
  return updateWork(doc, workId, (w) => {
    const from = w.chapters.findIndex((c) => c.id === chapterId);
    if (from < 0) return w;
    const chapters = w.chapters.slice();
    const [chapter] = chapters.splice(from, 1);
    const at = Math.max(0, Math.min(chapters.length, to));
    if (at === from) return w;
    chapters.splice(at, 0, chapter);
    return { ...w, chapters };
  });
}

/**
 * Moves the chapter into the work's trash (kept in the document, so the deletion can be
 * undone after a save and a restart). A work keeps at least one chapter.
 * @param {Workspace} doc @param {string} workId @param {string} chapterId
 */
export function deleteChapter(doc, workId, chapterId) {
  let nextCurrent = doc.currentChapterId;
  const next = updateWork(doc, workId, (w) => {
    const index = w.chapters.findIndex((c) => c.id === chapterId);
    if (index < 0) return w;
    const chapters = w.chapters.slice();
    const [chapter] = chapters.splice(index, 1);
    if (chapters.length === 0) chapters.push(newChapter("第一章"));
    if (doc.currentChapterId === chapterId) nextCurrent = chapters[Math.min(index, chapters.length - 1)].id;
    const trash = [...w.trash, { chapter, index, deletedAt: isoNow() }].slice(-TRASH_KEPT);
    return { ...w, chapters, trash };
  });
  return next === doc ? doc : { ...next, currentChapterId: nextCurrent };
}

/** @param {Workspace} doc @param {string} workId */
export function canUndoDelete(doc, workId) {
  return (findWork(doc, workId)?.trash.length ?? 0) > 0;
}

/**
 * Puts the most recently deleted chapter back where it stood, made current.
 * @param {Workspace} doc @param {string} workId
 */
export function undoDelete(doc, workId) {
  const work = findWork(doc, workId);
  if (!work || work.trash.length === 0) return doc;
  const { chapter, index } = work.trash[work.trash.length - 1];
  const next = updateWork(doc, workId, (w) => {
    const chapters = w.chapters.slice();
    // A chapter of the same id cannot be there twice (a restored copy may already hold it).
    if (!chapters.some((c) => c.id === chapter.id)) {
      chapters.splice(Math.max(0, Math.min(index, chapters.length)), 0, chapter);
    }
    return { ...w, chapters, trash: w.trash.slice(0, -1) };
  });
  return { ...next, currentWorkId: workId, currentChapterId: chapter.id };
}

/**
 * @param {Workspace} doc
 * @param {Parameters<typeof newWork>[0]} fields
 */
export function addWork(doc, fields) {
  const work = newWork(fields);
  return {
    ...doc,
    works: [...doc.works, work],
    currentWorkId: work.id,
    currentChapterId: work.chapters[0].id,
  };
}

/**
 * @param {Workspace} doc @param {string} workId
 * @param {Partial<Pick<Work, "title" | "mode" | "intent" | "focus" | "arc">>} fields
 */
export function editWork(doc, workId, fields) {
  return updateWork(doc, workId, (w) => ({ ...w, ...fields }));
}

/** @param {Workspace} doc @param {string} workId */
export function selectWork(doc, workId) {
  const work = findWork(doc, workId);
  if (!work) return doc;
  return { ...doc, currentWorkId: workId, currentChapterId: work.chapters[0]?.id ?? "" };
}

/** @param {Workspace} doc @param {string} chapterId */
export function selectChapter(doc, chapterId) {
  return doc.currentChapterId === chapterId ? doc : { ...doc, currentChapterId: chapterId };
}

/** @param {Workspace} doc @param {Partial<import("./schema.js").Settings>} settings */
export function changeSettings(doc, settings) {
  return { ...doc, settings: { ...doc.settings, ...settings } };
}

/** The count of every work together. @param {Workspace} doc */
export function workspaceCount(doc) {
  let n = 0;
  for (const w of doc.works) n += workCount(w);
  return n;
}

/**
 * Starts a new day's progress when the day has changed since it was last set.
 * @param {Workspace} doc @param {Date} [now]
 */
export function rollDay(doc, now = new Date()) {
  const date = localDay(now);
  if (doc.daily.date === date) return doc;
  return { ...doc, daily: { date, baseline: workspaceCount(doc) } };
}

/** What was written today (never below zero). @param {Workspace} doc */
export function writtenToday(doc) {
  return Math.max(0, workspaceCount(doc) - doc.daily.baseline);
}
