// 设置: the model provider and the read-aloud speech service, each saved, tried out and
// reset on its own. Keys are write-only: the host never sends one back, a saved key leaves
// its field at once, and the field's note says where the key is kept. Every refusal shows
// the host's own words.

import {
  loadModelSettings,
  loadSpeechSettings,
  resetModelSettings,
  resetSpeechSettings,
  saveModelSettings,
  saveSpeechSettings,
  testModelSettings,
  testSpeechSettings,
} from "../client/settings.js";
import { confirmDialog, el, field, openDialog, sizeText } from "./dom.js";

/** @typedef {import("../client/settings.js").ModelSettings} ModelSettings */
/** @typedef {import("../client/settings.js").SpeechSettings} SpeechSettings */

const PROVIDERS = [
  { value: "openai-compatible", label: "OpenAI 兼容模型" },
  { value: "gemini", label: "Gemini" },
  { value: "deepseek", label: "DeepSeek" },
];

// Offered when the author switches to a provider; its address the host fills in itself.
/** @type {Record<string, string>} */
const PROVIDER_MODELS = { gemini: "gemini-4-hydrogen", deepseek: "deepseek-v4-flash" };

const THINKING = [
  { value: "", label: "默认" },
  { value: "enabled", label: "开启" },
  { value: "disabled", label: "关闭" },
];

/** @type {Record<string, string>} */
const KEY_PLACES = {
  keychain: "密钥保存在系统钥匙串",
  file: "密钥保存在设置文件中（系统钥匙串不可用）",
};
const NO_KEY = "未设置密钥";
const KEEPS_KEY = "；留空则沿用已保存的密钥";

// Only a save tells where the host put the key; kept for the page's life so the note
// stays exact when the dialog is opened again.
let modelKeyPlace = "";

let idCount = 0;

/**
 * One titled part of the dialog: its fields, its buttons, an alert line for refusals and a
 * status line for results. `run` keeps the part's buttons off while its request is out.
 * @param {string} title
 */
function settingsPart(title) {
  const headingId = `settings-part-${++idCount}`;
  const fields = el("div", { class: "settings-fields" });
  const buttons = el("div", { class: "settings-buttons" });
  const alert = el("p", { class: "form-error", role: "alert" });
  const status = el("p", { class: "settings-status", role: "status" });
  const section = el("section", { class: "settings-part", "aria-labelledby": headingId },
    el("h3", { id: headingId, text: title }), fields, buttons, alert, status);
  return {
    section,
    fields,
    buttons,
    /** @param {string} message */
    fail(message) {
      status.textContent = "";
      alert.textContent = message;
    },
    /** @param {string} message */
    say(message) {
      alert.textContent = "";
      status.textContent = message;
    },
    /** @param {() => Promise<void>} work */
    async run(work) {
      const all = [...buttons.querySelectorAll("button")];
      section.setAttribute("aria-busy", "true");
      for (const b of all) b.disabled = true;
      try {
        await work();
      } finally {
        for (const b of all) b.disabled = false;
        section.removeAttribute("aria-busy");
      }
    },
  };
}

/** @param {string} [placeholder] */
function textInput(placeholder) {
  return el("input", { type: "text", autocomplete: "off", spellcheck: "false", placeholder });
}

/** A key field: never filled from the host, and kept out of the browser's password store. */
function keyInput() {
  return el("input", { type: "password", autocomplete: "new-password", spellcheck: "false" });
}

/**
 * A key field's row with a note that reads out with the field.
 * @param {string} label @param {HTMLInputElement} input @param {HTMLElement} note
 */
function keyField(label, input, note) {
  note.id = `key-note-${++idCount}`;
  input.setAttribute("aria-describedby", note.id);
  const row = field(label, input);
  row.append(note);
  return row;
}

/** @param {HTMLSelectElement} select @param {string} value  adds an option the list lacks */
function choose(select, value) {
  if (![...select.options].some((o) => o.value === value)) select.append(el("option", { value, text: value }));
  select.value = value;
}

/** @param {string} what */
function confirmReset(what) {
  return confirmDialog({
    title: "恢复默认",
    message: `删除已保存的${what}设置和密钥，改用启动时环境变量中的设置？`,
    confirm: "恢复",
    danger: true,
  });
}

