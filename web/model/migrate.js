// Reading a stored workspace, whatever wrote it. What can be read is read; every member
// this editor does not know stays on its object, and an object stays exactly as it was
// stored until the author changes it. A member of a known name but the wrong type is kept
// under `unreadable` of its object, so it is not lost when the object is written again.

import { serializeAs } from "./serialize.js";
import { DEFAULT_SETTINGS, EDITOR_NAME, SCHEMA_VERSION, newId } from "./schema.js";

/** @typedef {import("./schema.js").Workspace} Workspace */
/** @typedef {import("./schema.js").Work} Work */
/** @typedef {import("./schema.js").Chapter} Chapter */

/**
 * @typedef {object} ReadResult
 * @property {Workspace} doc
 * @property {string[]} notices   what the author should know, in Chinese
 * @property {boolean} readOnly   written by a newer editor: shown, never saved
 */

const MODES = ["novel", "screenplay", "short_drama"];

/** @param {unknown} v @returns {v is Record<string, unknown>} */
function isObject(v) {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

class Reader {
  constructor() {
    /** @type {Set<string>} */
    this.problems = new Set();
  }

  /**
   * The member `name` of `raw` when it has the type `check` accepts; otherwise `fallback`,
   * with the stored value moved aside into `unreadable`.
   * @template T
   * @param {Record<string, unknown>} raw
   * @param {Record<string, unknown>} out
   * @param {string} name
   * @param {(v: unknown) => boolean} check
   * @param {T} fallback
   * @returns {T}
   */
  field(raw, out, name, check, fallback) {
    if (!(name in raw) || raw[name] === null || raw[name] === undefined) return fallback;
    if (check(raw[name])) return /** @type {T} */ (raw[name]);
    const aside = isObject(out.unreadable) ? { ...out.unreadable } : {};
    aside[name] = raw[name];
    out.unreadable = aside;
    this.problems.add(name);
    return fallback;
  }

  /** @param {unknown} raw @param {number} index @returns {Chapter} */
  chapter(raw, index) {
    if (typeof raw === "string") {
      this.problems.add("chapter");
      return { id: newId("c"), title: `第${index + 1}章`, text: raw };
    }
    if (!isObject(raw)) {
      this.problems.add("chapter");
      return { id: newId("c"), title: `第${index + 1}章`, text: "", unreadable: { chapter: raw } };
    }
    /** @type {Record<string, unknown>} */
    const out = { ...raw };
    out.id = this.field(raw, out, "id", (v) => typeof v === "string" && v !== "", newId("c"));
    out.title = this.field(raw, out, "title", (v) => typeof v === "string", `第${index + 1}章`);
    out.text = this.field(raw, out, "text", (v) => typeof v === "string", "");
    const chapter = /** @type {Chapter} */ (/** @type {unknown} */ (out));
    if (out.id === raw.id && out.title === raw.title && out.text === raw.text) serializeAs(chapter, raw);
    return chapter;
  }

  /** @param {unknown} raw @param {number} index @returns {Work | null} */
  work(raw, index) {
    if (!isObject(raw)) {
      this.problems.add("work");
      return null;
    }
    /** @type {Record<string, unknown>} */
    const out = { ...raw };
    const str = (/** @type {unknown} */ v) => typeof v === "string";
    out.id = this.field(raw, out, "id", (v) => typeof v === "string" && v !== "", newId("w"));
    out.title = this.field(raw, out, "title", str, `作品 ${index + 1}`);
    out.mode = this.field(raw, out, "mode", (v) => typeof v === "string" && MODES.includes(v), "novel");
    out.intent = this.field(raw, out, "intent", str, "");
    out.focus = this.field(raw, out, "focus", str, "");
    const arc = this.field(raw, out, "arc", isObject, /** @type {Record<string, unknown>} */ ({}));
    out.arc = {
      ...arc,
      lie: typeof arc.lie === "string" ? arc.lie : "",
      truth: typeof arc.truth === "string" ? arc.truth : "",
    };
    const chapters = this.field(raw, out, "chapters", Array.isArray, /** @type {unknown[]} */ ([]));
    out.chapters = chapters.map((c, i) => this.chapter(c, i));
    const seen = new Set();
    for (const c of /** @type {Chapter[]} */ (out.chapters)) {
      if (seen.has(c.id)) c.id = newId("c"); // a copied chapter: ids must tell chapters apart
      seen.add(c.id);
    }
    const trash = this.field(raw, out, "trash", Array.isArray, /** @type {unknown[]} */ ([]));
    out.trash = trash
      .filter((t) => isObject(t) && isObject(t.chapter) && typeof t.index === "number")
      .map((t) => {
        const entry = /** @type {Record<string, unknown>} */ (t);
        return { ...entry, chapter: this.chapter(entry.chapter, 0) };
      });
    out.createdAt = typeof raw.createdAt === "string" ? raw.createdAt : "";
    return /** @type {Work} */ (/** @type {unknown} */ (out));
  }
}

/**
 * The editor's document from what the store gave back.
 * @param {unknown} raw   the parsed `workspace` member of the store's answer
 * @returns {ReadResult}
 */
export function readWorkspace(raw) {
  /** @type {string[]} */
  const notices = [];
  const reader = new Reader();
  if (!isObject(raw)) raw = {};
  const source = /** @type {Record<string, unknown>} */ (raw);
  const schema = typeof source.schema === "number" ? source.schema : 0;
  const ours = source.app === EDITOR_NAME;
  if (!ours) {
    notices.push("存储中的工作区不是本编辑器保存的，已打开其中能读取的部分；在你修改之前不会覆盖它，修改后也会保留其中本编辑器不认识的内容。");
  }
  const readOnly = schema > SCHEMA_VERSION;
  if (readOnly) {
    notices.push("这个工作区由更新版本的澄篇保存，已以只读方式打开，以免覆盖新版本的内容。请更新澄篇后再编辑。");
  }

  /** @type {Record<string, unknown>} */
  const out = { ...source };
  const works = reader.field(source, out, "works", Array.isArray, /** @type {unknown[]} */ ([]));
  out.works = works.map((w, i) => reader.work(w, i)).filter((w) => w !== null);
  const seen = new Set();
  for (const w of /** @type {Work[]} */ (out.works)) {
    if (seen.has(w.id)) w.id = newId("w");
    seen.add(w.id);
  }
  const settings = isObject(source.settings) ? source.settings : {};
  out.settings = {
    ...settings,
    dailyTarget: positive(settings.dailyTarget, DEFAULT_SETTINGS.dailyTarget),
    fontSize: positive(settings.fontSize, DEFAULT_SETTINGS.fontSize),
  };
  const daily = isObject(source.daily) ? source.daily : {};
  out.daily = {
    date: typeof daily.date === "string" ? daily.date : "",
    baseline: typeof daily.baseline === "number" ? daily.baseline : 0,
  };
  out.currentWorkId = typeof source.currentWorkId === "string" ? source.currentWorkId : "";
  out.currentChapterId = typeof source.currentChapterId === "string" ? source.currentChapterId : "";
  if (!readOnly) {
    out.schema = SCHEMA_VERSION;
    out.app = EDITOR_NAME;
  }
  if (ours && reader.problems.size > 0) {
    notices.push("工作区中有部分内容无法读取，已打开能读取的部分；无法读取的内容会原样保留。");
  }
  const doc = /** @type {Workspace} */ (/** @type {unknown} */ (out));
  // Untouched, the document is written back as it was read.
  serializeAs(doc, source);
  return { doc, notices, readOnly };
}

/** @param {unknown} v @param {number} fallback */
function positive(v, fallback) {
  return typeof v === "number" && Number.isFinite(v) && v > 0 ? v : fallback;
}
