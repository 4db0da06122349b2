// The 设置 and 关于 dialogs in the editor, against the running program whose model provider
// and speech service are the browser fakes. Each case gets a fresh page at the editor;
// the program (and its settings) is shared, so every case starts from the environment's
// settings. Controls are found as a screen reader finds them: by role and name.

import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";

/** @typedef {import("playwright-core").Page} Page */
/** @typedef {import("playwright-core").Locator} Locator */
/** @typedef {{page: Page, api: string, state: string}} Case */

const SECRET = "sk-quorvel-never-shown-5521";
const KEY_PLACES = ["密钥保存在系统钥匙串", "密钥保存在设置文件中（系统钥匙串不可用）"];

/** A fresh store shows the welcome screen, where 设置 and 关于 are not yet offered. @param {Page} page */
async function openEditor(page) {
  await page.getByRole("button", { name: "新建作品" }).click();
  const ask = page.getByRole("dialog", { name: "新建作品" });
  await ask.getByRole("textbox", { name: "作品名称" }).fill("设置测试");
  await ask.getByRole("button", { name: "创建", exact: true }).click();
  await page.getByRole("button", { name: "设置", exact: true }).waitFor();
}

/** Both kinds of settings back to the environment's. @param {Page} page @param {string} api */
async function resetAll(page, api) {
  for (const route of ["/api/settings/llm/reset", "/api/settings/tts/reset"]) {
    assert.equal((await page.request.post(api + route)).status(), 200);
  }
}

/** @param {Page} page @param {string} api @param {string} route */
async function hostSays(page, api, route) {
  const res = await page.request.get(api + route);
  assert.equal(res.status(), 200);
  return { text: await res.text(), json: await res.json() };
}

/** Opens 设置 once both parts have read the host. @param {Page} page */
async function openSettings(page) {
  await page.getByRole("button", { name: "设置", exact: true }).click();
  const dialog = page.getByRole("dialog", { name: "设置" });
  const model = dialog.getByRole("region", { name: "模型接入" });
  const speech = dialog.getByRole("region", { name: "朗读语音" });
  for (const part of [model, speech]) {
    await page.waitForFunction((node) => node && !node.hasAttribute("aria-busy"), await part.elementHandle());
  }
  return { dialog, model, speech };
}

/**
 * Runs one action of a dialog part and gives what the part then shows: its alert (the
 * host's refusal) and its status line, once one of them holds a final text.
 * @param {Locator} part @param {() => Promise<void>} action
 */
async function act(part, action) {
  await part.evaluate((node) => node.querySelectorAll("[role=alert], [role=status]").forEach((n) => { n.textContent = ""; }));
  await action();
  await part.page().waitForFunction((node) => {
    const alert = node.querySelector("[role=alert]")?.textContent ?? "";
    const status = node.querySelector("[role=status]")?.textContent ?? "";
    return alert !== "" || (status !== "" && !status.endsWith("…"));
  }, await part.elementHandle(), { timeout: 20000 });
  return {
    alert: (await part.getByRole("alert").textContent()) ?? "",
    status: (await part.getByRole("status").textContent()) ?? "",
  };
}

/** The note read out with a field. @param {Locator} input */
function description(input) {
  return input.evaluate((node) => document.getElementById(node.getAttribute("aria-describedby") ?? "")?.textContent ?? "");
}

/** @param {string} state */
function providerCalls(state) {
  const file = path.join(state, "provider-calls");
  return fs.existsSync(file) ? fs.readFileSync(file, "utf8").split("\n").filter(Boolean).length : 0;
}

// Refusals the host gives in its own words; the dialog must show them as they are, and
// nothing may be saved.
const refusals = [
  {
    name: "a provider that needs a key, saved without one",
    part: "model", click: "保存", message: "gemini 需要 API Key",
    /** @param {Locator} p */ fill: (p) => p.getByRole("combobox", { name: "服务商" }).selectOption("gemini"),
  },
  {
    name: "the same, only tried out",
    part: "model", click: "测试连接", message: "gemini 需要 API Key",
    /** @param {Locator} p */ fill: (p) => p.getByRole("combobox", { name: "服务商" }).selectOption("gemini"),
  },
  {
    name: "a compatible endpoint without a model",
    part: "model", click: "保存", message: "OpenAI 兼容端点需要 Base URL 与模型 ID",
    /** @param {Locator} p */ fill: (p) => p.getByRole("textbox", { name: "快速模型" }).fill(""),
  },
  {
    name: "another address for the saved key",
    part: "model", click: "保存", message: "更换 Base URL 时请重新填写 API Key：已保存的 Key 只会发往原来的地址",
    /** @param {Locator} p */ fill: async (p) => {
      await p.getByRole("textbox", { name: "Base URL" }).fill("http://127.0.0.1:9/v1");
      await p.getByRole("textbox", { name: "快速模型" }).fill("fake-fast");
    },
  },
  {
    name: "speech settings saved without a key of their own",
    part: "speech", click: "保存语音设置", message: "MOSS 需要 API Key",
    /** @param {Locator} p */ fill: (p) => p.getByRole("textbox", { name: "默认音色" }).fill("voice-0002"),
  },
];

