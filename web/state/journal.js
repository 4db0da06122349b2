// A journal of what is not yet saved, kept in the page's local storage: if the window
// closes or the host stops before a save arrives, the next start finds the edits here.
// It holds only what differs from the last acknowledged save (the chapters changed since,
// works created since), with the stored copy it was based on.

/** @typedef {import("../model/schema.js").Workspace} Workspace */
/** @typedef {import("../model/schema.js").Work} Work */

const KEY = "quorvel.journal.v1";

/**
 * @typedef {object} JournalEntry
 * @property {string} workId
 * @property {Work} [work]               a work created since the base
 * @property {{id: string, index: number, title: string, text: string}[]} chapters
 */
/**
 * @typedef {object} JournalRecord
 * @property {number} v
 * @property {string} base      the stored copy the edits apply to (its ETag, or its time)
 * @property {string} at
 * @property {JournalEntry[]} entries
 */

/**
 * What `doc` holds that `saved` does not.
 * @param {Workspace} doc @param {Workspace | null} saved
 * @returns {JournalEntry[]}
 */
export function unsavedEntries(doc, saved) {
  if (doc === saved) return [];
  /** @type {JournalEntry[]} */
  const entries = [];
  for (const work of doc.works) {
    const before = saved?.works.find((w) => w.id === work.id);
    if (before === work) continue;
    if (!before) {
      entries.push({ workId: work.id, work, chapters: [] });
      continue;
    }
    const chapters = [];
    for (let i = 0; i < work.chapters.length; i++) {
      const c = work.chapters[i];
      const old = before.chapters.find((b) => b.id === c.id);
      if (old === c || (old && old.text === c.text && old.title === c.title)) continue;
      chapters.push({ id: c.id, index: i, title: c.title, text: c.text });
    }
    if (chapters.length > 0) entries.push({ workId: work.id, chapters });
  }
  return entries;
}

/**
 * The document with the journal's edits laid over it, and how many chapters they touched.
 * @param {Workspace} doc @param {JournalEntry[]} entries
 * @returns {{doc: Workspace, chapters: number}}
 */
export function applyEntries(doc, entries) {
  let count = 0;
  let works = doc.works;
  for (const entry of entries) {
    const i = works.findIndex((w) => w.id === entry.workId);
    if (i < 0) {
      if (entry.work) {
        works = [...works, entry.work];
        count += entry.work.chapters.length;
      }
      continue;
    }
    let chapters = works[i].chapters;
    for (const edit of entry.chapters) {
      const at = chapters.findIndex((c) => c.id === edit.id);
      if (at >= 0) {
        const c = chapters[at];
        if (c.text === edit.text && c.title === edit.title) continue;
        chapters = chapters.slice();
        chapters[at] = { ...c, title: edit.title, text: edit.text };
      } else {
        chapters = chapters.slice();
        chapters.splice(Math.min(edit.index, chapters.length), 0, { id: edit.id, title: edit.title, text: edit.text });
      }
      count++;
    }
    if (chapters !== works[i].chapters) {
      works = works.slice();
      works[i] = { ...works[i], chapters };
    }
  }
  return { doc: works === doc.works ? doc : { ...doc, works }, chapters: count };
}

export class Journal {
  /** @param {Storage | null} [storage] */
  constructor(storage) {
    this.storage = storage === undefined ? safeLocalStorage() : storage;
  }

  /** @returns {JournalRecord | null} */
  read() {
    try {
      const text = this.storage?.getItem(KEY);
      if (!text) return null;
      const record = JSON.parse(text);
      return record && record.v === 1 && Array.isArray(record.entries) ? record : null;
    } catch {
      return null;
    }
  }

  /** @param {Workspace} doc @param {Workspace | null} saved @param {string} base */
  write(doc, saved, base) {
    const entries = unsavedEntries(doc, saved);
    if (entries.length === 0) return this.clear();
    try {
      this.storage?.setItem(KEY, JSON.stringify({ v: 1, base, at: new Date().toISOString(), entries }));
    } catch {
      // Full or unavailable: the host's copy is still the author's safety net.
    }
  }

  clear() {
    try {
      this.storage?.removeItem(KEY);
    } catch {
      // nothing to clear
    }
  }
}

function safeLocalStorage() {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}
