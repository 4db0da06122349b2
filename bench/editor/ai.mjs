// The AI aids in Debian's Chromium against the real program and fake services on loopback:
//  - streamed continuation after a chapter of 20,000 characters (BEFORE_CHARS): 2,000 pieces from the fake provider, 4 ms apart; for each piece,
//    the time from the fake writing it to the editor having it in the page (the DOM), and to
//    the frame that shows it painted (the first task after the next animation frame);
//    p50 / p99 / max in ms. Both clocks are the system's (performance.timeOrigin).
//    Baseline, same run: the same stream from the same program read by a bare page script
//    that appends each piece to a plain block (no editor), measured the same way.
//  - read-aloud: 12 paragraphs, the fake speech service answering a 0.3 s tone each; the
//    silence between one paragraph's end and the next one playing, p50 / max in ms.
// Prints one JSON line per measure. The host's own share of the first figure is what
// build/bench/continuation_relay_bench reports (run.sh prints it beside).
//   node bench/editor/ai.mjs BUILD_DIR

import { chromium } from "playwright-core";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { FakeProvider, FakeSpeech } from "../../tests/browser/ai_fakes.mjs";
import { Host } from "../../tests/browser/editor_host.mjs";

const build = path.resolve(process.argv[2] ?? "build");
process.env.QUORVEL = path.join(build, "quorvel");
const PIECES = 2000;
const GAP_MS = 4;
const PARAGRAPHS = 12;

const pct = (xs, p) => {
  const s = xs.slice().sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))];
};
const round = (x) => Math.round(x * 100) / 100;

