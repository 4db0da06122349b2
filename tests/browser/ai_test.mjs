// The AI aids and read-aloud as an author meets them: the real program serving its own
// web folder, against fake model and speech services on loopback that speak the real wire
// protocols, Debian's Chromium driven by role and accessible name. Each case has its own
// program, data folder and fakes. Exits 77 when Chromium cannot start.
//   node ai_test.mjs [NAME-PART]   (QUORVEL names the program)

import { chromium } from "playwright-core";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { Host } from "./editor_host.mjs";
import { FakeProvider, FakeSpeech } from "./ai_fakes.mjs";

const work = process.env.STATE_DIR ?? fs.mkdtempSync("/tmp/ai-test-");
const only = process.argv[2] ?? "";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let browser;
try {
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync", "--autoplay-policy=no-user-gesture-required"],
  });
} catch (e) {
  console.error(`AI tests skipped: Chromium did not start: ${e.message.split("\n")[0]}`);
  process.exit(77);
}

async function stored(host) {
  const r = await fetch(`${host.url}api/workspace/latest`);
  return r.status === 404 ? null : (await r.json()).workspace;
}

/** Waits until the store holds `text` as the first chapter's text. */
async function storedText(host, text) {
  let last;
  for (let i = 0; i < 150; i++) {
    last = (await stored(host))?.works[0]?.chapters[0]?.text;
    if (last === text) return;
    await sleep(100);
  }
  assert.equal(last, text, "the stored text");
}

async function saved(page) {
  await page.getByRole("status", { name: "保存状态" }).filter({ hasText: "已保存" }).waitFor({ timeout: 15000 });
}

async function createWork(page, title = "长夜将明") {
  await page.getByRole("button", { name: "新建作品" }).first().click();
  const dialog = page.getByRole("dialog", { name: "新建作品" });
  await dialog.getByRole("textbox", { name: "作品名称" }).fill(title);
  await dialog.getByRole("textbox", { name: "创作意图" }).fill("让读者看见光");
  await dialog.getByRole("button", { name: "创建" }).click();
  await page.getByRole("textbox", { name: "正文" }).waitFor();
}

async function write(page, text) {
  const area = page.getByRole("textbox", { name: "正文" });
  await area.evaluate((a, value) => {
    a.focus();
    a.value = value;
    a.dispatchEvent(new InputEvent("input", { bubbles: true, inputType: "insertFromPaste" }));
  }, text);
  return area;
}

/** Resolves when `promise` does, fails after `ms`. */
function within(promise, ms, what) {
  return Promise.race([promise, sleep(ms).then(() => { throw new Error(`${what}: not within ${ms} ms`); })]);
}

const result = (page) => page.getByRole("region", { name: "续写结果" });
// The text area itself: hidden (and so out of the accessibility tree) while a continuation waits.
const bodyText = (page) => page.locator("#chapter-text").inputValue();

