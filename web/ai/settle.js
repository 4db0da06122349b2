// The settler: what is sent about the chapter and the codex, the answer as a list of
// changes the author accepts one by one, and applying the accepted ones. An attribute the
// author locked is never changed, whatever the model says; the chapter keeps its summary.

import { changeEntities, entitiesOf, findEntity, newEntity } from "./entities.js";
import { str } from "./answers.js";

/** @typedef {import("../model/schema.js").Workspace} Workspace */
/** @typedef {import("../model/schema.js").Work} Work */
/** @typedef {import("../model/schema.js").Chapter} Chapter */
/** @typedef {import("./entities.js").Entity} Entity */

/**
 * One change the settler proposes.
 * @typedef {object} SettleItem
 * @property {string} id
 * @property {"field" | "attribute" | "entity" | "summary"} kind
 * @property {string} entityName
 * @property {string} [entityType]
 * @property {string} [key]        field: the snapshot key; attribute: foreshadowStatus, voiceprint or secret
 * @property {string} [label]
 * @property {string} [old]
 * @property {string} next
 * @property {string} [reason]
 * @property {boolean} locked      the author locked this attribute: shown, never applied
 * @property {{key: string, label: string, val: string}[]} [fields]   a new entity's attributes
 */

export const ATTRIBUTE_LABELS = { foreshadowStatus: "伏笔状态", voiceprint: "声纹", secret: "秘密" };

/** @param {Work} work @param {Chapter} chapter */
export function settleRequest(work, chapter) {
  return {
    projectTitle: work.title,
    mode: work.mode,
    nodeTitle: chapter.title,
    nodeContent: chapter.text,
    existingEntities: entitiesOf(work).map((e) => ({
      name: e.name,
      aliases: e.aliases,
      entityType: e.type,
      foreshadowStatus: e.foreshadowStatus,
      currentSnapshot: e.snapshot.map((f) => ({ key: f.key, label: f.label, val: f.val, locked: f.locked })),
    })),
  };
}

/**
 * @param {unknown} answer @param {Entity[]} entities
 * @returns {SettleItem[]}
 */
export function settleItems(answer, entities) {
  const a = answer && typeof answer === "object" ? /** @type {Record<string, unknown>} */ (answer) : {};
  /** @type {SettleItem[]} */
  const items = [];
  let n = 0;
  const id = () => `s${n++}`;
  const updates = Array.isArray(a.updates) ? a.updates : [];
  for (const raw of updates) {
    if (!raw || typeof raw !== "object") continue;
    const u = /** @type {Record<string, unknown>} */ (raw);
    const name = str(u.entityName);
    if (!name) continue;
    const changes = (Array.isArray(u.changes) ? u.changes : [])
      .filter((c) => c && typeof c === "object")
      .map((c) => ({ key: str(c.key) || str(c.label), label: str(c.label) || str(c.key), next: str(c.nextVal), reason: str(c.reason) }))
      .filter((c) => c.key && c.next);
    const entity = findEntity(entities, name);
    if (!entity) {
      items.push({
        id: id(), kind: "entity", entityName: name, entityType: str(u.entityType) || "角色", next: name, locked: false,
        fields: changes.map((c) => ({ key: c.key, label: c.label, val: c.next })),
        reason: [str(u.referenceExcerpt), str(u.voiceprint) && `声纹：${str(u.voiceprint)}`, str(u.secret) && `秘密：${str(u.secret)}`].filter((x) => x).join("；"),
      });
      continue;
    }
    for (const c of changes) {
      const field = entity.snapshot.find((f) => f.key === c.key);
      if (field && field.val === c.next) continue;
      items.push({ id: id(), kind: "field", entityName: entity.name, key: c.key, label: field?.label || c.label, old: field?.val ?? "", next: c.next, reason: c.reason, locked: field?.locked === true });
    }
    for (const key of /** @type {const} */ (["foreshadowStatus", "voiceprint", "secret"])) {
      const next = str(u[key]);
      if (next && next !== entity[key] && !(key === "foreshadowStatus" && next === "none")) {
        items.push({ id: id(), kind: "attribute", entityName: entity.name, key, label: ATTRIBUTE_LABELS[key], old: entity[key], next, locked: false });
      }
    }
  }
  const summary = str(a.rollingSummary);
  if (summary) items.push({ id: id(), kind: "summary", entityName: "", label: "本章摘要", next: summary, locked: false });
  return items;
}

/**
 * Applies the accepted items. Locked attributes stay as they are even if asked.
 * @param {Workspace} doc @param {string} workId @param {string} chapterId @param {SettleItem[]} accepted
 */
export function applySettlement(doc, workId, chapterId, accepted) {
  let next = changeEntities(doc, workId, (list) => {
    let out = list;
    for (const item of accepted) {
      if (item.kind === "entity" && !findEntity(out, item.entityName)) {
        out = [...out, newEntity({ name: item.entityName, type: item.entityType ?? "角色", snapshot: (item.fields ?? []).map((f) => ({ ...f, locked: false })) })];
      }
    }
    return out.map((e) => {
      let entity = e;
      for (const item of accepted) {
        if (item.entityName !== e.name || !item.key) continue;
        if (item.kind === "field") {
          const i = entity.snapshot.findIndex((f) => f.key === item.key);
          if (i >= 0 && entity.snapshot[i].locked) continue;
          const snapshot = entity.snapshot.slice();
          if (i >= 0) snapshot[i] = { ...snapshot[i], val: item.next };
          else snapshot.push({ key: item.key, label: item.label ?? item.key, val: item.next, locked: false });
          entity = { ...entity, snapshot };
        } else if (item.kind === "attribute") {
          entity = { ...entity, [item.key]: item.next };
        }
      }
      return entity;
    });
  });
  const summary = accepted.find((i) => i.kind === "summary");
  if (summary) {
    const wi = next.works.findIndex((w) => w.id === workId);
    const work = next.works[wi];
    const ci = work.chapters.findIndex((c) => c.id === chapterId);
    if (ci >= 0) {
      const chapters = work.chapters.slice();
      chapters[ci] = /** @type {Chapter} */ ({ ...chapters[ci], summary: summary.next });
      const works = next.works.slice();
      works[wi] = { ...work, chapters };
      next = { ...next, works };
    }
  }
  return next;
}
