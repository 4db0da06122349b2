// The story's rhythm: each chapter's tension (0–100, set by the author) and emotion tags,
// the work's band thresholds, the forecast request and answer, and the chart's geometry.
// Stored as `tension`, `emotionTags` and `notes` on a chapter and `tensionBands` on a work.

import { chapterCount } from "../model/count.js";
import { newChapter } from "../model/schema.js";
import { str } from "./answers.js";
import { entitiesOf } from "./entities.js";

/** @typedef {import("../model/schema.js").Workspace} Workspace */
/** @typedef {import("../model/schema.js").Work} Work */
/** @typedef {import("../model/schema.js").Chapter} Chapter */

export const DEFAULT_TENSION = 50;
export const STRATEGIES = [
  { label: "经典起承转合", directive: "遵循经典波浪节奏与编剧起伏律，合理安排蓄力、升级与爆发。" },
  { label: "高压连爆", directive: "保持高压推进，每一节都要有升级或反转，低谷只作短暂喘息。" },
  { label: "慢热蓄力", directive: "先压低张力铺垫人物与伏笔，逐节蓄力，在第三节集中爆发。" },
];

/** @param {Work | null | undefined} work @returns {{lowMax: number, highMin: number}} */
export function bandsOf(work) {
  const b = /** @type {any} */ (work)?.tensionBands;
  const n = (/** @type {unknown} */ v, /** @type {number} */ d) => (typeof v === "number" && Number.isFinite(v) ? Math.round(v) : d);
  return { lowMax: n(b?.lowMax, 45), highMin: n(b?.highMin, 75) };
}

/** @param {number} score @param {{lowMax: number, highMin: number}} bands */
export function bandName(score, bands) {
  if (score <= bands.lowMax) return "低张力";
  if (score >= bands.highMin) return "高张力";
  return "中张力";
}

/** @param {Chapter} chapter @returns {number | null} */
export function tensionOf(chapter) {
  const t = /** @type {any} */ (chapter).tension;
  return typeof t === "number" && Number.isFinite(t) ? Math.max(0, Math.min(100, Math.round(t))) : null;
}

/** @param {Chapter} chapter @returns {string[]} */
export function emotionTagsOf(chapter) {
  const t = /** @type {any} */ (chapter).emotionTags;
  return Array.isArray(t) ? t.filter((x) => typeof x === "string" && x.trim()) : [];
}

/** @param {Chapter} chapter */
export function notesOf(chapter) {
  const n = /** @type {any} */ (chapter).notes;
  return typeof n === "string" ? n : "";
}

/** Chapters with text, in story order: what the forecast reads. @param {Work} work */
export function writtenChapters(work) {
  return work.chapters.filter((c) => c.text.trim() !== "");
}

/** @param {Work} work @param {{label: string, directive: string}} strategy */
export function forecastRequest(work, strategy) {
  const bands = bandsOf(work);
  const entities = entitiesOf(work);
  const open = entities.filter((e) => (e.type === "伏笔" || e.type === "道具" || e.foreshadowStatus !== "none") && !["回收", "已回收"].includes(e.foreshadowStatus));
  return {
    projectTitle: work.title,
    mode: work.mode,
    authorIntent: work.intent,
    currentFocus: work.focus,
    arcCompass: { theLie: work.arc.lie, theTruth: work.arc.truth },
    strategyLabel: strategy.label,
    strategyDirective: strategy.directive,
    thresholds: bands,
    existingChapters: writtenChapters(work).map((c, i) => {
      const score = tensionOf(c) ?? DEFAULT_TENSION;
      return {
        index: i,
        shortLabel: `第${i + 1}${work.mode === "novel" ? "章" : "集"}`,
        title: c.title,
        tensionScore: score,
        tensionBand: bandName(score, bands),
        wordCount: chapterCount(c),
        emotionTags: emotionTagsOf(c),
        beatSummary: typeof (/** @type {any} */ (c).summary) === "string" ? /** @type {any} */ (c).summary : "",
        presentCharacters: entities.filter((e) => e.type === "角色" && [e.name, ...e.aliases].some((n) => c.text.includes(n))).map((e) => e.name),
      };
    }),
    castNames: entities.filter((e) => e.type === "角色").map((e) => e.name),
    openForeshadowings: open.map((e) => e.name),
  };
}