const cases = {
  async "a continuation streams into the text, stops the model call on 停止, and 采用 keeps it with one undo"({ page, host, provider }) {
    await createWork(page);
    const area = await write(page, "第一段。\n\n夜色如墨。\n\n后面一段。");
    await area.evaluate((a) => a.setSelectionRange(11, 11));
    await saved(page);
    const pieces = ["他", "推开", "门，", "风", "里", "有", "雨", "的", "味道。"];
    provider.reply({ tokens: pieces, gapMs: 120, hold: true });
    await page.getByRole("combobox", { name: "续写长度" }).selectOption({ label: "约 500 字" });
    await page.getByRole("combobox", { name: "续写语气" }).selectOption({ label: "激烈" });
    await page.getByRole("button", { name: "续写" }).click();
    // Token by token: what the region shows grows through several distinct texts.
    const seen = new Set();
    const deadline = Date.now() + 10000;
    while (Date.now() < deadline) {
      const text = (await result(page).textContent()) ?? "";
      if (text && !text.startsWith("…")) seen.add(text);
      if (text === pieces.slice(0, 4).join("")) break;
      await sleep(15);
    }
    assert.ok(seen.size >= 3, `seen growing: ${[...seen].join(" | ")}`);
    assert.ok(provider.calls[0].tokensSent < pieces.length, "still streaming");
    // Nothing is written into the chapter while the author has not decided.
    assert.equal(await bodyText(page), "第一段。\n\n夜色如墨。\n\n后面一段。");
    const prompt = provider.prompt(0);
    for (const part of ["前文片段：\n第一段。\n\n夜色如墨。", "约 400-600 字", "叙事浓烈", "作品：《长夜将明》", "创作意图：让读者看见光"]) {
      assert.ok(prompt.includes(part), `prompt has ${part}`);
    }
    assert.ok(!prompt.includes("后面一段"), "only the text before the caret");
    await page.getByRole("button", { name: "停止" }).click();
    await within(provider.calls[0].whenClosed, 5000, "the model call ends");
    const kept = await result(page).textContent();
    // Shown in place: the paragraphs before and after keep their lines (blank ones too),
    // the continuation follows the caret on its line.
    const lines = await page.locator(".continuation-view").evaluate((view) => {
      const height = parseFloat(getComputedStyle(view).lineHeight);
      return [...view.children].map((b) => Math.round(b.getBoundingClientRect().height / height));
    });
    assert.deepEqual(lines, [2, 1, 2]);
    assert.equal(await page.locator(".continuation-view").evaluate((v) => v.children[1].textContent), `夜色如墨。${kept}`);
    await page.getByRole("button", { name: "采用" }).click();
    assert.equal(await bodyText(page), `第一段。\n\n夜色如墨。${kept}\n\n后面一段。`);
    await storedText(host, `第一段。\n\n夜色如墨。${kept}\n\n后面一段。`);
    await page.keyboard.press("Control+z");
    assert.equal(await bodyText(page), "第一段。\n\n夜色如墨。\n\n后面一段。");
  },

  async "放弃 keeps nothing, 重写 sends the discarded version to avoid, Esc stops"({ page, host, provider }) {
    await createWork(page);
    const area = await write(page, "开头。");
    await area.evaluate((a) => a.setSelectionRange(3, 3));
    provider.reply({ tokens: ["第一", "版。"] }, { tokens: ["第二", "版"], gapMs: 200, hold: true });
    await page.getByRole("button", { name: "续写" }).click();
    await page.getByRole("button", { name: "采用" }).waitFor();
    assert.equal(await result(page).textContent(), "第一版。");
    await page.getByRole("button", { name: "重写" }).click();
    await result(page).filter({ hasText: "第二" }).waitFor();
    assert.ok(provider.prompt(1).includes("【需要避开的上一版】"), "the discarded text is to be avoided");
    assert.ok(provider.prompt(1).includes("第一版。"));
    await page.keyboard.press("Escape");
    await within(provider.calls[1].whenClosed, 5000, "Esc ends the model call");
    await page.getByRole("button", { name: "放弃" }).click();
    await result(page).waitFor({ state: "hidden" });
    assert.equal(await bodyText(page), "开头。");
    await storedText(host, "开头。");
  },

  async "a stream that fails keeps what arrived, marked, with the host's message; leaving the chapter mid-stream keeps nothing"({ page, provider }) {
    await createWork(page);
    await write(page, "开头。");
    provider.reply({ tokens: ["半", "句"], error: "rate limit exceeded" });
    await page.getByRole("button", { name: "续写" }).click();
    await page.getByRole("alert").filter({ hasText: "额度不足或请求过于频繁" }).waitFor();
    assert.equal(await result(page).textContent(), "半句");
    assert.ok(await result(page).evaluate((n) => n.classList.contains("failed")), "marked");
    await page.getByRole("button", { name: "重试" }).waitFor();
    await page.getByRole("button", { name: "放弃" }).click();
    // A second chapter; leave the first mid-stream.
    provider.reply({ tokens: ["不", "该", "留", "下"], gapMs: 150, hold: true });
    await page.getByRole("button", { name: "续写" }).click();
    await result(page).filter({ hasText: "不" }).waitFor();
    await page.getByRole("button", { name: "新建章节" }).click();
    await within(provider.calls[1].whenClosed, 5000, "leaving ends the model call");
    await page.getByRole("list", { name: "章节列表" }).getByRole("listitem").first().click();
    assert.equal(await bodyText(page), "开头。");
    assert.equal(await result(page).isVisible(), false);
  },

  async "an aid used before the model is set up opens the settings with the host's words"({ page, provider }) {
    await createWork(page);
    await write(page, "开头。");
    await page.getByRole("button", { name: "续写" }).click();
    const dialog = page.getByRole("dialog", { name: "设置" });
    await dialog.getByRole("alert").filter({ hasText: "配置不完整：请检查 LLM_API_KEY 与服务地址/模型" }).waitFor();
    await dialog.getByRole("button", { name: "关闭" }).click();
    await page.getByRole("button", { name: "五感锚点" }).click();
    await dialog.getByRole("alert").filter({ hasText: "LLM_API_KEY" }).waitFor();
    await dialog.getByRole("button", { name: "关闭" }).click();
    assert.equal(provider.calls.length, 0, "nothing was sent");
    assert.equal(await bodyText(page), "开头。");
  },

  async "a key the provider refuses opens the model settings with the host's message"({ page, provider }) {
    await createWork(page);
    await write(page, "开头。");
    const refusal = { status: 401, body: JSON.stringify({ error: { message: "Incorrect API key provided", code: "invalid_api_key" } }) };
    provider.reply(refusal, refusal);
    await page.getByRole("button", { name: "续写" }).click();
    const dialog = page.getByRole("dialog", { name: "设置" });
    await dialog.getByRole("alert").filter({ hasText: "OpenAI 兼容模型 密钥无效或无权限" }).waitFor();
    await dialog.getByRole("button", { name: "关闭" }).click();
    assert.equal(await result(page).isVisible(), false);
    await page.getByRole("button", { name: "读者试读" }).click();
    await dialog.getByRole("alert").filter({ hasText: "密钥无效或无权限" }).waitFor();
  },

  async "the eight aids answer as cards; a rewrite replaces exactly the selection, one undo brings it back"({ page, host, provider }) {
    await createWork(page);
    const text = "第一段，他不禁叹了口气。\n\n第二段，空气仿佛凝固。";
    const area = await write(page, text);
    const results = page.getByRole("region", { name: "助手结果" });
    provider.reply({ json: { chips: [{ sense: "smell", senseLabel: "嗅觉", detail: "潮湿的铁锈味", weaveSentence: "门轴里渗出铁锈味。" }, "bad"] } });
    await area.evaluate((a) => a.setSelectionRange(0, 0));
    await page.getByRole("button", { name: "五感锚点" }).click();
    await results.getByRole("heading", { name: "嗅觉" }).waitFor();
    await results.getByRole("button", { name: "插入：门轴里渗出铁锈味。" }).click();
    assert.equal(await bodyText(page), `门轴里渗出铁锈味。${text}`);
    await page.keyboard.press("Control+z");
    assert.equal(await bodyText(page), text);

    provider.reply({ json: { names: [{ name: "沈砚", vibe: "冷冽", note: "砚为墨池" }] } });
    await page.getByRole("textbox", { name: "助手输入" }).fill("民国，落魄世家子");
    await page.getByRole("button", { name: "起名" }).click();
    await results.getByRole("heading", { name: "沈砚" }).waitFor();
    assert.ok(provider.prompt(1).includes("命名要求：民国，落魄世家子"));
    await results.getByRole("button", { name: "将「沈砚」加入设定集" }).click();

    provider.reply({ json: { reactions: [{ paragraphIndex: 1, readerName: "老书虫", archetype: "节奏党", sentiment: "negative", comment: "这段水了" }, { paragraphIndex: "x", comment: 5 }] } });
    await page.getByRole("button", { name: "读者试读" }).click();
    await results.getByRole("button", { name: /第 2 段：第二段，空气仿佛凝固/ }).click();
    assert.equal(await area.evaluate((a) => a.value.slice(a.selectionStart, a.selectionEnd)), "第二段，空气仿佛凝固。");

    // Answers of the wrong shape and refusals: shown as far as they go, nothing written.
    provider.reply({ json: { topic: 7, bullets: "not a list" } }, { text: "这不是 JSON" }, { text: "还不是" }, { status: 429, body: "rate limit" });
    await page.getByRole("button", { name: "资料速查" }).click();
    await results.getByRole("heading", { name: "7" }).waitFor();
    await page.getByRole("button", { name: "反套路分支" }).click();
    await page.getByRole("alert").filter({ hasText: "返回了无法识别的错误" }).waitFor();
    await page.getByRole("button", { name: "镜像角色" }).click();
    await page.getByRole("alert").filter({ hasText: "额度不足或请求过于频繁" }).waitFor();
    provider.reply({ json: { name: "陆沉", role: "旧友", mirrorTrait: "同样执念", voiceprint: "慢条斯理", fatalClash: "钟楼" } });
    await page.getByRole("button", { name: "重试" }).click();
    await results.getByRole("heading", { name: "陆沉" }).waitFor();
    assert.equal(await bodyText(page), text);

    const start = text.indexOf("他不禁叹了口气。");
    await area.evaluate((a, s) => a.setSelectionRange(s, s + 8), start);
    provider.reply({ json: { original: "他不禁叹了口气。", rewritten: "他把烟按灭在窗台上。", rationale: "以动作代替套话", variantLabel: "动作化" } });
    await page.getByRole("button", { name: "去套路改写" }).click();
    await results.getByRole("heading", { name: "动作化" }).waitFor();
    assert.ok(provider.prompt(provider.calls.length - 1).includes("待改写原文：\n他不禁叹了口气。"));
    await results.getByRole("button", { name: "替换选中" }).click();
    const replaced = text.replace("他不禁叹了口气。", "他把烟按灭在窗台上。");
    assert.equal(await bodyText(page), replaced);
    await page.keyboard.press("Control+z");
    assert.equal(await bodyText(page), text);
    await page.keyboard.press("Control+Shift+z");
    await storedText(host, replaced);
    const doc = await stored(host);
    assert.deepEqual(doc.works[0].entities.map((e) => e.name), ["沈砚"]);

    provider.reply({ json: { original: "x", rewritten: "暗里藏刀的一句。", rationale: "潜台词" } });
    await area.evaluate((a) => a.setSelectionRange(0, 0));
    await page.getByRole("button", { name: "潜台词改写" }).click();
    await results.getByRole("heading", { name: "潜台词改写" }).waitFor();
    assert.equal(await results.getByRole("button", { name: "替换选中" }).count(), 0, "nothing selected: nothing to replace");
  },

  async "结算本章 applies the accepted changes and keeps locked attributes; the advisor plays a character"({ page, host, provider }) {
    await createWork(page);
    await write(page, "沈砚推开钟楼的门，肩头中了一刀，怀里多了一块怀表。");
    await page.getByRole("button", { name: "设定集" }).click();
    await page.getByRole("textbox", { name: "新实体名称" }).fill("沈砚");
    await page.getByRole("button", { name: "添加实体" }).click();
    await page.getByRole("button", { name: "编辑实体：沈砚" }).click();
    let dialog = page.getByRole("dialog", { name: "编辑实体：沈砚" });
    await dialog.getByRole("textbox", { name: "声纹" }).fill("话少，爱用反问");
    await dialog.getByRole("textbox", { name: "秘密" }).fill("他是卧底");
    for (const [label, val, lock] of [["位置", "城南", true], ["状态", "完好", false]]) {
      await dialog.getByRole("button", { name: "添加属性" }).click();
      await dialog.getByRole("textbox", { name: "属性名" }).last().fill(label);
      await dialog.getByRole("textbox", { name: "属性的值" }).last().fill(val);
      if (lock) await dialog.getByRole("checkbox", { name: "锁定属性" }).last().check();
    }
    await dialog.getByRole("button", { name: "保存" }).click();

    provider.reply({ json: {
      rollingSummary: "沈砚夜探钟楼，负伤得表。",
      updates: [
        { entityName: "沈砚", entityType: "角色", changes: [
          { key: "位置", label: "位置", nextVal: "钟楼", reason: "推开钟楼的门" },
          { key: "状态", label: "状态", nextVal: "负伤", reason: "中刀" },
          { key: "随身", label: "随身", nextVal: "怀表", reason: "怀里多了怀表" }] },
        { entityName: "怀表", entityType: "道具", changes: [{ key: "owner", label: "持有者", nextVal: "沈砚", reason: "" }] },
      ] } });
    await page.getByRole("button", { name: "结算本章" }).click();
    dialog = page.getByRole("dialog", { name: "结算本章" });
    await dialog.getByText("沈砚 · 状态：完好 → 负伤").waitFor();
    assert.ok(provider.prompt(0).includes("位置(key=位置): 城南 [已加人工真值锁，勿覆写]"), "the lock reaches the settler");
    const locked = dialog.getByRole("checkbox", { name: /位置：城南 → 钟楼/ });
    assert.equal(await locked.isDisabled(), true);
    await dialog.getByRole("checkbox", { name: /随身/ }).uncheck();
    await dialog.getByRole("button", { name: "应用" }).click();
    await dialog.waitFor({ state: "hidden" });
    let doc;
    for (let i = 0; i < 100; i++) {
      doc = await stored(host);
      if (doc?.works[0].chapters[0].summary) break;
      await sleep(100);
    }
    const [shen, watch] = doc.works[0].entities;
    assert.deepEqual(shen.snapshot.map((f) => `${f.label}=${f.val}${f.locked ? "🔒" : ""}`), ["位置=城南🔒", "状态=负伤"]);
    assert.equal(watch.name, "怀表");
    assert.equal(doc.works[0].chapters[0].summary, "沈砚夜探钟楼，负伤得表。");

    // The advisor, then the same chat with 沈砚 played.
    await page.getByRole("button", { name: "顾问", exact: true }).click();
    provider.reply({ text: "\n让他在钟楼里先发现怀表的主人。\n" }, { text: "怀表？我不知道你在说什么。" }, { status: 503, body: "overloaded" });
    const ask = page.getByRole("textbox", { name: "向顾问提问" });
    await ask.fill("下一章怎么推进？");
    await page.getByRole("button", { name: "发送" }).click();
    const log = page.getByRole("log", { name: "顾问对话" });
    await log.getByText("顾问：让他在钟楼里先发现怀表的主人。").waitFor();
    await page.getByRole("combobox", { name: "扮演角色" }).selectOption({ label: "沈砚" });
    await ask.fill("怀表是谁的？");
    await page.getByRole("button", { name: "发送" }).click();
    await log.getByText("沈砚：怀表？我不知道你在说什么。").waitFor();
    const second = provider.calls[2].body.messages;
    assert.ok(second.find((m) => m.role === "system").content.includes("你此刻死守的秘密：他是卧底"));
    const transcript = second.find((m) => m.role === "user").content;
    assert.ok(transcript.includes("作者：下一章怎么推进？") && transcript.includes("作者：怀表是谁的？"), "the whole history is sent");
    await ask.fill("还在吗？");
    await page.getByRole("button", { name: "发送" }).click();
    await page.getByRole("alert").filter({ hasText: "网络连接失败或服务暂时不可用" }).waitFor();
    assert.equal(await ask.inputValue(), "还在吗？");
    for (let i = 0; i < 100 && (await stored(host)).works[0].advisor?.length !== 4; i++) await sleep(100);
    assert.equal((await stored(host)).works[0].advisor.length, 4);

    // The chapter's point of view, from the codex, reaches the aids' story context.
    await page.getByRole("button", { name: "设定集" }).click();
    await page.getByRole("combobox", { name: "本章视角" }).selectOption({ label: "沈砚" });
    await page.getByRole("button", { name: "助手", exact: true }).click();
    provider.reply({ json: { chips: [] } });
    const before = provider.calls.length;
    await page.getByRole("button", { name: "五感锚点" }).click();
    await page.getByRole("status").filter({ hasText: "「五感锚点」：" }).waitFor();
    assert.ok(provider.prompt(before).includes("当前 POV 视角锁定：沈砚（严禁泄露该角色不可能知道的秘密）"));
  },

  async "节奏预测 draws the written chapters and three forecast ones; a forecast chapter becomes a chapter"({ page, host, provider }) {
    await createWork(page);
    await write(page, "第一章的正文，风平浪静。");
    await page.getByRole("button", { name: "节奏" }).click();
    await page.getByRole("slider", { name: "本章张力" }).fill("30");
    await page.getByRole("textbox", { name: "情绪标签" }).fill("压抑、不安");
    await page.getByRole("textbox", { name: "情绪标签" }).press("Tab");
    await page.getByRole("button", { name: "新建章节" }).click();
    await write(page, "第二章，刀光一闪。");
    await page.getByRole("slider", { name: "本章张力" }).fill("80");
    const chapter = (title, t, lo, hi) => ({ predictedTitle: title, predictedTension: t, confidenceLow: lo, confidenceHigh: hi, narrativeRole: "高压逼近",
      beatOutline: `${title}的节拍`, hookHint: `${title}的钩子`, emotionTags: ["紧张"], spotlightCharacters: ["沈砚"], rationale: `${title}的依据` });
    provider.reply({ json: { arcSummary: "先抑后扬", chapters: [chapter("钟楼夜审", 62, 50, 70), chapter("假死", 88, 80, 95), "bad", chapter("余烬", "x", 1, 2)] } });
    await page.getByRole("combobox", { name: "节奏策略" }).selectOption({ label: "高压连爆" });
    await page.getByRole("button", { name: "节奏预测" }).click();
    const chart = page.getByRole("img", { name: "张力曲线" });
    await page.getByRole("button", { name: "第 4 章预测：假死" }).waitFor();
    const prompt = provider.prompt(0);
    assert.ok(prompt.includes("《第一章》｜张力 30/100（低张力）｜字数 12｜标签：压抑/不安"), prompt);
    assert.ok(prompt.includes("张力 80/100（高张力）"));
    assert.ok(prompt.includes("【本次推演策略：高压连爆】"));
    assert.equal(await chart.locator(".forecast-point").count(), 2, "what has no tension is left out");
    assert.equal(await chart.locator(".written-point").count(), 2);
    assert.equal(await chart.locator("polygon.band").count(), 1);
    await chart.locator(".forecast-point").first().click();
    const detail = page.getByRole("region", { name: "预测详情" });
    await detail.getByText("节拍：钟楼夜审的节拍").waitFor();
    await detail.getByText("钩子：钟楼夜审的钩子").waitFor();
    await detail.getByRole("button", { name: "新建为章节" }).click();
    await page.getByRole("list", { name: "章节列表" }).getByRole("listitem").nth(2).waitFor();
    assert.equal(await page.getByRole("textbox", { name: "章节标题" }).inputValue(), "钟楼夜审");
    let doc;
    for (let i = 0; i < 100; i++) {
      doc = await stored(host);
      if (doc?.works[0].chapters.length === 3) break;
      await sleep(100);
    }
    const [one, , three] = doc.works[0].chapters;
    assert.deepEqual([one.tension, one.emotionTags], [30, ["压抑", "不安"]]);
    assert.equal(three.notes, "节拍：钟楼夜审的节拍\n钩子：钟楼夜审的钩子\n依据：钟楼夜审的依据");
  },

  async "灵感碰撞 from the welcome screen: a proposal becomes a work with its beats as the first chapters' notes"({ page, host, provider }) {
    await page.getByRole("button", { name: "灵感碰撞" }).click();
    const dialog = page.getByRole("dialog", { name: "灵感碰撞" });
    await dialog.getByRole("textbox", { name: "核心母题" }).fill("复仇");
    await dialog.getByRole("textbox", { name: "反差职业" }).fill("入殓师");
    await dialog.getByRole("button", { name: "碰撞" }).click();
    await dialog.getByRole("alert").filter({ hasText: "请先选择或填写三个碰撞维度的标签。" }).waitFor();
    assert.equal(provider.calls.length, 0);
    await dialog.getByRole("textbox", { name: "致命代价" }).fill("每修复一具遗体就失去一段记忆");
    await dialog.getByRole("combobox", { name: "体裁" }).selectOption({ label: "90秒竖屏短剧" });
    const beats = ["开棺", "认尸", "失忆", "反咬", "焚城"].map((t, i) => ({ title: t, beatSummary: `${t}的梗概`, tension: String(40 + i * 10) }));
    provider.reply({ json: { proposals: [
      { title: "冥河账簿", logline: "入殓师替死人讨债", theLie: "死人不会说谎", theTruth: "活人才会", beats: [] },
      { title: "忘川入殓师", logline: "每修复一具遗体，她就忘掉一个仇人", conflictEngine: "记忆换真相", goldenThree: "开棺见母", theLie: "复仇能让她记住自己", theTruth: "遗忘才是解脱", beats },
      "bad", { beats: 3 },
    ] } });
    await dialog.getByRole("button", { name: "碰撞" }).click();
    await dialog.getByRole("button", { name: "以此新建作品" }).first().waitFor();
    assert.equal(await dialog.getByRole("region", { name: "碰撞结果" }).getByRole("article").count(), 2);
    assert.ok(provider.prompt(0).includes("为【90秒竖屏短剧】生成 3 组"));
    await dialog.getByRole("article", { name: "忘川入殓师" }).getByRole("button", { name: "以此新建作品" }).click();
    await page.getByRole("textbox", { name: "正文" }).waitFor();
    assert.deepEqual(await page.getByRole("list", { name: "章节列表" }).getByRole("listitem").allInnerTexts().then((t) => t.map((x) => x.split("\n")[0].trim())), ["开棺", "认尸", "失忆", "反咬", "焚城"]);
    let doc;
    for (let i = 0; i < 100 && !(doc = await stored(host))?.works.length; i++) await sleep(100);
    const w = doc.works[0];
    assert.deepEqual([w.title, w.mode, w.intent, w.arc.lie, w.arc.truth], ["忘川入殓师", "short_drama", "每修复一具遗体，她就忘掉一个仇人", "复仇能让她记住自己", "遗忘才是解脱"]);
    assert.equal(w.chapters[0].notes, "开棺的梗概\n张力：40");
  },

  async "read-aloud plays the paragraphs from the caret in order, with the chosen voice, and stops"({ page, speech }) {
    await createWork(page);
    const area = await write(page, "第一段不读。\n第二段，风起。\n\n第三段，雨落。\n第四段，天明。");
    const status = page.getByRole("status", { name: "朗读状态" });
    const voice = page.getByRole("combobox", { name: "音色" });
    await voice.fill("沉稳");
    await page.locator("#voice-options option[value='沉稳男声']").waitFor({ state: "attached" });
    await voice.fill("沉稳男声");
    await area.evaluate((a) => a.setSelectionRange(a.value.indexOf("第二段"), a.value.indexOf("第二段")));
    await page.getByRole("button", { name: "朗读" }).click();
    const shown = new Set();
    const marked = new Set();
    const mark = page.locator("mark.reading-mark");
    for (let i = 0; i < 200 && (await status.textContent()) !== "朗读完毕"; i++) {
      const t = await status.textContent();
      if (t.startsWith("正在朗读")) shown.add(t.split("：")[0]);
      const m = (await mark.isVisible()) ? await mark.textContent() : "";
      if (m) marked.add(m);
      await sleep(20);
    }
    assert.deepEqual([...marked], ["第二段，风起。", "第三段，雨落。", "第四段，天明。"], "the paragraph being read is marked");
    assert.equal(await status.textContent(), "朗读完毕");
    assert.deepEqual([...shown], ["正在朗读第 1/3 段", "正在朗读第 2/3 段", "正在朗读第 3/3 段"]);
    assert.deepEqual(speech.spoken.map((s) => s.input), ["第二段，风起。", "第三段，雨落。", "第四段，天明。"]);
    assert.deepEqual([...new Set(speech.spoken.map((s) => s.voice))], ["voice-0002"]);

    // A selection reads only what is selected; 停止朗读 ends it at once.
    speech.spoken.length = 0;
    await area.evaluate((a) => a.setSelectionRange(0, a.value.length));
    await page.getByRole("button", { name: "朗读" }).click();
    await status.filter({ hasText: "正在朗读第 1/4 段" }).waitFor();
    await page.getByRole("button", { name: "停止朗读" }).click();
    await status.filter({ hasText: "已停止朗读" }).waitFor();
    await sleep(800);
    assert.ok(speech.spoken.length <= 2, `at most the next paragraph was prepared: ${speech.spoken.length}`);
    // The caret at the end of the chapter reads it from the start; Esc stops.
    await area.evaluate((a) => a.setSelectionRange(a.value.length, a.value.length));
    await page.getByRole("button", { name: "朗读" }).click();
    await status.filter({ hasText: "正在朗读第 1/4 段：第一段不读。" }).waitFor();
    await page.keyboard.press("Escape");
    await status.filter({ hasText: "已停止朗读" }).waitFor();
    await page.getByRole("button", { name: "朗读" }).waitFor();
    // Back in the text, the caret after the paragraph last read, and nothing changed.
    assert.equal(await area.evaluate((a) => [a.selectionStart, document.activeElement === a].join()), "6,true");
    assert.equal(await bodyText(page), "第一段不读。\n第二段，风起。\n\n第三段，雨落。\n第四段，天明。");
  },

  async "read-aloud without a speech key opens the speech settings with the host's message"({ page, speech }) {
    await createWork(page);
    await write(page, "一段。");
    await page.getByRole("textbox", { name: "正文" }).evaluate((a) => a.setSelectionRange(0, 0));
    await page.getByRole("button", { name: "朗读" }).click();
    const dialog = page.getByRole("dialog", { name: "设置" });
    await dialog.getByRole("alert").filter({ hasText: "未配置 MOSS_API_KEY，请在「设置 → 语音合成」中填写。" }).waitFor();
    assert.equal(speech.spoken.length, 0);
  },
};

