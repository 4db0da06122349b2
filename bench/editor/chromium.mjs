// The editor benchmark in Debian's Chromium: loads bench/editor/driver.html from the
// program under test, types with real key events, prints the driver's figures; then the
// same with the bare text area, the baseline.
//   node bench/editor/chromium.mjs URL   (URL of the driver page)
import { chromium } from "playwright-core";

const url = process.argv[2];
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
  args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--no-first-run"],
});
for (const target of [url, `${url}&baseline=1`]) {
const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
await page.goto(target);
await page.waitForFunction(() => window.benchPhase?.phase === "ready", null, { timeout: 120000 });
const keys = Number(new URL(url).searchParams.get("keys") ?? 300);
for (let i = 0; i < keys; i++) await page.keyboard.type("abcdefghij"[i % 10], { delay: 0 }), await page.waitForTimeout(25);
await page.waitForFunction(() => window.benchPhase?.phase === "done", null, { timeout: 120000 });
console.log(JSON.stringify(await page.evaluate(() => window.benchPhase)));
await page.close();
}
await browser.close();
