// 朗读: reads the selection, or the chapter from the caret, one paragraph at a time. The
// next paragraph is synthesised while the current one plays and waits, loaded, in a second
// audio element, so the next starts the moment the current ends. While it reads, the chapter
// is shown as a still page with the paragraph being read marked (a text area shows no
// selection without focus, and focus would let a keystroke replace the selection); a click
// on the page or Esc stops, and the caret returns after the paragraph last read. 音色 lists the voice catalogue, searched
// as the author types; 试听 plays a sample of the chosen voice.

import { listVoices, synthesize } from "../client/ai.js";
import { passages } from "../ai/passages.js";
import { sendToSettings } from "./ai_gate.js";
import { el, toast } from "./dom.js";

const VOICE_KEY = "quorvel.voice";
const SAMPLE = "夜色如墨，城南的钟声响了三下。这是当前音色的试听。";

/** @typedef {{start: number, end: number, text: string}} Passage */
/** @typedef {Promise<{ok: true, audio: Blob} | {ok: false, status: number, error: string}>} Pending */

export class ReadAloud {
  /** @param {HTMLTextAreaElement} area @param {HTMLElement} bar */
  constructor(area, bar) {
    this.area = area;
    this.before = document.createTextNode("");
    this.mark = el("mark", { class: "reading-mark", "aria-label": "正在朗读的段落" });
    this.after = document.createTextNode("");
    this.view = el("div", { class: "chapter-text reading-view", hidden: true, title: "点击停止朗读", onclick: () => this.stop() },
      this.before, this.mark, this.after);
    area.after(this.view);
    /** where the caret goes when reading ends */
    this.resumeAt = -1;
    this.readButton = el("button", { text: "朗读", title: "朗读选中内容，或从光标处朗读本章", onclick: () => void this.start() });
    this.stopButton = el("button", { text: "停止朗读", title: "Esc", hidden: true, onclick: () => this.stop() });
    this.voiceList = el("datalist", { id: "voice-options" });
    this.voice = el("input", { type: "text", list: "voice-options", "aria-label": "音色", placeholder: "默认音色", autocomplete: "off", class: "voice-input" });
    this.voice.value = localStorage.getItem(VOICE_KEY) ?? "";
    this.sampleButton = el("button", { text: "试听", "aria-label": "试听音色", onclick: () => void this.sample() });
    this.status = el("span", { class: "ai-status", role: "status", "aria-label": "朗读状态" });
    /** @type {[HTMLAudioElement, HTMLAudioElement]} */
    this.players = [el("audio", { preload: "auto" }), el("audio", { preload: "auto" })];
    for (const p of this.players) p.setAttribute("aria-hidden", "true");
    bar.append(el("span", { class: "ai-tool-group" }, this.readButton, this.stopButton, this.voice, this.voiceList, this.sampleButton, this.status, ...this.players));
    /** @type {Map<string, string>} name → id */
    this.voiceIds = new Map();
    this.session = 0;
    this.chapterId = "";
    let timer = 0;
    const search = () => {
      clearTimeout(timer);
      timer = window.setTimeout(() => void this.loadVoices(), 250);
    };
    this.voice.addEventListener("focus", search);
    this.voice.addEventListener("input", search);
    this.voice.addEventListener("change", () => localStorage.setItem(VOICE_KEY, this.voice.value.trim()));
    document.addEventListener("keydown", (e) => {
      if (e.key === "Escape" && this.reading && !document.querySelector("dialog[open]")) this.stop();
    });
  }

  /** The chosen voice's id: a listed name stands for its id; "" lets the host use its default. */
  voiceId() {
    const v = this.voice.value.trim();
    return this.voiceIds.get(v) ?? v;
  }

  async loadVoices() {
    const query = this.voiceIds.has(this.voice.value.trim()) ? "" : this.voice.value.trim();
    const r = await listVoices(query);
    if (!r.ok) return;
    if (r.error) this.status.textContent = r.error;
    for (const v of r.voices) this.voiceIds.set(v.name, v.id);
    this.voiceList.replaceChildren(...r.voices.map((v) => el("option", { value: v.name, text: v.id })));
  }

  /** @param {string} chapterId */
  follow(chapterId) {
    if (chapterId !== this.chapterId) {
      this.resumeAt = -1; // a place in the chapter left behind means nothing in the next
      if (this.chapterId && this.reading) this.stop();
      this.chapterId = chapterId;
    }
  }