let failed = 0;
let index = 0;
for (const [name, run] of Object.entries(cases)) {
  index++;
  if (only && !name.includes(only)) continue;
  const dir = path.join(work, `ai-case-${index}`);
  fs.rmSync(dir, { recursive: true, force: true });
  const provider = await new FakeProvider().start();
  const speech = await new FakeSpeech().start();
  const noModel = name.includes("before the model is set up");
  const noSpeech = name.includes("without a speech key");
  const host = new Host({
    dataDir: path.join(dir, "data"),
    log: path.join(dir, "host.log"),
    env: { LLM_BASE_URL: noModel ? "" : provider.url, MOSS_BASE_URL: speech.url, ...(noSpeech ? { MOSS_API_KEY: "" } : {}), ...(process.env.AI_WEB_DIR ? { QUOR_WEB_DIR: process.env.AI_WEB_DIR } : {}) },
  });
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
  const errors = [];
  const started = Date.now();
  try {
    await host.start();
    const page = await context.newPage();
    page.on("pageerror", (e) => errors.push(e.message));
    await page.goto(host.url);
    await page.locator("#loading").waitFor({ state: "hidden" });
    await run({ page, host, provider, speech, context });
    assert.deepEqual(errors, [], "no script error on the page");
    // AI_SHOTS=1 keeps how each case ended, for a look at the panels.
    if (process.env.AI_SHOTS) await page.screenshot({ path: path.join(work, `ai-case-${index}.png`) }).catch(() => {});
    console.log(`ok - ${name} (${Date.now() - started} ms)`);
  } catch (e) {
    failed++;
    console.log(`not ok - ${name}\n${e.stack}`);
    for (const p of context.pages()) await p.screenshot({ path: path.join(work, `ai-failed-${index}.png`) }).catch(() => {});
    if (fs.existsSync(host.log)) console.log(`--- host log\n${fs.readFileSync(host.log, "utf8").slice(-3000)}`);
  } finally {
    await context.close();
    await host.stop();
    provider.close();
    speech.close();
  }
}
await browser.close();
process.exit(failed ? 1 : 0);
