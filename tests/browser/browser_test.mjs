// The program as a browser meets it: a page on a second loopback origin streams the
// continuation cross-origin and plays the read-aloud answer from a blob URL; a page on a
// foreign origin can neither read the workspace nor spend model credit; a client-side
// route gets the editor's index page. Exits 77 when Chromium cannot start.

import { chromium } from "playwright-core";
import assert from "node:assert/strict";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";

const api = process.env.QUOR_URL;
const state = process.env.STATE_DIR;
const providerCalls = () => {
  const file = path.join(state, "provider-calls");
  return fs.existsSync(file) ? fs.readFileSync(file, "utf8").split("\n").filter(Boolean).length : 0;
};
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

// The pages of the other origins: an empty page is all a fetch from that origin needs.
const pages = http.createServer((req, res) => {
  res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
  res.end("<!doctype html><meta charset=utf-8><title>other origin</title><body></body>");
});
await new Promise((done) => pages.listen(0, "127.0.0.1", done));
const pagesPort = pages.address().port;
const friendly = `http://localhost:${pagesPort}/client.html`;
const foreign = `http://evil.localhost:${pagesPort}/evil.html`;

let browser;
try {
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM,
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync",
      "--autoplay-policy=no-user-gesture-required"],
  });
} catch (e) {
  console.error(`browser tests skipped: Chromium did not start: ${e.message.split("\n")[0]}`);
  pages.close();
  process.exit(77);
}

const cases = {
  async "cross-origin continuation streams while the model writes"(context) {
    const page = await context.newPage();
    await page.goto(friendly);
    const response = page.waitForResponse((r) => r.url().endsWith("/api/quorvel/action"));
    const answer = page.evaluate(async (api) => {
      window.events = [];
      const res = await fetch(api + "/api/quorvel/action", {
        method: "POST",
        headers: { "Content-Type": "application/json" }, // preflighted
        body: JSON.stringify({ actionType: "inline_expand", content: "第一章", mode: "novel" }),
      });
      const reader = res.body.getReader();
      const decoder = new TextDecoder();
      let buffered = "";
      for (;;) {
        const { value, done } = await reader.read();
        if (done) break;
        buffered += decoder.decode(value, { stream: true });
        for (let end; (end = buffered.indexOf("\n\n")) >= 0; buffered = buffered.slice(end + 2)) {
          const line = buffered.slice(0, end);
          if (line.startsWith("data: ")) window.events.push(JSON.parse(line.slice(6)));
        }
      }
      return res.status; // the body was readable: the preflight and the answer let it through
    }, api);
    await page.waitForFunction(() => window.events?.length > 0, null, { timeout: 15000 });
    // The fake holds the last piece back until released: the first arrived on its own.
    const early = await page.evaluate(() => window.events);
    assert.deepEqual(early, [{ type: "token", text: "第一段" }]);
    fs.writeFileSync(path.join(state, "release"), "");
    assert.equal(await answer, 200);
    const headers = (await response).headers();
    assert.equal(headers["access-control-allow-origin"], `http://localhost:${pagesPort}`);
    assert.equal(headers["content-type"], "text/event-stream; charset=utf-8");
    assert.deepEqual(await page.evaluate(() => window.events), [
      { type: "token", text: "第一段" }, { type: "token", text: "最后一段" }, { type: "done" },
    ]);
  },

  async "read-aloud answer plays from a blob URL"(context) {
    const page = await context.newPage();
    await page.goto(friendly);
    const played = await page.evaluate(async (api) => {
      const res = await fetch(api + "/api/quorvel/tts", {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ text: "澄篇朗读测试", voiceId: "voice-0001" }),
      });
      if (!res.ok) return { status: res.status, body: await res.text() };
      const blob = await res.blob();
      const audio = document.createElement("audio");
      audio.src = URL.createObjectURL(blob);
      document.body.append(audio);
      const ended = new Promise((done, failed) => {
        audio.onended = done;
        audio.onerror = () => failed(new Error("audio error " + audio.error?.code));
      });
      await audio.play();
      await ended;
      return { status: res.status, type: blob.type, scheme: audio.src.split(":")[0],
               seconds: Math.round(audio.duration * 10) / 10 };
    }, api);
    assert.equal(played.status, 200, JSON.stringify(played));
    assert.equal(played.type, "audio/wav");
    assert.equal(played.scheme, "blob");
    assert.ok(played.seconds > 0.5 && played.seconds <= 1.5, `duration ${played.seconds}`);
  },

  async "a foreign origin can neither read the workspace nor spend credit"(context) {
    const page = await context.newPage();
    await page.goto(foreign);
    const read = await page.evaluate(async (api) => {
      try {
        const res = await fetch(api + "/api/workspace/latest");
        return "read " + res.status;
      } catch (e) {
        return "blocked " + e.name;
      }
    }, api);
    assert.equal(read, "blocked TypeError");

    const callsBefore = providerCalls();
    const refused = page.waitForResponse((r) => r.url().endsWith("/api/quorvel/action"));
    // A simple request, never preflighted: only the program itself can stop it.
    await page.evaluate((api) => fetch(api + "/api/quorvel/action", {
      method: "POST", mode: "no-cors", headers: { "Content-Type": "text/plain" },
      body: JSON.stringify({ actionType: "inline_expand", content: "白嫖" }),
    }).catch(() => {}), api);
    assert.equal((await refused).status(), 403);
    await sleep(300);
    assert.equal(providerCalls(), callsBefore, "the fake provider was called");
  },

  async "a client-side route gets the editor's index page"(context) {
    const page = await context.newPage();
    const res = await page.goto(api + "/project/42");
    assert.equal(res.status(), 200);
    assert.equal(await page.title(), "quorvel-browser-index");
    assert.equal(await page.textContent("#editor"), "editor index page");
  },
};

let failed = 0;
for (const [name, run] of Object.entries(cases)) {
  const context = await browser.newContext();
  try {
    await run(context);
    console.log(`ok - ${name}`);
  } catch (e) {
    failed++;
    console.log(`not ok - ${name}\n${e.stack}`);
  } finally {
    await context.close();
  }
}
await browser.close();
pages.close();
process.exit(failed ? 1 : 0);