const work = fs.mkdtempSync(path.join(os.tmpdir(), "ai-bench-"));
const provider = await new FakeProvider().start();
const speech = await new FakeSpeech({ seconds: 0.3 }).start();
const host = new Host({ dataDir: path.join(work, "data"), env: { LLM_BASE_URL: provider.url, MOSS_BASE_URL: speech.url } });
await host.start();
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
  args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking", "--autoplay-policy=no-user-gesture-required"],
});
try {
  const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  await page.goto(host.url);
  await page.getByRole("button", { name: "新建作品" }).first().click();
  await page.getByRole("dialog", { name: "新建作品" }).getByRole("textbox", { name: "作品名称" }).fill("基准");
  await page.getByRole("dialog", { name: "新建作品" }).getByRole("button", { name: "创建" }).click();
  const area = page.getByRole("textbox", { name: "正文" });
  // The chapter so far: 20,000 characters in paragraphs of 150, the caret at its end.
  await area.fill(`${"夜色如墨。".repeat(30)}\n`.repeat(Math.round(Number(process.env.BEFORE_CHARS ?? 20000) / 150)));

  // Continuation: every piece is two characters, so the text's length names the piece.
  const written = [];
  provider.onToken = (i, t) => (written[i] = t);
  provider.reply({ tokens: Array.from({ length: PIECES }, (_, i) => (i % 2 ? "风起" : "雨落")), gapMs: GAP_MS });
  await page.evaluate(() => {
    const w = /** @type {any} */ (window);
    w.benchDom = [];
    w.benchPaint = [];
    const channel = new MessageChannel();
    /** @type {number[]} */
    let waiting = [];
    channel.port1.onmessage = () => {
      const now = performance.timeOrigin + performance.now();
      for (const n of waiting) w.benchPaint[n] ??= now;
      waiting = [];
    };
    let frame = 0;
    const observer = new MutationObserver(() => {
      const region = document.querySelector('[aria-label="续写结果"]');
      const n = (region?.textContent?.length ?? 0) / 2;
      const now = performance.timeOrigin + performance.now();
      for (let i = w.benchDom.length; i < n; i++) {
        w.benchDom[i] = now;
        waiting.push(i);
      }
      if (!frame) frame = requestAnimationFrame(() => {
        frame = 0;
        channel.port2.postMessage(0);
      });
    });
    observer.observe(document.querySelector(".editor") ?? document.body, { subtree: true, characterData: true, childList: true });
  });
  await page.getByRole("button", { name: "续写" }).click();
  await page.getByRole("button", { name: "采用" }).waitFor({ timeout: 120000 });
  await page.waitForTimeout(200);
  const { dom, paint } = await page.evaluate(() => ({ dom: /** @type {any} */ (window).benchDom, paint: /** @type {any} */ (window).benchPaint }));
  const toDom = [];
  const toPaint = [];
  for (let i = 0; i < PIECES; i++) {
    if (written[i] === undefined || dom[i] === undefined || paint[i] === undefined) continue;
    toDom.push(dom[i] - written[i]);
    toPaint.push(paint[i] - written[i]);
  }
  console.log(JSON.stringify({
    measure: "continuation token → paint (ms)", pieces: toPaint.length, gapMs: GAP_MS,
    toPage: { p50: round(pct(toDom, 50)), p99: round(pct(toDom, 99)), max: round(Math.max(...toDom)) },
    toPaint: { p50: round(pct(toPaint, 50)), p99: round(pct(toPaint, 99)), max: round(Math.max(...toPaint)) },
  }));
  await page.getByRole("button", { name: "放弃" }).click();

  // Baseline: the bare reader.
  written.length = 0;
  provider.reply({ tokens: Array.from({ length: PIECES }, (_, i) => (i % 2 ? "风起" : "雨落")), gapMs: GAP_MS });
  const bare = await page.evaluate(async () => {
    const box = document.createElement("div");
    box.style.cssText = "position:fixed;inset:100px;white-space:pre-wrap;background:#fff;z-index:99;overflow:auto";
    const text = document.createTextNode("");
    box.append(text);
    document.body.append(box);
    /** @type {number[]} */ const dom = [];
    /** @type {number[]} */ const paint = [];
    /** @type {number[]} */ let waiting = [];
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      const now = performance.timeOrigin + performance.now();
      for (const n of waiting) paint[n] ??= now;
      waiting = [];
    };
    let frame = 0;
    const r = await fetch("/api/quorvel/action", { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ actionType: "inline_expand", content: "x" }) });
    const reader = /** @type {ReadableStream} */ (r.body).getReader();
    const decoder = new TextDecoder();
    let pending = "";
    for (;;) {
      const { value, done } = await reader.read();
      if (done) break;
      pending += decoder.decode(value, { stream: true });
      let at;
      while ((at = pending.indexOf("\n\n")) >= 0) {
        const event = JSON.parse(pending.slice(6, at));
        pending = pending.slice(at + 2);
        if (event.type !== "token") continue;
        text.appendData(event.text);
        const now = performance.timeOrigin + performance.now();
        dom.push(now);
        waiting.push(dom.length - 1);
        if (!frame) frame = requestAnimationFrame(() => {
          frame = 0;
          channel.port2.postMessage(0);
        });
      }
    }
    await new Promise((r) => setTimeout(r, 200));
    box.remove();
    return { dom, paint };
  });
  const bareDom = [];
  const barePaint = [];
  for (let i = 0; i < PIECES; i++) {
    if (written[i] === undefined || bare.dom[i] === undefined || bare.paint[i] === undefined) continue;
    bareDom.push(bare.dom[i] - written[i]);
    barePaint.push(bare.paint[i] - written[i]);
  }
  console.log(JSON.stringify({
    measure: "baseline: bare reader token → paint (ms)", pieces: barePaint.length,
    toPage: { p50: round(pct(bareDom, 50)), p99: round(pct(bareDom, 99)), max: round(Math.max(...bareDom)) },
    toPaint: { p50: round(pct(barePaint, 50)), p99: round(pct(barePaint, 99)), max: round(Math.max(...barePaint)) },
    editorOverBare: { p50: round(pct(toPaint, 50) / pct(barePaint, 50)), p99: round(pct(toPaint, 99) / pct(barePaint, 99)) },
  }));

  // Read-aloud.
  await area.fill(Array.from({ length: PARAGRAPHS }, (_, i) => `第${i + 1}段，风从城南吹来。`).join("\n"));
  await area.evaluate((a) => a.setSelectionRange(0, 0));
  await page.evaluate(() => {
    const w = /** @type {any} */ (window);
    w.benchAudio = [];
    for (const type of ["playing", "ended"]) {
      document.addEventListener(type, () => w.benchAudio.push({ type, t: performance.now() }), true);
    }
  });
  await page.getByRole("button", { name: "朗读" }).click();
  await page.getByRole("status", { name: "朗读状态" }).filter({ hasText: "朗读完毕" }).waitFor({ timeout: 60000 });
  const events = await page.evaluate(() => /** @type {any} */ (window).benchAudio);
  const gaps = [];
  for (let i = 0; i + 1 < events.length; i++) {
    if (events[i].type === "ended" && events[i + 1].type === "playing") gaps.push(events[i + 1].t - events[i].t);
  }
  console.log(JSON.stringify({
    measure: "read-aloud gap between paragraphs (ms)", paragraphs: PARAGRAPHS, gaps: gaps.length,
    p50: round(pct(gaps, 50)), max: round(Math.max(...gaps)),
  }));
} finally {
  await browser.close();
  await host.stop();
  provider.close();
  speech.close();
  fs.rmSync(work, { recursive: true, force: true });
}
