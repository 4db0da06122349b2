// The workspace document: everything the author writes, saved whole as one JSON object.
// Its shape is described in web/README.md. Values are never changed in place: a change
// makes new objects along its path and shares the rest, so an unchanged chapter keeps
// its identity (which the counters and the serializer rely on).

export const SCHEMA_VERSION = 1;
export const EDITOR_NAME = "quorvel-editor";

/** @typedef {"novel" | "screenplay" | "short_drama"} WritingMode */

/**
 * @typedef {object} Chapter
 * @property {string} id
 * @property {string} title
 * @property {string} text
 * @property {string} [updatedAt]
 * @property {Record<string, unknown>} [unreadable]   stored values of the wrong type, kept
 */

/**
 * @typedef {object} DeletedChapter
 * @property {Chapter} chapter
 * @property {number} index   where it stood in the list
 * @property {string} deletedAt
 */

/**
 * @typedef {object} Work
 * @property {string} id
 * @property {string} title
 * @property {WritingMode} mode
 * @property {string} intent
 * @property {string} focus
 * @property {{lie: string, truth: string}} arc
 * @property {Chapter[]} chapters
 * @property {DeletedChapter[]} trash   newest last
 * @property {string} createdAt
 */

/**
 * @typedef {object} Settings
 * @property {number} dailyTarget
 * @property {number} fontSize
 * @property {string} [authorName]   the name exports put in the file
 */

/**
 * @typedef {object} Daily
 * @property {string} date       local day, YYYY-MM-DD
 * @property {number} baseline   the workspace's count when the day began
 */

/**
 * @typedef {object} Workspace
 * @property {number} schema
 * @property {string} app
 * @property {Work[]} works
 * @property {string} currentWorkId
 * @property {string} currentChapterId
 * @property {Settings} settings
 * @property {Daily} daily
 */

/** @type {{value: WritingMode, label: string}[]} */
export const WRITING_MODES = [
  { value: "novel", label: "长篇连载小说" },
  { value: "screenplay", label: "电影/剧集剧本" },
  { value: "short_drama", label: "90秒竖屏短剧" },
];

export const DEFAULT_SETTINGS = Object.freeze({ dailyTarget: 3000, fontSize: 18 });
export const TRASH_KEPT = 20;

/** @returns {string} */
export function newId(prefix = "") {
  const bytes = new Uint8Array(8);
  if (globalThis.crypto?.getRandomValues) globalThis.crypto.getRandomValues(bytes);
  else for (let i = 0; i < bytes.length; i++) bytes[i] = Math.floor(Math.random() * 256);
  let s = "";
  for (const b of bytes) s += b.toString(36).padStart(2, "0");
  return prefix + s.slice(0, 12);
}

/** @param {Date} [now] */
export function isoNow(now = new Date()) {
  return now.toISOString().replace(/\.\d{3}Z$/, "Z");
}

/** @param {Date} [now] */
export function localDay(now = new Date()) {
  const p = (/** @type {number} */ n) => String(n).padStart(2, "0");
  return `${now.getFullYear()}-${p(now.getMonth() + 1)}-${p(now.getDate())}`;
}

/** @param {string} [title] @returns {Chapter} */
export function newChapter(title = "新章节") {
  return { id: newId("c"), title, text: "" };
}

/**
 * @param {{title?: string, mode?: WritingMode, intent?: string, focus?: string, lie?: string, truth?: string}} fields
 * @returns {Work}
 */
export function newWork(fields) {
  return {
    id: newId("w"),
    title: fields.title || "未命名作品",
    mode: fields.mode || "novel",
    intent: fields.intent || "",
    focus: fields.focus || "",
    arc: { lie: fields.lie || "", truth: fields.truth || "" },
    chapters: [newChapter("第一章")],
    trash: [],
    createdAt: isoNow(),
  };
}

/** @returns {Workspace} */
export function emptyWorkspace() {
  return {
    schema: SCHEMA_VERSION,
    app: EDITOR_NAME,
    works: [],
    currentWorkId: "",
    currentChapterId: "",
    settings: { ...DEFAULT_SETTINGS },
    daily: { date: "", baseline: 0 },
  };
}
