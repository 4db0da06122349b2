// 灵感碰撞: three tags collide into project proposals; a proposal becomes a new work with
// its title, its logline as the intent, the protagonist's lie and truth, and its beat
// cards as the first chapters' notes.

import { addWork } from "../model/edits.js";
import { newChapter } from "../model/schema.js";
import { str } from "./answers.js";

/** @typedef {import("../model/schema.js").Workspace} Workspace */
/** @typedef {import("../model/schema.js").WritingMode} WritingMode */

/**
 * @typedef {object} Proposal
 * @property {string} title
 * @property {string} logline
 * @property {string} conflictEngine
 * @property {string} goldenThree
 * @property {string} lie
 * @property {string} truth
 * @property {{title: string, summary: string, tension: string}[]} beats
 */

/** @param {unknown} answer @returns {Proposal[]} */
export function readProposals(answer) {
  const a = answer && typeof answer === "object" ? /** @type {Record<string, unknown>} */ (answer) : {};
  const list = Array.isArray(a.proposals) ? a.proposals : [];
  return list
    .filter((p) => p && typeof p === "object")
    .map((p) => ({
      title: str(p.title),
      logline: str(p.logline),
      conflictEngine: str(p.conflictEngine),
      goldenThree: Array.isArray(p.goldenThree) ? p.goldenThree.map(str).filter((x) => x).join("；") : str(p.goldenThree),
      lie: str(p.theLie),
      truth: str(p.theTruth),
      beats: (Array.isArray(p.beats) ? p.beats : [])
        .filter((b) => b && typeof b === "object")
        .map((b) => ({ title: str(b.title), summary: str(b.beatSummary), tension: str(b.tension) }))
        .filter((b) => b.title || b.summary),
    }))
    .filter((p) => p.title || p.logline);
}

/** @param {Workspace} doc @param {Proposal} p @param {WritingMode} mode */
export function workFromProposal(doc, p, mode) {
  const next = addWork(doc, { title: p.title, mode, intent: p.logline, lie: p.lie, truth: p.truth });
  const work = next.works[next.works.length - 1];
  if (p.beats.length === 0) return next;
  const unit = mode === "novel" ? "章" : "集";
  const chapters = p.beats.map((b, i) => ({
    ...newChapter(b.title || `第${i + 1}${unit}`),
    notes: [b.summary, b.tension && `张力：${b.tension}`].filter((x) => x).join("\n"),
  }));
  const works = next.works.slice(0, -1).concat({ ...work, chapters });
  return { ...next, works, currentChapterId: chapters[0].id };
}
