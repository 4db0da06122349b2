// Fountain export time of a 1,000,000-character script of 200 chapters, median of 10,
// against the Markdown export of the same work (a text pass of the same size, made the
// same way in the page). Target: under 1 s.
//
// Usage: node bench/fountain_bench.mjs

import { workMarkdown } from "../web/model/export.js";
import { workFountain } from "../web/model/fountain.js";

const RUNS = 10;
const scene = "内景 咖啡馆 日\n\n△林夏推门进来，看见陈默坐在角落。\n\n林夏\n（低声）\n你来了。\n\n陈默：嗯。<旁白> & 注释😀\n\n";
const chapters = [];
for (let i = 0; i < 200; i++) {
  let text = "";
  while ([...text].length < 5000) text += scene;
  chapters.push({ id: `c${i}`, title: `第${i + 1}集`, text: [...text].slice(0, 5000).join("") });
}
const work = { id: "w", title: "一百万字", mode: "short_drama", intent: "", focus: "", arc: { lie: "", truth: "" }, chapters, trash: [], createdAt: "" };

/** @param {() => unknown} run */
function median(run) {
  const times = [];
  for (let i = 0; i < RUNS; i++) {
    const start = performance.now();
    run();
    times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  return (times[RUNS / 2 - 1] + times[RUNS / 2]) / 2;
}

const baseline = median(() => workMarkdown(work));
const fountain = median(() => workFountain(work, "作者"));
console.log(`work: ${chapters.reduce((n, c) => n + [...c.text].length, 0)} characters in ${chapters.length} chapters; median of ${RUNS}`);
console.log(`baseline: Markdown export  ${baseline.toFixed(1)} ms`);
console.log(`Fountain export           ${fountain.toFixed(1)} ms (${(fountain / baseline).toFixed(2)}x baseline)`);
