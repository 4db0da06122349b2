// 节奏: the chapter's tension on a slider and its emotion tags, the work's band
// thresholds, and 节奏预测, drawn as the written chapters' curve with the three forecast
// chapters after it, their confidence bands shaded. A forecast point opens its outline,
// hook and reasoning, and can become a new chapter with those as its notes.

import { forecast } from "../client/ai.js";
import {
  DEFAULT_TENSION, STRATEGIES, bandsOf, chapterFromForecast, chartGeometry, emotionTagsOf, forecastRequest,
  notesOf, readForecast, setBands, tensionOf, writtenChapters,
} from "../ai/tension.js";
import { setChapterFields } from "../ai/chapter_fields.js";
import { modelReady, sendToSettings } from "./ai_gate.js";
import { el } from "./dom.js";

/** @typedef {import("./ai_aids.js").AIContext} AIContext */
/** @typedef {import("../ai/tension.js").ForecastChapter} ForecastChapter */

const SVG = "http://www.w3.org/2000/svg";
const BOX = { width: 300, height: 160, pad: 14 };

/** @param {string} tag @param {Record<string, string | number>} attrs */
function svg(tag, attrs) {
  const node = document.createElementNS(SVG, tag);
  for (const [k, v] of Object.entries(attrs)) node.setAttribute(k, String(v));
  return node;
}

