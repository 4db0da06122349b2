// The story's codex: characters, props and foreshadowing threads of a work, kept on the
// work as `entities`. Read leniently (a stored entity of the wrong shape is shown as far as
// it can be and stays stored as it was until the author changes it); changed only through
// these functions, which return new workspace values.

import { newId } from "../model/schema.js";

/** @typedef {import("../model/schema.js").Workspace} Workspace */
/** @typedef {import("../model/schema.js").Work} Work */

/**
 * @typedef {object} SnapshotField
 * @property {string} key
 * @property {string} label
 * @property {string} val
 * @property {boolean} locked   set by the author: the settler never changes it
 */

/**
 * @typedef {object} Entity
 * @property {string} id
 * @property {string} name
 * @property {string[]} aliases
 * @property {string} type             角色, 道具, 伏笔 or the author's own word
 * @property {string} foreshadowStatus "none", 埋设, 推进, 回收 …
 * @property {SnapshotField[]} snapshot
 * @property {string} voiceprint
 * @property {string} secret
 */

export const ENTITY_TYPES = ["角色", "道具", "伏笔", "地点"];

/** @param {unknown} v */
const text = (v) => (typeof v === "string" ? v : typeof v === "number" ? String(v) : "");

/** @param {unknown} raw @returns {SnapshotField | null} */
function readField(raw) {
  if (!raw || typeof raw !== "object") return null;
  const f = /** @type {Record<string, unknown>} */ (raw);
  const key = text(f.key);
  const label = text(f.label) || key;
  if (!key && !label) return null;
  return { key: key || label, label, val: text(f.val), locked: f.locked === true };
}

/** @param {unknown} raw @returns {Entity | null} */
export function readEntity(raw) {
  if (!raw || typeof raw !== "object") return null;
  const e = /** @type {Record<string, unknown>} */ (raw);
  const name = text(e.name).trim();
  if (!name) return null;
  return {
    ...e,
    id: text(e.id) || `e-${name}`,
    name,
    aliases: Array.isArray(e.aliases) ? e.aliases.map(text).filter((a) => a) : [],
    type: text(e.type) || "角色",
    foreshadowStatus: text(e.foreshadowStatus) || "none",
    snapshot: Array.isArray(e.snapshot) ? e.snapshot.map(readField).filter((f) => f !== null) : [],
    voiceprint: text(e.voiceprint),
    secret: text(e.secret),
  };
}

/** @param {Work | null | undefined} work @returns {Entity[]} */
export function entitiesOf(work) {
  const list = /** @type {Record<string, unknown> | null | undefined} */ (work)?.entities;
  if (!Array.isArray(list)) return [];
  return list.map(readEntity).filter((e) => e !== null);
}

/**
 * @param {Workspace} doc @param {string} workId @param {(list: Entity[]) => Entity[]} change
 * @returns {Workspace}
 */
export function changeEntities(doc, workId, change) {
  const i = doc.works.findIndex((w) => w.id === workId);
  if (i < 0) return doc;
  const works = doc.works.slice();
  works[i] = /** @type {Work} */ ({ ...works[i], entities: change(entitiesOf(works[i])) });
  return { ...doc, works };
}

/** @param {Partial<Entity> & {name: string}} fields @returns {Entity} */
export function newEntity(fields) {
  return {
    id: newId("e"),
    aliases: [],
    type: "角色",
    foreshadowStatus: "none",
    snapshot: [],
    voiceprint: "",
    secret: "",
    ...fields,
    name: fields.name.trim(),
  };
}

/** Adds an entity, unless one of that name is there already. @param {Workspace} doc @param {string} workId @param {Partial<Entity> & {name: string}} fields */
export function addEntity(doc, workId, fields) {
  if (!fields.name.trim()) return doc;
  const work = doc.works.find((w) => w.id === workId);
  if (entitiesOf(work).some((e) => e.name === fields.name.trim())) return doc;
  return changeEntities(doc, workId, (list) => [...list, newEntity(fields)]);
}

/** @param {Workspace} doc @param {string} workId @param {string} id @param {Partial<Entity>} fields */
export function editEntity(doc, workId, id, fields) {
  return changeEntities(doc, workId, (list) => list.map((e) => (e.id === id ? { ...e, ...fields } : e)));
}

/** @param {Workspace} doc @param {string} workId @param {string} id */
export function removeEntity(doc, workId, id) {
  return changeEntities(doc, workId, (list) => list.filter((e) => e.id !== id));
}

/** An entity by name or alias. @param {Entity[]} list @param {string} name */
export function findEntity(list, name) {
  const n = name.trim();
  return list.find((e) => e.name === n) ?? list.find((e) => e.aliases.includes(n)) ?? null;
}