/**
 * @typedef {object} ForecastChapter
 * @property {string} title
 * @property {number} tension
 * @property {number} low
 * @property {number} high
 * @property {string} role
 * @property {string} outline
 * @property {string} hook
 * @property {string[]} tags
 * @property {string[]} cast
 * @property {string} rationale
 */

/** @param {unknown} v */
const score = (v) => (typeof v === "number" && Number.isFinite(v) ? Math.max(0, Math.min(100, v)) : null);

/** The forecast as far as it can be read: chapters without a tension are left out. @param {unknown} answer @returns {{summary: string, chapters: ForecastChapter[]}} */
export function readForecast(answer) {
  const a = answer && typeof answer === "object" ? /** @type {Record<string, unknown>} */ (answer) : {};
  const list = Array.isArray(a.chapters) ? a.chapters : [];
  /** @type {ForecastChapter[]} */
  const chapters = [];
  for (const raw of list) {
    if (!raw || typeof raw !== "object") continue;
    const c = /** @type {Record<string, unknown>} */ (raw);
    const t = score(c.predictedTension);
    if (t === null) continue;
    const lo = score(c.confidenceLow) ?? t;
    const hi = score(c.confidenceHigh) ?? t;
    const texts = (/** @type {unknown} */ v) => (Array.isArray(v) ? v.map(str).filter((x) => x) : []);
    chapters.push({
      title: str(c.predictedTitle) || `预测第 ${chapters.length + 1} 节`,
      tension: t,
      low: Math.min(lo, hi, t),
      high: Math.max(lo, hi, t),
      role: str(c.narrativeRole),
      outline: str(c.beatOutline),
      hook: str(c.hookHint),
      tags: texts(c.emotionTags),
      cast: texts(c.spotlightCharacters),
      rationale: str(c.rationale),
    });
  }
  return { summary: str(a.arcSummary), chapters };
}

/**
 * Points of the chart: the written chapters, then the forecast continuing from the last.
 * @param {number[]} written @param {ForecastChapter[]} forecast
 * @param {{width: number, height: number, pad: number}} box
 */
export function chartGeometry(written, forecast, box) {
  const n = written.length + forecast.length;
  const step = n > 1 ? (box.width - 2 * box.pad) / (n - 1) : 0;
  const x = (/** @type {number} */ i) => box.pad + i * step;
  const y = (/** @type {number} */ v) => box.pad + ((100 - v) / 100) * (box.height - 2 * box.pad);
  const writtenPoints = written.map((v, i) => ({ x: x(i), y: y(v), value: v }));
  const forecastPoints = forecast.map((f, j) => ({ x: x(written.length + j), y: y(f.tension), value: f.tension, low: y(f.low), high: y(f.high) }));
  const link = writtenPoints.length ? [writtenPoints[writtenPoints.length - 1]] : [];
  const band = forecastPoints.length
    ? [...forecastPoints.map((p) => `${p.x},${p.high}`), ...forecastPoints.slice().reverse().map((p) => `${p.x},${p.low}`)].join(" ")
    : "";
  return {
    written: writtenPoints,
    forecast: forecastPoints,
    writtenPath: writtenPoints.map((p) => `${p.x},${p.y}`).join(" "),
    forecastPath: [...link, ...forecastPoints].map((p) => `${p.x},${p.y}`).join(" "),
    band,
    y,
  };
}

/** @param {Workspace} doc @param {string} workId @param {{lowMax: number, highMin: number}} bands */
export function setBands(doc, workId, bands) {
  const works = doc.works.map((w) => (w.id === workId ? /** @type {Work} */ ({ ...w, tensionBands: bands }) : w));
  return { ...doc, works };
}

/** A forecast chapter as a new last chapter, its outline, hook and reasoning as notes. @param {Workspace} doc @param {string} workId @param {ForecastChapter} f */
export function chapterFromForecast(doc, workId, f) {
  const chapter = {
    ...newChapter(f.title),
    notes: [f.outline && `节拍：${f.outline}`, f.hook && `钩子：${f.hook}`, f.rationale && `依据：${f.rationale}`].filter((x) => x).join("\n"),
    tension: Math.round(f.tension),
    emotionTags: f.tags,
  };
  const works = doc.works.map((w) => (w.id === workId ? { ...w, chapters: [...w.chapters, chapter] } : w));
  return { ...doc, works, currentWorkId: workId, currentChapterId: chapter.id };
}
