// The bodies the AI routes take, built from the open work and chapter. Pure: the editor's
// values in, plain JSON values out. What a member means is the host's business; here only
// which of the author's fields feeds it.

import { entitiesOf } from "./entities.js";

/** @typedef {import("../model/schema.js").Work} Work */
/** @typedef {import("../model/schema.js").Chapter} Chapter */

/** The members every story-aware route shares. @param {Work} work @param {Chapter | null} chapter */
export function storyContext(work, chapter) {
  return {
    projectTitle: work.title,
    mode: work.mode,
    authorIntent: work.intent,
    currentFocus: work.focus,
    nodeTitle: chapter?.title ?? "",
    povName: povOf(chapter),
    content: chapter?.text ?? "",
  };
}

/** @param {Chapter | null} chapter */
export function povOf(chapter) {
  const pov = /** @type {Record<string, unknown> | null} */ (chapter)?.pov;
  return typeof pov === "string" ? pov : "";
}

export const TONES = [
  { value: "", label: "默认" },
  { value: "restrained", label: "克制" },
  { value: "intense", label: "激烈" },
];
export const LENGTHS = [150, 280, 500, 800];

/**
 * @param {Work} work @param {Chapter} chapter
 * @param {{selectedText?: string, targetWords?: number, tone?: string, avoidText?: string, before?: string}} options
 *   `before`: the text up to the caret, which the continuation follows
 */
export function continuationRequest(work, chapter, options) {
  const context = storyContext(work, chapter);
  return {
    actionType: "inline_expand",
    ...context,
    content: options.before ?? context.content,
    selectedText: options.selectedText ?? "",
    targetWords: options.targetWords ?? 280,
    tone: options.tone ?? "",
    avoidText: options.avoidText ?? "",
  };
}

/**
 * One of the eight aids.
 * @param {string} actionType @param {Work} work @param {Chapter | null} chapter
 * @param {{selectedText?: string, query?: string}} options
 */
export function actionRequest(actionType, work, chapter, options) {
  return {
    actionType,
    ...storyContext(work, chapter),
    selectedText: options.selectedText ?? "",
    intentPrompt: options.query ?? "",
    existingNames: entitiesOf(work).map((e) => e.name).filter((n) => n !== ""),
    arcCompass: { theLie: work.arc.lie, theTruth: work.arc.truth },
  };
}
