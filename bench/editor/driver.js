// The editor's benchmark, run inside the browser or the window under test: seeds the store
// with a large work, loads the editor in a frame of the same origin, measures load to
// ready-to-type, then measures every key the test driver types (real input events from
// outside: playwright in Chromium, xdotool in the window): input to the next frame, and
// tasks over 50 ms. Phases and results go to the reporter named by `report`, if any.

// Settings from the query, else from bench-config.json beside the page (the window opens
// the bare root URL).
const config = await fetch("bench-config.json").then((r) => (r.ok ? r.json() : {})).catch(() => ({}));
const params = new URLSearchParams({ ...config, ...Object.fromEntries(new URLSearchParams(location.search)) });
const report = params.get("report") ?? "";
const chapters = Number(params.get("chapters") ?? 200);
const perChapter = Number(params.get("chars") ?? 5000);
const bigChapter = Number(params.get("big") ?? 20000);
const keys = Number(params.get("keys") ?? 300);

/** @param {string} phase @param {object} [data] */
async function tell(phase, data = {}) {
  const payload = JSON.stringify({ phase, ...data });
  document.title = phase;
  if (report) await fetch(`${report}?${new URLSearchParams({ r: payload })}`, { mode: "no-cors" }).catch(() => {});
  // @ts-ignore
  window.benchPhase = { phase, ...data };
}

function prose(n, seed) {
  const words = "夜色如墨城南的钟声响了三下她推开门风里有雨的味道远处灯火明灭旧事涌上心头，。";
  let s = "";
  let x = seed;
  while (s.length < n) {
    x = (x * 1103515245 + 12345) & 0x7fffffff;
    s += words[x % words.length];
    if (x % 97 === 0) s += "\n";
  }
  return s.slice(0, n);
}

const doc = {
  schema: 1, app: "quorvel-editor", currentWorkId: "w", currentChapterId: "c-big",
  settings: { dailyTarget: 3000, fontSize: 18 }, daily: { date: "", baseline: 0 },
  works: [{
    id: "w", title: "基准作品", mode: "novel", intent: "", focus: "", arc: { lie: "", truth: "" }, trash: [], createdAt: "",
    chapters: [
      ...Array.from({ length: chapters }, (_, i) => ({ id: `c${i}`, title: `第${i + 1}章`, text: prose(perChapter, i + 1) })),
      { id: "c-big", title: "长章", text: prose(bigChapter, 7) },
    ],
  }],
};
const totalChars = chapters * perChapter + bigChapter;
const saved = await fetch("/api/workspace/save", { method: "POST", body: JSON.stringify({ workspace: doc }) });
if (!saved.ok) await tell("error", { why: `seed ${saved.status}` });

// The baseline is the same text area alone: what the engine costs without the editor.
const baseline = params.get("baseline") === "1";
const frame = /** @type {HTMLIFrameElement} */ (document.getElementById("app"));
const started = performance.now();
frame.src = baseline ? "/bare.html" : "/app/editor.html"; // a folder's index.html is not served by name
await new Promise((r) => frame.addEventListener("load", r, { once: true }));
const win = /** @type {any} */ (frame.contentWindow);
const fdoc = /** @type {Document} */ (frame.contentDocument);
if (baseline) /** @type {HTMLTextAreaElement} */ (fdoc.querySelector("#chapter-text")).value = doc.works[0].chapters.at(-1)?.text ?? "";
/** @returns {HTMLTextAreaElement | null} */
const area = () => fdoc.querySelector("#chapter-text");
for (;;) {
  const a = area();
  if (a && !a.readOnly && a.value.length === bigChapter && fdoc.querySelector("#loading")?.hidden) break;
  await new Promise((r) => setTimeout(r, 2));
}
const loadMs = performance.now() - started;

const longTasks = [];
try {
  new win.PerformanceObserver((list) => {
    for (const e of list.getEntries()) longTasks.push(Math.round(e.duration));
  }).observe({ type: "longtask", buffered: false });
} catch {
  // WebKit has no long-task entries: the gaps below stand for them.
}
// Gaps in a steady 10 ms timer: a task that held the main thread shows as a long gap.
const gaps = [];
let last = performance.now();
const ticker = setInterval(() => {
  const now = performance.now();
  if (now - last > 60) gaps.push(Math.round(now - last - 10));
  last = now;
}, 10);

const latencies = [];
fdoc.addEventListener("keydown", (e) => {
  const t = e.timeStamp;
  win.requestAnimationFrame(() => win.setTimeout(() => latencies.push(win.performance.now() - t), 0));
}, true);
const a = /** @type {HTMLTextAreaElement} */ (area());
a.focus();
a.setSelectionRange(a.value.length / 2, a.value.length / 2);
await tell("ready", { loadMs: Math.round(loadMs), totalChars });
while (latencies.length < keys) await new Promise((r) => setTimeout(r, 50));
// The autosave after the last key, inside the window of observation.
await new Promise((r) => setTimeout(r, 2500));
clearInterval(ticker);
const sorted = latencies.slice().sort((x, y) => x - y);
const q = (p) => Math.round(sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))] * 10) / 10;
await tell("done", {
  engine: baseline ? "bare text area" : "editor",
  loadMs: Math.round(loadMs), totalChars, keys: latencies.length,
  inputToFrameMs: { p50: q(0.5), p99: q(0.99), max: q(1) },
  longTasksOver50ms: longTasks, mainThreadGapsOver50ms: gaps,
  saveState: fdoc.querySelector("#save-state")?.textContent,
});
