// Autosave and the journal of unsaved edits.
import assert from "node:assert/strict";
import { describe, it } from "node:test";

import * as edits from "../../web/model/edits.js";
import { emptyWorkspace } from "../../web/model/schema.js";
import { Journal, applyEntries, unsavedEntries } from "../../web/state/journal.js";
import { SaveQueue } from "../../web/state/save_queue.js";

/** A save queue over a scripted host: every save waits until the test answers it. */
function harness() {
  const timers = [];
  const calls = [];
  let doc = "v0";
  const states = [];
  const queue = new SaveQueue({
    serialize: () => doc,
    save: (text, options) => new Promise((resolve) => calls.push({ text, options, resolve })),
    onState: (s) => states.push(s.phase),
    setTimer: (fn, ms) => {
      const t = { fn, ms, live: true };
      timers.push(t);
      return t;
    },
    clearTimer: (t) => (t.live = false),
  });
  const fire = () => {
    const live = timers.filter((t) => t.live);
    for (const t of live) t.live = false;
    for (const t of live) t.fn();
  };
  const ok = (etag = "") => ({ ok: true, status: 200, data: { current: { bytes: 10 } }, etag });
  const settle = () => new Promise((r) => setImmediate(r));
  return { queue, calls, timers, states, fire, ok, settle, edit: (v) => { doc = v; queue.changed(); } };
}

describe("autosave", () => {
  it("saves once after the pause, whatever the number of keystrokes", () => {
    const h = harness();
    h.edit("v1");
    h.edit("v2");
    h.edit("v3");
    assert.equal(h.calls.length, 0);
    h.fire();
    assert.deepEqual(h.calls.map((c) => c.text), ["v3"]);
  });

  it("keeps one save in flight and saves the newest state right after it", async () => {
    const h = harness();
    h.edit("v1");
    h.fire();
    h.edit("v2");
    h.edit("v3");
    h.fire();
    assert.equal(h.calls.length, 1, "no second save while one runs");
    h.calls[0].resolve(h.ok('"1"'));
    await h.settle();
    assert.deepEqual(h.calls.map((c) => c.text), ["v1", "v3"]);
    assert.equal(h.calls[1].options.etag, '"1"', "the next save names the copy it replaces");
    h.calls[1].resolve(h.ok('"2"'));
    await h.settle();
    assert.equal(h.queue.dirty, false);
    assert.equal(h.queue.state.phase, "saved");
  });

  it("flush resolves only once every edit made before it is stored", async () => {
    const h = harness();
    h.edit("v1");
    const done = h.queue.flush();
    let resolved = null;
    done.then((v) => (resolved = v));
    assert.equal(h.calls.length, 1);
    h.edit("v2"); // typed while the save runs: not part of this flush
    h.calls[0].resolve(h.ok());
    await h.settle();
    assert.equal(resolved, true);
    assert.equal(h.calls.length, 2, "the later edit is saved right after");
  });

  it("retries an unreachable host with growing pauses and at once when it is back", async () => {
    const h = harness();
    h.edit("v1");
    h.fire();
    h.calls[0].resolve({ ok: false, status: 0, error: "无法连接", offline: true });
    await h.settle();
    assert.equal(h.queue.state.phase, "failed");
    assert.equal(h.queue.state.offline, true);
    const pauses = [h.timers.at(-1).ms];
    h.fire();
    h.calls[1].resolve({ ok: false, status: 503, error: "本地存储不可用", offline: false });
    await h.settle();
    pauses.push(h.timers.at(-1).ms);
    assert.ok(pauses[1] > pauses[0], `pauses grow: ${pauses}`);
    assert.equal(h.queue.state.message, "本地存储不可用");
    h.queue.hostBack();
    assert.equal(h.calls.length, 3);
    h.calls[2].resolve(h.ok());
    await h.settle();
    assert.equal(h.queue.state.phase, "saved");
  });

  it("does not repeat a refused document until it changes", async () => {
    const h = harness();
    h.edit("huge");
    h.fire();
    h.calls[0].resolve({ ok: false, status: 400, error: "工作区超过 16MB，已跳过保存", offline: false });
    await h.settle();
    assert.equal(h.queue.state.phase, "refused");
    h.fire();
    assert.equal(h.calls.length, 1);
    assert.equal(h.queue.dirty, true, "the text is still unsaved, and kept");
    h.edit("smaller");
    h.fire();
    assert.equal(h.calls.length, 2);
  });

  it("stops on a conflict until the author chooses, then overwrites without a precondition", async () => {
    const h = harness();
    let told = "";
    h.queue.deps.onConflict = (m) => (told = m);
    h.queue.loaded('"5"', 10);
    h.edit("mine");
    h.fire();
    assert.equal(h.calls[0].options.etag, '"5"');
    h.calls[0].resolve({ ok: false, status: 409, error: "工作区已在别处更改", offline: false });
    await h.settle();
    assert.equal(told, "工作区已在别处更改");
    h.edit("mine 2");
    h.fire();
    assert.equal(h.calls.length, 1, "no save behind the author's back");
    h.queue.overwrite();
    assert.equal(h.calls.length, 2);
    assert.equal(h.calls[1].options.etag, "");
    assert.equal(h.calls[1].text, "mine 2");
  });

  it("never saves a read-only document", () => {
    const h = harness();
    h.queue.setReadOnly();
    h.edit("v1");
    h.fire();
    assert.equal(h.calls.length, 0);
  });

  it("warns as the stored size nears the limit", async () => {
    const h = harness();
    h.edit("v1");
    h.fire();
    h.calls[0].resolve({ ok: true, status: 200, data: { current: { bytes: 14 * 1024 * 1024 } }, etag: "" });
    await h.settle();
    assert.equal(h.queue.state.nearLimit, true);
  });
});