function modelPart() {
  const part = settingsPart("模型接入");
  const provider = el("select", {}, ...PROVIDERS.map((p) => el("option", { value: p.value, text: p.label })));
  const baseUrl = textInput();
  const key = keyInput();
  const keyNote = el("span", { class: "field-note" });
  const clearKey = el("input", { type: "checkbox" });
  const clearRow = el("label", { class: "check-row" }, clearKey, "清除密钥");
  const fast = textInput();
  const smart = textInput("留空则与快速模型相同");
  const thinking = el("select", {}, ...THINKING.map((t) => el("option", { value: t.value, text: t.label })));
  part.fields.append(
    field("服务商", provider),
    field("Base URL", baseUrl),
    keyField("API Key", key, keyNote),
    clearRow,
    field("快速模型", fast),
    field("主力模型", smart),
    field("思考模式", thinking));

  /** @type {ModelSettings | null} */
  let shown = null;

  const note = () => {
    if (!shown) return "";
    if (provider.value !== shown.provider) return "更换服务商后需要重新填写 API Key";
    if (!shown.hasKey) return NO_KEY;
    if (KEY_PLACES[modelKeyPlace]) return KEY_PLACES[modelKeyPlace] + KEEPS_KEY;
    // No key of its own saved, yet one in force: the environment's.
    if (shown.source === "env" || modelKeyPlace === "none") return `密钥来自环境变量 ${shown.keyEnv}`;
    return `已保存密钥${KEEPS_KEY}`;
  };
  const refresh = () => {
    keyNote.textContent = note();
    baseUrl.placeholder = provider.value === "openai-compatible" ? "" : "留空使用服务商默认地址";
    // An environment's key is not the settings' to forget.
    clearRow.hidden = !shown?.hasKey || shown.source === "env" || modelKeyPlace === "none" || provider.value !== shown.provider;
    if (clearRow.hidden) clearKey.checked = false;
    key.disabled = clearKey.checked;
  };
  /** @param {ModelSettings} s */
  const show = (s) => {
    shown = s;
    choose(provider, s.provider);
    baseUrl.value = s.baseUrl;
    fast.value = s.fastModel;
    smart.value = s.smartModel;
    choose(thinking, s.thinking);
    key.value = "";
    clearKey.checked = false;
    refresh();
  };

  provider.addEventListener("change", () => {
    // Back to the provider in force: its settings again; another: its own model.
    const back = shown?.provider === provider.value ? shown : null;
    baseUrl.value = back ? back.baseUrl : "";
    fast.value = back ? back.fastModel : PROVIDER_MODELS[provider.value] ?? "";
    smart.value = back ? back.smartModel : fast.value;
    refresh();
  });
  clearKey.addEventListener("change", refresh);

  /**
   * What the form would change. A field the author emptied is sent as white space on a
   * save, which empties that setting (an emptied address becomes the provider's own); a
   * test leaves it out and runs with the setting in force.
   * @param {"save" | "test"} use
   */
  const changes = (use) => {
    /** @type {import("../client/settings.js").ModelChanges} */
    const c = { provider: provider.value };
    /** @param {"baseUrl" | "fastModel" | "smartModel"} name @param {HTMLInputElement} input */
    const put = (name, input) => {
      const value = input.value.trim();
      if (value) c[name] = value;
      else if (use === "save") c[name] = " ";
    };
    put("baseUrl", baseUrl);
    put("fastModel", fast);
    put("smartModel", smart);
    if (thinking.value) c.thinking = thinking.value;
    if (clearKey.checked) c.clearKey = true;
    else if (key.value.trim()) c.apiKey = key.value;
    return c;
  };

  const load = () => part.run(async () => {
    const r = await loadModelSettings();
    if (!r.ok) return part.fail(r.error);
    show(r.data);
  });
  const test = () => part.run(async () => {
    part.say("正在测试连接…");
    const r = await testModelSettings(changes("test"));
    if (!r.ok) return part.fail(r.error);
    part.say(`连接正常：模型回复「${r.data.reply}」，耗时 ${r.data.latencyMs} ms`);
  });
  const save = () => part.run(async () => {
    part.say("正在保存…");
    const r = await saveModelSettings(changes("save"));
    if (!r.ok) return part.fail(r.error);
    modelKeyPlace = r.data.keyStorage ?? "";
    show(r.data);
    part.say(r.data.configured ? "已保存" : "已保存，但设置还不完整");
  });
  const reset = async () => {
    if (!(await confirmReset("模型"))) return;
    await part.run(async () => {
      part.say("正在恢复…");
      const r = await resetModelSettings();
      if (!r.ok) return part.fail(r.error);
      modelKeyPlace = "";
      show(r.data);
      part.say("已恢复为环境变量中的设置");
    });
  };
  part.buttons.append(
    el("button", { text: "测试连接", onclick: test }),
    el("button", { text: "恢复默认", onclick: reset }),
    el("button", { class: "primary", text: "保存", onclick: save }));
  return { section: part.section, load, fail: part.fail };
}

