// The editor as an author meets it: the real program serving its own web folder, Debian's
// Chromium driven by role and accessible name. Each case has a fresh data folder and its
// own program, which it may stop, kill and start again. Exits 77 when Chromium cannot start.

import { chromium } from "playwright-core";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { Host } from "./editor_host.mjs";

const work = process.env.STATE_DIR ?? fs.mkdtempSync("/tmp/editor-test-");
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let browser;
try {
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
} catch (e) {
  console.error(`editor tests skipped: Chromium did not start: ${e.message.split("\n")[0]}`);
  process.exit(77);
}

/** What the store holds now, as the host answers it. */
async function stored(host) {
  const r = await fetch(`${host.url}api/workspace/latest`);
  if (r.status === 404) return null;
  return (await r.json()).workspace;
}

/** @param {import("playwright-core").Page} page */
async function saved(page) {
  await page.getByRole("status", { name: "保存状态" }).filter({ hasText: "已保存" }).waitFor({ timeout: 15000 });
}

/** @param {import("playwright-core").Page} page */
async function createWork(page, title = "长夜将明", fields = {}) {
  await page.getByRole("button", { name: "新建作品" }).click();
  const dialog = page.getByRole("dialog", { name: "新建作品" });
  await dialog.getByRole("textbox", { name: "作品名称" }).fill(title);
  if (fields.mode) await dialog.getByRole("combobox", { name: "写作模式" }).selectOption({ label: fields.mode });
  for (const name of ["创作意图", "当前推进重心", "主角的谎言", "主角的真相"]) {
    if (fields[name]) await dialog.getByRole("textbox", { name }).fill(fields[name]);
  }
  await dialog.getByRole("button", { name: "创建" }).click();
  await page.getByRole("textbox", { name: "正文" }).waitFor();
}

/** Sets the chapter's text as a paste would, whatever it holds. */
async function pasteText(page, text) {
  await page.getByRole("textbox", { name: "正文" }).evaluate((area, value) => {
    area.focus();
    area.value = value;
    area.dispatchEvent(new InputEvent("input", { bubbles: true, inputType: "insertFromPaste" }));
  }, text);
}

const bodyText = (page) => page.getByRole("textbox", { name: "正文" }).inputValue();
const chapterItems = (page) => page.getByRole("list", { name: "章节列表" }).getByRole("listitem");