describe("the journal of unsaved edits", () => {
  const memory = () => {
    const m = new Map();
    return { getItem: (k) => m.get(k) ?? null, setItem: (k, v) => m.set(k, String(v)), removeItem: (k) => m.delete(k) };
  };

  it("holds what differs from the saved copy and lays it back over that copy", () => {
    let saved = edits.addWork(emptyWorkspace(), { title: "书" });
    const w = saved.currentWorkId;
    saved = edits.addChapter(saved, w, "二");
    const [one, two] = saved.works[0].chapters;
    let doc = edits.setChapterText(saved, w, two.id, "关窗前刚写的句子");
    doc = edits.addChapter(doc, w, "三");
    doc = edits.setChapterText(doc, w, doc.currentChapterId, "新章");
    const entries = unsavedEntries(doc, saved);
    assert.equal(entries.length, 1);
    assert.deepEqual(entries[0].chapters.map((c) => c.text), ["关窗前刚写的句子", "新章"]);

    const journal = new Journal(memory());
    journal.write(doc, saved, '"7"');
    const record = journal.read();
    assert.equal(record.base, '"7"');
    const { doc: back, chapters } = applyEntries(saved, record.entries);
    assert.equal(chapters, 2);
    assert.deepEqual(back.works[0].chapters.map((c) => c.text), [one.text, "关窗前刚写的句子", "新章"]);
    journal.write(saved, saved, '"7"');
    assert.equal(journal.read(), null, "nothing unsaved: nothing kept");
  });

  it("keeps works created before the first save", () => {
    const doc = edits.addWork(emptyWorkspace(), { title: "新书" });
    const { doc: back, chapters } = applyEntries(emptyWorkspace(), unsavedEntries(doc, null));
    assert.equal(back.works[0].title, "新书");
    assert.equal(chapters, 1);
  });

  it("survives storage that refuses or is missing", () => {
    const full = { getItem: () => "{not json", setItem: () => { throw new Error("quota"); }, removeItem: () => {} };
    const journal = new Journal(full);
    assert.equal(journal.read(), null);
    journal.write(edits.addWork(emptyWorkspace(), { title: "书" }), null, "");
    new Journal(null).write(emptyWorkspace(), null, "");
  });
});