// Each part saved away from the environment's settings, then reset.
const resets = [
  {
    part: "model", reset: "恢复默认", route: "/api/settings/llm", field: "快速模型", saved: "fake-fast", env: "",
    /** @param {Locator} p */ change: (p) => p.getByRole("textbox", { name: "快速模型" }).fill("fake-fast"),
    save: "保存",
  },
  {
    part: "speech", reset: "恢复语音默认", route: "/api/settings/tts", field: "默认音色", saved: "voice-0002", env: "voice-0001",
    /** @param {Locator} p */ change: async (p) => {
      await p.getByRole("textbox", { name: "语音密钥" }).fill("speech-key-2");
      await p.getByRole("textbox", { name: "默认音色" }).fill("voice-0002");
    },
    save: "保存语音设置",
  },
];

export const cases = {
  /** @param {Case} c */
  async "a saved key leaves the page at once and its note says where it is kept"({ page, api }) {
    await resetAll(page, api);
    await openEditor(page);
    let { dialog, model } = await openSettings(page);
    const key = model.getByRole("textbox", { name: "API Key", exact: true });
    assert.equal(await key.getAttribute("type"), "password");
    await key.fill(SECRET);
    await model.getByRole("textbox", { name: "快速模型" }).fill("fake-fast");
    const saved = await act(model, () => model.getByRole("button", { name: "保存", exact: true }).click());
    assert.deepEqual(saved, { alert: "", status: "已保存" });

    assert.equal(await key.inputValue(), "");
    const where = await description(key);
    assert.ok(KEY_PLACES.some((text) => where.startsWith(text)), where);
    assert.ok(!(await page.evaluate(() => document.documentElement.outerHTML)).includes(SECRET));
    assert.ok(!(await page.evaluate((s) => [...document.querySelectorAll("input, textarea")].some((n) => /** @type {HTMLInputElement} */ (n).value.includes(s)), SECRET)));
    const host = await hostSays(page, api, "/api/settings/llm");
    assert.equal(host.json.hasKey, true);
    assert.equal(host.json.source, "file");
    assert.ok(!host.text.includes(SECRET));

    // Opened again, the field is still empty and the note still knows the place.
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    ({ model } = await openSettings(page));
    assert.equal(await model.getByRole("textbox", { name: "API Key", exact: true }).inputValue(), "");
    assert.equal(await description(model.getByRole("textbox", { name: "API Key", exact: true })), where);
    await resetAll(page, api);
  },

  /** @param {Case} c */
  async "switching the provider saves it with its own address and model"({ page, api }) {
    await resetAll(page, api);
    await openEditor(page);
    const { model } = await openSettings(page);
    const before = await model.getByRole("textbox", { name: "Base URL" }).inputValue();
    // Saved first, so that the saved address is the compatible endpoint's.
    await model.getByRole("textbox", { name: "快速模型" }).fill("fake-fast");
    assert.equal((await act(model, () => model.getByRole("button", { name: "保存", exact: true }).click())).status, "已保存");
    await model.getByRole("combobox", { name: "服务商" }).selectOption("deepseek");
    await model.getByRole("textbox", { name: "API Key", exact: true }).fill(SECRET);
    assert.deepEqual(await act(model, () => model.getByRole("button", { name: "保存", exact: true }).click()),
      { alert: "", status: "已保存" });
    const host = (await hostSays(page, api, "/api/settings/llm")).json;
    assert.equal(host.provider, "deepseek");
    assert.equal(host.fastModel, "deepseek-v4-flash");
    assert.ok(host.baseUrl.startsWith("https://") && host.baseUrl !== before, host.baseUrl);
    assert.equal(await model.getByRole("textbox", { name: "Base URL" }).inputValue(), host.baseUrl);
    await resetAll(page, api);
  },

  /** @param {Case} c */
  async "refusals show the host's own words and save nothing"({ page, api }) {
    await resetAll(page, api);
    await openEditor(page);
    for (const r of refusals) {
      const opened = await openSettings(page);
      const part = opened[/** @type {"model" | "speech"} */ (r.part)];
      await r.fill(part);
      const shown = await act(part, () => part.getByRole("button", { name: r.click, exact: true }).click());
      assert.deepEqual(shown, { alert: r.message, status: "" }, r.name);
      await page.keyboard.press("Escape");
      await opened.dialog.waitFor({ state: "detached" });
    }
    assert.equal((await hostSays(page, api, "/api/settings/llm")).json.source, "env");
    assert.equal((await hostSays(page, api, "/api/settings/tts")).json.source, "env");
  },

  /** @param {Case} c */
  async "trying the settings out reports the answer and how long it took"({ page, api, state }) {
    await resetAll(page, api);
    await openEditor(page);
    const { model, speech } = await openSettings(page);
    // The environment names no model, and a test needs one.
    await model.getByRole("textbox", { name: "快速模型" }).fill("fake-fast");
    const calls = providerCalls(state);
    const tried = await act(model, () => model.getByRole("button", { name: "测试连接", exact: true }).click());
    assert.equal(tried.alert, "");
    assert.match(tried.status, /「\{"ok":true\}」.*\d+ ms$/);
    assert.equal(providerCalls(state), calls + 1);

    const spoken = await act(speech, () => speech.getByRole("button", { name: "测试语音", exact: true }).click());
    assert.equal(spoken.alert, "");
    assert.match(spoken.status, /\d+(\.\d+)? (B|KB|MB).*\d+ ms$/);
  },

  /** @param {Case} c */
  async "resetting asks first, then brings back the environment's settings"({ page, api }) {
    await resetAll(page, api);
    await openEditor(page);
    for (const r of resets) {
      const opened = await openSettings(page);
      const part = opened[/** @type {"model" | "speech"} */ (r.part)];
      const field = part.getByRole("textbox", { name: r.field, exact: true });
      await r.change(part);
      assert.deepEqual(await act(part, () => part.getByRole("button", { name: r.save, exact: true }).click()),
        { alert: "", status: r.part === "model" ? "已保存" : "已保存语音设置" });
      assert.equal((await hostSays(page, api, r.route)).json.source, "file", r.route);

      await part.getByRole("button", { name: r.reset, exact: true }).click();
      await page.getByRole("alertdialog", { name: "恢复默认" }).getByRole("button", { name: "取消" }).click();
      assert.equal((await hostSays(page, api, r.route)).json.source, "file", `${r.route} after 取消`);
      assert.equal(await field.inputValue(), r.saved);

      const done = await act(part, async () => {
        await part.getByRole("button", { name: r.reset, exact: true }).click();
        await page.getByRole("alertdialog", { name: "恢复默认" }).getByRole("button", { name: "恢复", exact: true }).click();
      });
      assert.equal(done.alert, "");
      assert.equal(await field.inputValue(), r.env);
      assert.equal((await hostSays(page, api, r.route)).json.source, "env", r.route);
      await page.keyboard.press("Escape");
      await opened.dialog.waitFor({ state: "detached" });
    }
  },

  /** @param {Case} c */
  async "关于 shows the version the host reports"({ page, api }) {
    const info = (await hostSays(page, api, "/api/app-info")).json;
    await openEditor(page);
    await page.getByRole("button", { name: "关于", exact: true }).click();
    const about = page.getByRole("dialog", { name: "关于" });
    await about.getByText("澄篇 Quorvel").waitFor();
    await about.getByText(info.version, { exact: true }).waitFor();
  },

  /** @param {Case} c */
  async "检查更新 shows the host's answer"({ page, api }) {
    const check = (await hostSays(page, api, "/api/update/check")).json;
    await openEditor(page);
    await page.getByRole("button", { name: "关于", exact: true }).click();
    const about = page.getByRole("dialog", { name: "关于" });
    const shown = await act(about, () => about.getByRole("button", { name: "检查更新" }).click());
    if (check.error) assert.deepEqual(shown, { alert: check.error, status: "" });
    else if (!check.available) assert.deepEqual(shown, { alert: "", status: "已是最新版本" });
    else await about.getByRole("button", { name: "安装更新" }).waitFor();
  },
};