const cases = {
  async "a new author creates a work, writes, and finds every character after a restart"({ page, host, reopen }) {
    await page.getByRole("button", { name: "新建作品" }).waitFor();
    await createWork(page, "长夜将明", { mode: "90秒竖屏短剧", 创作意图: "让读者看见光", 主角的谎言: "只有强者才配被爱" });
    await page.getByRole("textbox", { name: "章节标题" }).fill("第一章 钟声");
    await page.getByRole("textbox", { name: "正文" }).click();
    await page.keyboard.type("夜色如墨，城南的钟声响了三下。");
    await saved(page);
    assert.equal(await page.getByRole("status", { name: "字数" }).textContent(), "15");
    const doc = await stored(host);
    assert.equal(doc.works[0].mode, "short_drama");
    assert.equal(doc.works[0].arc.lie, "只有强者才配被爱");
    await host.stop();
    await host.start();
    const again = await reopen();
    assert.equal(await bodyText(again), "夜色如墨，城南的钟声响了三下。");
    assert.equal(await again.getByRole("combobox", { name: "当前作品" }).inputValue(), doc.works[0].id);
    await again.getByRole("listitem", { name: "第一章 钟声" }).waitFor();
  },

  async "closing the page mid-sentence loses nothing"({ page, host, reopen }) {
    await createWork(page);
    await page.getByRole("textbox", { name: "正文" }).click();
    await page.keyboard.type("她推开门，风里有雨的");
    await page.close(); // well inside the autosave's pause
    const again = await reopen();
    assert.equal(await bodyText(again), "她推开门，风里有雨的");
    void host;
  },

  async "edits made while the program was killed come back from the journal"({ page, host, reopen }) {
    await createWork(page);
    await page.getByRole("textbox", { name: "正文" }).click();
    await page.keyboard.type("第一句已保存。");
    await saved(page);
    await host.stop("SIGKILL");
    await page.keyboard.type("第二句只在本机。");
    await page.getByRole("alert").filter({ hasText: "无法连接澄篇本地服务" }).waitFor({ timeout: 10000 });
    await page.close({ runBeforeUnload: false });
    await host.start();
    const again = await reopen();
    assert.equal(await bodyText(again), "第一句已保存。第二句只在本机。");
    await again.getByRole("status").filter({ hasText: "已恢复上次关闭前尚未保存的" }).waitFor();
    await saved(again);
    assert.equal((await stored(host)).works[0].chapters[0].text, "第一句已保存。第二句只在本机。");
  },

  async "typing goes on while the host is away and is saved when it answers again"({ page, host }) {
    await createWork(page);
    await page.getByRole("textbox", { name: "正文" }).click();
    await page.keyboard.type("开头。");
    await saved(page);
    await host.stop();
    await page.keyboard.type("断线时写的。");
    await page.getByRole("alert").filter({ hasText: "无法连接澄篇本地服务" }).waitFor({ timeout: 10000 });
    assert.match(await page.getByRole("status", { name: "保存状态" }).textContent(), /^未保存：/);
    await host.start();
    await saved(page);
    assert.equal((await stored(host)).works[0].chapters[0].text, "开头。断线时写的。");
  },

  async "IME composition is never broken by a save, a count or a re-render"({ page, host }) {
    await createWork(page);
    const area = page.getByRole("textbox", { name: "正文" });
    const cdp = await page.context().newCDPSession(page);
    const compose = async (steps, commit) => {
      for (const text of steps) {
        await cdp.send("Input.imeSetComposition", { text, selectionStart: text.length, selectionEnd: text.length });
      }
      // Long enough for the autosave of the earlier edit to run in the middle of it.
      await sleep(1400);
      await cdp.send("Input.insertText", { text: commit });
    };
    // At the start of a line, with an unsaved edit pending.
    await pasteText(page, "第一行\n第二行");
    await area.evaluate((a) => a.setSelectionRange(4, 4));
    await compose(["n", "ni", "ni h", "ni hao"], "你好");
    assert.equal(await area.inputValue(), "第一行\n你好第二行");
    // Over a selection.
    await area.evaluate((a) => a.setSelectionRange(6, 8));
    await compose(["jia", "jia yi"], "甲乙");
    assert.equal(await area.inputValue(), "第一行\n你好甲乙行");
    assert.equal(await page.getByRole("status", { name: "字数" }).textContent(), "8");
    await saved(page);
    assert.equal((await stored(host)).works[0].chapters[0].text, "第一行\n你好甲乙行");
    // In an empty chapter.
    await page.getByRole("button", { name: "新建章节" }).click();
    await area.click();
    await compose(["kong"], "空");
    assert.equal(await area.inputValue(), "空");
    await saved(page);
    assert.equal((await stored(host)).works[0].chapters[1].text, "空");
  },

  async "chapters are added, renamed, reordered by keyboard, deleted and brought back after a restart"({ page, host, reopen }) {
    await createWork(page);
    await page.getByRole("textbox", { name: "章节标题" }).fill("甲");
    await page.getByRole("button", { name: "新建章节" }).click();
    await page.getByRole("textbox", { name: "章节标题" }).fill("乙");
    await page.getByRole("textbox", { name: "正文" }).fill("乙的正文");
    await page.getByRole("button", { name: "新建章节" }).click();
    await page.getByRole("textbox", { name: "章节标题" }).fill("丙");
    const names = async (p) => (await chapterItems(p).all()).length && Promise.all((await chapterItems(p).all()).map((li) => li.getAttribute("aria-label")));
    assert.deepEqual(await names(page), ["甲", "乙", "丙"]);
    await page.getByRole("listitem", { name: "丙" }).focus();
    await page.keyboard.press("Alt+ArrowUp");
    await page.keyboard.press("Alt+ArrowUp");
    assert.deepEqual(await names(page), ["丙", "甲", "乙"]);
    await page.getByRole("listitem", { name: "乙" }).click();
    await page.getByRole("button", { name: "删除章节" }).click();
    assert.deepEqual(await names(page), ["丙", "甲"]);
    await saved(page);
    await host.stop();
    await host.start();
    const again = await reopen();
    await again.getByRole("button", { name: "撤销" }).click();
    assert.deepEqual(await names(again), ["丙", "甲", "乙"]);
    assert.equal(await bodyText(again), "乙的正文");
    await saved(again);
  },

  async "every kind of Unicode survives save and reload exactly"({ page, host, reopen }) {
    await createWork(page, "标题 <&>");
    await page.getByRole("textbox", { name: "章节标题" }).fill("章 \u2028 😀");
    const text = "emoji 😀👩‍👩‍👧 · 𠀀𪜀 · U+2028[\u2028] U+2029[\u2029] · lone[\ud800][\udfff] · \"quotes\" \\ </script> ]]> \u0000\u0001";
    await pasteText(page, text);
    await saved(page);
    const again = await reopen();
    assert.equal(await bodyText(again), text);
    assert.equal(await again.getByRole("textbox", { name: "章节标题" }).inputValue(), "章 \u2028 😀");
    assert.equal((await stored(host)).works[0].title, "标题 <&>");
  },

  async "a workspace written by another program opens, is kept until a change, and keeps what it does not know"({ host, reopen }) {
    const foreign = { notes: "另一个程序的笔记", works: [{ title: "旧书", chapters: ["第一段", { text: 42 }] }] };
    const put = await fetch(`${host.url}api/workspace/save`, {
      method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ workspace: foreign }),
    });
    assert.equal(put.status, 200);
    const page = await reopen();
    await page.getByRole("status").filter({ hasText: "不是本编辑器保存的" }).waitFor();
    assert.equal(await bodyText(page), "第一段");
    await sleep(1500);
    assert.deepEqual(await stored(host), foreign, "not rewritten by opening it");
    await page.getByRole("textbox", { name: "正文" }).press("End");
    await page.keyboard.type("续");
    await saved(page);
    const after = await stored(host);
    assert.equal(after.notes, "另一个程序的笔记");
    assert.equal(after.works[0].chapters[0].text, "第一段续");
    assert.equal(after.works[0].chapters[1].unreadable.text, 42);
  },

  async "a workspace from a newer editor opens read-only"({ host, reopen }) {
    const newer = { schema: 99, app: "quorvel-editor", works: [{ id: "w", title: "新版", chapters: [{ id: "c", title: "一", text: "新版写的" }] }] };
    await fetch(`${host.url}api/workspace/save`, { method: "POST", body: JSON.stringify({ workspace: newer }) });
    const page = await reopen();
    await page.getByRole("status").filter({ hasText: "只读" }).first().waitFor();
    assert.equal(await page.getByRole("textbox", { name: "正文" }).isEditable(), false);
    assert.equal(await page.getByRole("button", { name: "删除章节" }).isDisabled(), true);
  },

  async "near the store's limit the author is warned, and a refused save is shown prominently with the text kept"({ host, reopen }) {
    // A large work beside the one being written: the text area only ever shows the small one.
    const doc = {
      schema: 1, app: "quorvel-editor", currentWorkId: "small", currentChapterId: "s1",
      works: [
        { id: "big", title: "大书", chapters: [{ id: "b1", title: "长章", text: "字".repeat(5_500_000) }] },
        { id: "small", title: "小书", chapters: [{ id: "s1", title: "短章", text: "短。" }] },
      ],
    };
    await fetch(`${host.url}api/workspace/save`, { method: "POST", body: JSON.stringify({ workspace: doc }) });
    const page = await reopen();
    await page.getByRole("alert").filter({ hasText: "接近 16MB 的存储上限" }).waitFor();
    const more = "增".repeat(200_000);
    await pasteText(page, more);
    await page.getByRole("alert").filter({ hasText: "工作区超过 16MB，已跳过保存" }).waitFor({ timeout: 60000 });
    assert.match(await page.getByRole("status", { name: "保存状态" }).textContent(), /^未保存：工作区超过 16MB，已跳过保存/);
    assert.equal(await bodyText(page), more);
    assert.equal((await stored(host)).works[1].chapters[0].text, "短。");
    await pasteText(page, "删减后。");
    await saved(page);
    assert.equal((await stored(host)).works[1].chapters[0].text, "删减后。");
  },

  async "find across the work opens the chapter and selects the match"({ page }) {
    await createWork(page);
    await pasteText(page, "第一章没有那个词。");
    await page.getByRole("button", { name: "新建章节" }).click();
    await page.getByRole("textbox", { name: "章节标题" }).fill("第二章");
    await pasteText(page, "这里有钟声，远处也有钟声。");
    await page.getByRole("listitem").first().click();
    await page.getByRole("button", { name: "查找" }).click();
    await page.getByRole("checkbox", { name: "全书" }).check();
    await page.getByRole("searchbox", { name: "查找内容" }).fill("钟声");
    await page.getByRole("status", { name: "查找结果数" }).filter({ hasText: "2 处" }).waitFor();
    await page.getByRole("list", { name: "查找结果" }).getByRole("button").nth(1).click();
    assert.equal(await page.getByRole("textbox", { name: "章节标题" }).inputValue(), "第二章");
    const selected = await page.getByRole("textbox", { name: "正文" }).evaluate((a) => a.value.slice(a.selectionStart, a.selectionEnd) + "@" + a.selectionStart);
    assert.equal(selected, "钟声@10");
  },

  async "exports download the chapter and the work as text and Markdown"({ page }) {
    await createWork(page, "书名");
    await page.getByRole("textbox", { name: "章节标题" }).fill("第一章");
    await pasteText(page, "第一行\n# 不是标题");
    const grab = async (name) => {
      await page.getByRole("button", { name: "导出" }).click();
      const [download] = await Promise.all([page.waitForEvent("download"), page.getByRole("menuitem", { name }).click()]);
      const file = path.join(work, download.suggestedFilename());
      await download.saveAs(file);
      return { name: download.suggestedFilename(), text: fs.readFileSync(file, "utf8") };
    };
    assert.deepEqual(await grab("导出本章 TXT"), { name: "书名 - 第一章.txt", text: "第一章\n\n第一行\n# 不是标题\n" });
    assert.equal((await grab("导出全书 TXT")).text, "书名\n\n\n第一章\n\n第一行\n# 不是标题\n");
    assert.deepEqual(await grab("导出全书 Markdown"), { name: "书名.md", text: "# 书名\n\n## 第一章\n\n第一行\n\n\\# 不是标题\n" });
  },

  async "publishing exports download EPUB, DOCX and Fountain from the 导出 menu and leave the work as it was"({ page, host }) {
    await createWork(page, "短剧名", { mode: "90秒竖屏短剧" });
    await page.getByRole("textbox", { name: "章节标题" }).fill("第一集");
    await pasteText(page, "内景 咖啡馆 日\n\n林夏：你来了<&]]>😀𠀀\u0001");
    await saved(page);
    const before = (await stored(host)).works[0].chapters;
    const grab = async (name, author) => {
      await page.getByRole("button", { name: "导出" }).click();
      const downloading = page.waitForEvent("download");
      await page.getByRole("menuitem", { name }).click();
      if (author !== undefined) {
        const dialog = page.getByRole("dialog", { name });
        const field = dialog.getByRole("textbox", { name: "作者署名" });
        await field.fill(author);
        await dialog.getByRole("button", { name: "导出" }).click();
      }
      const download = await downloading;
      const file = path.join(work, download.suggestedFilename());
      await download.saveAs(file);
      return { name: download.suggestedFilename(), bytes: fs.readFileSync(file) };
    };
    const epub = await grab("导出全书 EPUB", "作者甲");
    assert.equal(epub.name, "短剧名.epub");
    assert.equal(epub.bytes.subarray(30, 58).toString("latin1"), "mimetypeapplication/epub+zip");
    await page.getByRole("status").filter({ hasText: "已去掉 1 个文件格式不允许的控制字符" }).first().waitFor();
    // The author's name is kept for the next export.
    await page.getByRole("button", { name: "导出" }).click();
    await page.getByRole("menuitem", { name: "导出全书 DOCX" }).click();
    const again = page.getByRole("dialog", { name: "导出全书 DOCX" });
    assert.equal(await again.getByRole("textbox", { name: "作者署名" }).inputValue(), "作者甲");
    await again.getByRole("button", { name: "取消" }).click();
    const docx = await grab("导出全书 DOCX", "作者甲");
    assert.equal(docx.name, "短剧名.docx");
    assert.equal(docx.bytes.subarray(0, 4).toString("latin1"), "PK\x03\x04");
    assert.ok(docx.bytes.includes(Buffer.from("word/document.xml")));
    const fountain = await grab("导出 Fountain");
    assert.equal(fountain.name, "短剧名.fountain");
    assert.equal(fountain.bytes.toString("utf8"),
      "Title: 短剧名\nCredit: 编剧\nAuthor: 作者甲\n\n# 第一集\n\n.内景 咖啡馆 日\n\n@林夏\n你来了<&]]>😀𠀀\n");
    await page.evaluate(() => window.quorvelFlush());
    const after = await stored(host);
    assert.deepEqual(after.works[0].chapters, before);
    assert.equal(after.settings.authorName, "作者甲");
  },

  async "an explicit backup and the version history restore an older text, even after 50 rapid saves"({ page, host }) {
    await createWork(page);
    await pasteText(page, "最初的版本");
    await saved(page);
    await page.getByRole("button", { name: "创建备份" }).click();
    await page.getByRole("status").filter({ hasText: "已创建备份" }).waitFor();
    for (let i = 0; i < 50; i++) {
      await pasteText(page, `第 ${i} 次改写`);
      await page.evaluate(() => window.quorvelFlush());
    }
    await page.getByRole("button", { name: "版本历史" }).click();
    const dialog = page.getByRole("dialog", { name: "版本历史" });
    const entries = dialog.getByRole("list", { name: "版本列表" }).getByRole("listitem");
    await entries.first().waitFor();
    // The oldest entry that holds the first text: a backup pushed out long ago survives as a snapshot.
    const count = await entries.count();
    let restored = false;
    for (let i = count - 1; i >= 0 && !restored; i--) {
      await entries.nth(i).getByRole("button", { name: /^预览/ }).click();
      const preview = dialog.getByLabel("版本预览");
      await preview.filter({ hasNotText: "正在读取" }).waitFor();
      if (!(await preview.textContent()).includes("最初的版本")) continue;
      await entries.nth(i).getByRole("button", { name: "恢复" }).click();
      await page.getByRole("alertdialog").getByRole("button", { name: "恢复" }).click();
      restored = true;
    }
    assert.ok(restored, "a version with the first text is listed");
    await dialog.waitFor({ state: "detached" });
    assert.equal(await bodyText(page), "最初的版本");
    assert.equal((await stored(host)).works[0].chapters[0].text, "最初的版本");
  },

  async "a second window on the same workspace does not silently overwrite the first"({ page, host, reopen }) {
    await createWork(page);
    await pasteText(page, "第一个窗口");
    await saved(page);
    const second = await reopen();
    await pasteText(second, "第二个窗口");
    await saved(second);
    await pasteText(page, "第一个窗口又改了");
    const ask = page.getByRole("alertdialog", { name: "工作区已在别处更改" });
    await ask.waitFor({ timeout: 10000 });
    assert.equal((await stored(host)).works[0].chapters[0].text, "第二个窗口");
    await ask.getByRole("button", { name: "用这里的内容覆盖" }).click();
    await saved(page);
    assert.equal((await stored(host)).works[0].chapters[0].text, "第一个窗口又改了");
  },
};