  get reading() {
    return !this.stopButton.hidden;
  }

  async start() {
    if (this.area.hidden) {
      toast("请先处理正在进行的续写。");
      return;
    }
    const { selectionStart: from, selectionEnd: to, value } = this.area;
    let list = passages(value, from, to);
    // The caret at the end of what was written: read the chapter from its start.
    if (list.length === 0 && from === to) list = passages(value, 0, 0);
    if (list.length === 0) {
      toast("本章还没有可朗读的内容。");
      return;
    }
    this.stop();
    const session = ++this.session;
    this.resumeAt = list[0].start;
    const controller = new AbortController();
    this.controller = controller;
    this.showReading(true);
    const voice = this.voiceId();
    /** @type {Pending[]} */
    const pending = [];
    const fetchAt = (/** @type {number} */ i) => (pending[i] ??= synthesize(list[i].text, voice, controller.signal));
    fetchAt(0);
    for (let i = 0; i < list.length; i++) {
      const r = await fetchAt(i);
      if (session !== this.session) return;
      if (!r.ok) {
        this.showReading(false);
        this.status.textContent = "";
        if (!(await sendToSettings(r.status, r.error))) this.status.textContent = r.error;
        return;
      }
      if (i + 1 < list.length) fetchAt(i + 1);
      const player = this.players[i % 2];
      if (player.dataset.url) URL.revokeObjectURL(player.dataset.url);
      player.dataset.url = URL.createObjectURL(r.audio);
      player.src = player.dataset.url;
      this.show(list[i], i, list.length);
      const ended = new Promise((resolve) => {
        player.onended = resolve;
        player.onerror = resolve;
        player.onpause = () => player.ended || resolve(undefined);
      });
      try {
        await player.play();
      } catch {
        if (session === this.session) this.status.textContent = "无法播放朗读音频。";
        this.showReading(false);
        return;
      }
      await ended;
      if (session !== this.session) return;
    }
    this.showReading(false);
    this.status.textContent = "朗读完毕";
  }

  /** @param {Passage} p @param {number} i @param {number} n */
  show(p, i, n) {
    const value = this.area.value;
    this.before.data = value.slice(0, p.start);
    this.mark.textContent = value.slice(p.start, p.end);
    this.after.data = value.slice(p.end);
    if (this.view.hidden) {
      this.view.hidden = false;
      this.area.hidden = true;
    }
    this.mark.scrollIntoView({ block: "center" });
    this.resumeAt = p.end;
    this.status.textContent = `正在朗读第 ${i + 1}/${n} 段：${p.text.length > 16 ? `${p.text.slice(0, 16)}…` : p.text}`;
  }

  stop() {
    this.session++;
    this.controller?.abort();
    this.controller = null;
    for (const p of this.players) {
      p.onpause = null;
      p.pause();
    }
    if (this.reading) this.status.textContent = "已停止朗读";
    this.showReading(false);
  }

  /** Back to the text area, the caret after what was read. */
  leaveView() {
    if (this.view.hidden) return;
    this.view.hidden = true;
    this.area.hidden = false;
    this.before.data = this.after.data = "";
    this.mark.textContent = "";
    if (this.resumeAt >= 0 && this.resumeAt <= this.area.value.length) {
      this.area.focus({ preventScroll: true });
      this.area.setSelectionRange(this.resumeAt, this.resumeAt);
    }
  }

  /** @param {boolean} on */
  showReading(on) {
    if (!on) this.leaveView();
    this.stopButton.hidden = !on;
    this.readButton.hidden = on;
    if (on) this.stopButton.focus({ preventScroll: true });
    else if (document.activeElement === this.stopButton) this.readButton.focus({ preventScroll: true });
  }

  async sample() {
    this.stop();
    this.status.textContent = "正在合成试听…";
    const r = await synthesize(SAMPLE, this.voiceId());
    if (!r.ok) {
      this.status.textContent = "";
      if (!(await sendToSettings(r.status, r.error))) this.status.textContent = r.error;
      return;
    }
    const player = this.players[0];
    if (player.dataset.url) URL.revokeObjectURL(player.dataset.url);
    player.dataset.url = URL.createObjectURL(r.audio);
    player.src = player.dataset.url;
    this.status.textContent = "试听中";
    await player.play().catch(() => (this.status.textContent = "无法播放试听音频。"));
  }
}