function speechPart() {
  const part = settingsPart("朗读语音");
  const key = keyInput();
  const keyNote = el("span", { class: "field-note" });
  const baseUrl = textInput();
  const model = textInput();
  const voice = textInput();
  const language = textInput();
  part.fields.append(
    keyField("语音密钥", key, keyNote),
    field("语音服务地址", baseUrl),
    field("语音模型", model),
    field("默认音色", voice),
    field("朗读语言", language));

  /** @param {SpeechSettings} s */
  const show = (s) => {
    key.value = "";
    baseUrl.value = s.baseUrl;
    model.value = s.model;
    voice.value = s.defaultVoiceId ?? "";
    language.value = s.language;
    if (!s.hasKey) keyNote.textContent = NO_KEY;
    else if (s.source === "env") keyNote.textContent = "密钥来自环境变量 MOSS_API_KEY";
    else keyNote.textContent = `已保存密钥${KEEPS_KEY}`;
  };

  // Empty fields leave their settings as they are.
  const changes = () => {
    /** @type {import("../client/settings.js").SpeechChanges} */
    const c = {};
    if (key.value.trim()) c.apiKey = key.value;
    if (baseUrl.value.trim()) c.baseUrl = baseUrl.value.trim();
    if (model.value.trim()) c.model = model.value.trim();
    if (voice.value.trim()) c.voiceId = voice.value.trim();
    if (language.value.trim()) c.language = language.value.trim();
    return c;
  };

  const load = () => part.run(async () => {
    const r = await loadSpeechSettings();
    if (!r.ok) return part.fail(r.error);
    show(r.data);
  });
  const test = () => part.run(async () => {
    part.say("正在合成测试语音…");
    const r = await testSpeechSettings(changes());
    if (!r.ok) return part.fail(r.error);
    part.say(`语音正常：合成 ${sizeText(r.data.bytes)}，耗时 ${r.data.latencyMs} ms`);
  });
  const save = () => part.run(async () => {
    part.say("正在保存…");
    const r = await saveSpeechSettings(changes());
    if (!r.ok) return part.fail(r.error);
    show(r.data);
    part.say("已保存语音设置");
  });
  const reset = async () => {
    if (!(await confirmReset("语音"))) return;
    await part.run(async () => {
      part.say("正在恢复…");
      const r = await resetSpeechSettings();
      if (!r.ok) return part.fail(r.error);
      show(r.data);
      part.say("已恢复为环境变量中的语音设置");
    });
  };
  part.buttons.append(
    el("button", { text: "测试语音", onclick: test }),
    el("button", { text: "恢复语音默认", onclick: reset }),
    el("button", { class: "primary", text: "保存语音设置", onclick: save }));
  return { section: part.section, load, fail: part.fail };
}

/**
 * Opens the settings; `focus` shows one part with the host's message (an aid used before
 * its key was set).
 * @param {{focus?: "model" | "speech", message?: string}} [options]
 */
export function openSettingsDialog(options = {}) {
  const d = openDialog({ title: "设置", wide: true });
  const model = modelPart();
  const speech = speechPart();
  d.body.append(el("div", { class: "settings-parts" }, model.section, speech.section));
  d.actions.append(el("button", { text: "关闭", onclick: () => d.close() }));
  const shown = options.focus === "speech" ? speech : options.focus === "model" ? model : null;
  void model.load().then(() => shown === model && options.message && model.fail(options.message));
  void speech.load().then(() => shown === speech && options.message && speech.fail(options.message));
  if (shown) {
    shown.section.scrollIntoView({ block: "start" });
    /** @type {HTMLElement | null} */ (shown.section.querySelector("input, select"))?.focus();
  }
  return d;
}