// The settings and about dialogs bring their own cases.
const extra = new URL("./settings_dialogs.mjs", import.meta.url);
if (fs.existsSync(extra)) Object.assign(cases, (await import(extra.href)).cases);

const only = process.env.EDITOR_CASE;
let failed = 0;
let index = 0;
for (const [name, run] of Object.entries(cases)) {
  index++;
  if (only && !name.includes(only)) continue;
  const dir = path.join(work, `case-${index}`);
  const host = new Host({ dataDir: path.join(dir, "data"), log: path.join(dir, "host.log") });
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 }, acceptDownloads: true });
  const errors = [];
  const watch = (p) => p.on("pageerror", (e) => errors.push(e.message));
  const reopen = async () => {
    const p = await context.newPage();
    watch(p);
    await p.goto(host.url);
    await p.locator("#loading").waitFor({ state: "hidden" });
    return p;
  };
  const started = Date.now();
  try {
    await host.start();
    const page = await reopen();
    await run({ page, host, reopen, context, api: host.url.replace(/\/$/, ""), state: process.env.STATE_DIR ?? dir });
    assert.deepEqual(errors, [], "no script error on the page");
    console.log(`ok - ${name} (${Date.now() - started} ms)`);
  } catch (e) {
    failed++;
    console.log(`not ok - ${name}\n${e.stack}`);
    for (const p of context.pages()) await p.screenshot({ path: path.join(work, `failed-${index}.png`) }).catch(() => {});
    if (fs.existsSync(host.log)) console.log(`--- host log\n${fs.readFileSync(host.log, "utf8").slice(-3000)}`);
  } finally {
    await context.close();
    await host.stop();
  }
}
await browser.close();
process.exit(failed ? 1 : 0);
