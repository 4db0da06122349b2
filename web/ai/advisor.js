// The advisor's conversation, one per work, kept on the work as `advisor` (oldest first)
// and sent whole with every message. In persona mode the model speaks as one entity,
// given its snapshot, voiceprint and secret.

import { entitiesOf } from "./entities.js";

/** @typedef {import("../model/schema.js").Workspace} Workspace */
/** @typedef {import("../model/schema.js").Work} Work */
/** @typedef {import("../model/schema.js").Chapter} Chapter */
/** @typedef {import("./entities.js").Entity} Entity */

/** @typedef {{role: "user" | "advisor", text: string, speaker: string}} AdvisorMessage */

/** @param {Work | null | undefined} work @returns {AdvisorMessage[]} */
export function advisorHistory(work) {
  const raw = /** @type {Record<string, unknown> | null | undefined} */ (work)?.advisor;
  if (!Array.isArray(raw)) return [];
  return raw
    .filter((m) => m && typeof m === "object" && typeof m.text === "string")
    .map((m) => ({ role: m.role === "user" ? "user" : "advisor", text: m.text, speaker: typeof m.speaker === "string" ? m.speaker : "" }));
}

/** @param {Entity} e */
export function personaOf(e) {
  return {
    name: e.name,
    snapshotSummary: e.snapshot.map((f) => `${f.label}：${f.val}`).join("；"),
    voiceprint: e.voiceprint,
    secret: e.secret,
  };
}

/**
 * @param {Work} work @param {Chapter | null} chapter @param {AdvisorMessage[]} messages @param {Entity | null} persona
 */
export function advisorRequest(work, chapter, messages, persona) {
  return {
    messages: messages.map((m) => ({ role: m.role === "user" ? "user" : "assistant", text: m.text })),
    projectTitle: work.title,
    authorIntent: work.intent,
    nodeTitle: chapter?.title ?? "",
    nodeContent: chapter?.text ?? "",
    ...(persona ? { persona: personaOf(persona) } : {}),
  };
}

/** @param {Workspace} doc @param {string} workId @param {AdvisorMessage[]} added */
export function addMessages(doc, workId, added) {
  const i = doc.works.findIndex((w) => w.id === workId);
  if (i < 0) return doc;
  const works = doc.works.slice();
  works[i] = /** @type {Work} */ ({ ...works[i], advisor: [...advisorHistory(works[i]), ...added] });
  return { ...doc, works };
}

/** Entities that can be played: the characters (any entity when none is typed so). @param {Work | null | undefined} work */
export function playable(work) {
  return entitiesOf(work);
}