/** @param {AIContext} ctx */
export function rhythmSection(ctx) {
  const slider = el("input", { type: "range", min: "0", max: "100", step: "1", "aria-label": "本章张力" });
  const sliderValue = el("output", { text: "" });
  const tags = el("input", { type: "text", "aria-label": "情绪标签", placeholder: "情绪标签，用、分隔", autocomplete: "off" });
  const notes = el("textarea", { "aria-label": "本章笔记", rows: 3, placeholder: "本章笔记" });
  const lowMax = el("input", { type: "number", min: "0", max: "100", "aria-label": "低张力上限" });
  const highMin = el("input", { type: "number", min: "0", max: "100", "aria-label": "高张力下限" });
  const strategy = el("select", { "aria-label": "节奏策略" }, ...STRATEGIES.map((s, i) => el("option", { value: String(i), text: s.label })));
  const run = el("button", { class: "primary", text: "节奏预测" });
  const status = el("p", { class: "ai-status", role: "status" });
  const alert = el("p", { class: "form-error", role: "alert" });
  const retry = el("button", { text: "重试", hidden: true });
  const chart = /** @type {SVGSVGElement} */ (svg("svg", { viewBox: `0 0 ${BOX.width} ${BOX.height}`, role: "img", "aria-label": "张力曲线", class: "tension-chart" }));
  const points = el("div", { class: "ai-row", role: "group", "aria-label": "预测章节" });
  const detail = el("div", { class: "ai-results", role: "region", "aria-label": "预测详情" });
  /** @type {{workId: string, summary: string, chapters: ForecastChapter[]} | null} */
  let last = null;

  const where = () => ctx.where();
  const setField = (/** @type {Record<string, unknown>} */ fields) => {
    const w = where();
    if (w) ctx.apply(setChapterFields(ctx.doc(), w.work.id, w.chapter.id, fields));
  };
  slider.addEventListener("input", () => {
    sliderValue.textContent = slider.value;
    setField({ tension: Number(slider.value) });
  });
  tags.addEventListener("change", () => setField({ emotionTags: tags.value.split(/[、,，\s]+/).map((t) => t.trim()).filter((t) => t) }));
  notes.addEventListener("change", () => setField({ notes: notes.value }));
  const bandsChanged = () => {
    const w = where();
    const lo = Math.round(Number(lowMax.value));
    const hi = Math.round(Number(highMin.value));
    if (!w || !Number.isFinite(lo) || !Number.isFinite(hi) || lo < 0 || hi > 100 || lo >= hi) {
      alert.textContent = "低张力上限须小于高张力下限，且都在 0–100 之间。";
      return;
    }
    alert.textContent = "";
    ctx.apply(setBands(ctx.doc(), w.work.id, { lowMax: lo, highMin: hi }));
  };
  lowMax.addEventListener("change", bandsChanged);
  highMin.addEventListener("change", bandsChanged);

  const predict = async () => {
    const w = where();
    if (!w) return;
    if (writtenChapters(w.work).length === 0) {
      alert.textContent = "当前作品暂无已写章节，无法推演后续张力走势。";
      return;
    }
    if (!(await modelReady())) return;
    run.disabled = true;
    alert.textContent = "";
    retry.hidden = true;
    status.textContent = "正在推演后三章的张力走势…";
    const r = await forecast(forecastRequest(w.work, STRATEGIES[Number(strategy.value)] ?? STRATEGIES[0]));
    run.disabled = false;
    status.textContent = "";
    if (!r.ok) {
      if (await sendToSettings(r.status, r.error)) return;
      alert.textContent = r.error;
      retry.hidden = false;
      return;
    }
    const read = readForecast(r.data);
    last = { workId: w.work.id, ...read };
    status.textContent = read.chapters.length ? read.summary || "已推演后续章节" : "模型的答复里没有可画出的预测，可以重试。";
    detail.replaceChildren();
    draw();
  };
  run.addEventListener("click", () => void predict());
  retry.addEventListener("click", () => void predict());

  /** @param {ForecastChapter} f @param {number} n */
  const open = (f, n) => {
    const w = where();
    const card = el("article", { class: "ai-card" },
      el("h4", { text: `第 ${n} 章预测：${f.title}` }),
      el("p", { text: `张力 ${Math.round(f.tension)}（${Math.round(f.low)}–${Math.round(f.high)}）${f.role ? ` · ${f.role}` : ""}` }),
      ...[f.outline && `节拍：${f.outline}`, f.hook && `钩子：${f.hook}`, f.rationale && `依据：${f.rationale}`, f.tags.length ? `情绪：${f.tags.join("、")}` : ""]
        .filter((x) => x).map((t) => el("p", { text: t })));
    card.append(el("div", { class: "ai-card-actions" }, el("button", {
      text: "新建为章节",
      disabled: !w || w.work.id !== last?.workId,
      onclick: () => {
        const now = where();
        if (now && now.work.id === last?.workId) ctx.apply(chapterFromForecast(ctx.doc(), now.work.id, f));
      },
    })));
    detail.replaceChildren(card);
  };

  let drawnKey = "";
  const draw = () => {
    const w = where();
    const written = w ? writtenChapters(w.work).map((c) => tensionOf(c) ?? DEFAULT_TENSION) : [];
    const fc = last && w && last.workId === w.work.id ? last.chapters : [];
    const key = JSON.stringify([written, fc, w ? bandsOf(w.work) : null]);
    if (key === drawnKey) return;
    drawnKey = key;
    const g = chartGeometry(written, fc, BOX);
    const bands = bandsOf(w?.work);
    chart.replaceChildren(
      svg("line", { class: "grid", x1: BOX.pad, x2: BOX.width - BOX.pad, y1: g.y(bands.lowMax), y2: g.y(bands.lowMax) }),
      svg("line", { class: "grid", x1: BOX.pad, x2: BOX.width - BOX.pad, y1: g.y(bands.highMin), y2: g.y(bands.highMin) }));
    if (g.band) chart.append(svg("polygon", { class: "band", points: g.band }));
    if (g.writtenPath) chart.append(svg("polyline", { class: "written", points: g.writtenPath }));
    if (fc.length) chart.append(svg("polyline", { class: "forecast", points: g.forecastPath }));
    for (const p of g.written) chart.append(svg("circle", { class: "written-point", cx: p.x, cy: p.y, r: 2.5 }));
    const first = written.length + 1;
    g.forecast.forEach((p, j) => {
      const dot = svg("circle", { class: "point forecast-point", cx: p.x, cy: p.y, r: 5 });
      dot.addEventListener("click", () => open(fc[j], first + j));
      chart.append(dot);
    });
    points.replaceChildren(...fc.map((f, j) => el("button", { text: `第 ${first + j} 章预测：${f.title}`, onclick: () => open(f, first + j) })));
  };

  return {
    section: el("section", { class: "ai-section", "aria-label": "节奏" },
      el("label", { class: "ai-row" }, el("span", { text: "本章张力" }), slider, sliderValue),
      tags, notes,
      el("div", { class: "ai-row" }, el("span", { text: "张力带" }), lowMax, highMin),
      el("div", { class: "ai-row" }, strategy, run, retry),
      status, alert, chart, points, detail),
    render() {
      const w = where();
      if (!w) return;
      const t = tensionOf(w.chapter);
      const value = String(t ?? DEFAULT_TENSION);
      if (document.activeElement !== slider && slider.value !== value) slider.value = value;
      sliderValue.textContent = t === null ? "未设" : String(t);
      const tagText = emotionTagsOf(w.chapter).join("、");
      if (document.activeElement !== tags && tags.value !== tagText) tags.value = tagText;
      const n = notesOf(w.chapter);
      if (document.activeElement !== notes && notes.value !== n) notes.value = n;
      const bands = bandsOf(w.work);
      if (document.activeElement !== lowMax) lowMax.value = String(bands.lowMax);
      if (document.activeElement !== highMin) highMin.value = String(bands.highMin);
      draw();
    },
  };
}
