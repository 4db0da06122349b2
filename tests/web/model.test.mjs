// The workspace document: counting, serializing, reading stored copies, edits, exports.
import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { chapterCount, countCharacters } from "../../web/model/count.js";
import * as edits from "../../web/model/edits.js";
import { chapterText, fileName, workMarkdown, workText } from "../../web/model/export.js";
import { findAll } from "../../web/model/find.js";
import { readWorkspace } from "../../web/model/migrate.js";
import { SCHEMA_VERSION, emptyWorkspace } from "../../web/model/schema.js";
import { serialize } from "../../web/model/serialize.js";

describe("counting characters as Chinese writers do", () => {
  const cases = [
    ["", 0],
    ["夜色如墨", 4],
    ["夜色 如墨\n", 4],
    ["全角空格\u3000不算", 6],
    ["emoji 😀 counts once", 16],
    ["𠀀𪜀 beyond the BMP", 14],
    ["lone \ud800 surrogate", 14],
    ["line\u2028sep\u2029para\u00a0nbsp\ufeff", 15],
    ["\t\r\n\v\f", 0],
  ];
  for (const [text, n] of cases) {
    it(`${JSON.stringify(text)} → ${n}`, () => assert.equal(countCharacters(text), n));
  }
  it("remembers a chapter's count while the chapter value is unchanged", () => {
    const c = { id: "c", title: "t", text: "一二三" };
    assert.equal(chapterCount(c), 3);
    assert.equal(chapterCount({ ...c, text: "一二三四" }), 4);
  });
});

describe("serializing only what changed", () => {
  it("writes what JSON.stringify writes, before and after edits", () => {
    let doc = edits.addWork(emptyWorkspace(), { title: "书<&>", mode: "novel" });
    const workId = doc.currentWorkId;
    for (let i = 0; i < 5; i++) doc = edits.addChapter(doc, workId, `第${i}章`);
    assert.equal(serialize(doc), JSON.stringify(doc));
    const chapterId = doc.works[0].chapters[2].id;
    const next = edits.setChapterText(doc, workId, chapterId, "新的\u2028文字 \ud800 😀 \"引号\"");
    assert.equal(serialize(next), JSON.stringify(next));
    assert.equal(serialize(doc), JSON.stringify(doc), "the old value's text is unchanged");
    assert.deepEqual(JSON.parse(serialize(next)), JSON.parse(JSON.stringify(next)));
  });
});

describe("reading a stored workspace", () => {
  it("keeps members it does not know, on every level, through an edit", () => {
    const stored = {
      schema: 1, app: "quorvel-editor", futureRoot: { a: 1 },
      works: [{ id: "w1", title: "书", mode: "novel", intent: "", focus: "", arc: { lie: "", truth: "", extra: 2 },
        chapters: [{ id: "c1", title: "一", text: "原文", tags: ["x"] }, { id: "c2", title: "二", text: "别动" }],
        trash: [], createdAt: "", plot: [1, 2] }],
      currentWorkId: "w1", currentChapterId: "c1", settings: { dailyTarget: 100, fontSize: 18, theme: "sepia" },
      daily: { date: "", baseline: 0 },
    };
    const { doc, notices, readOnly } = readWorkspace(structuredClone(stored));
    assert.deepEqual(notices, []);
    assert.equal(readOnly, false);
    const next = edits.setChapterText(doc, "w1", "c1", "改过");
    const back = JSON.parse(serialize(next));
    assert.deepEqual(back.futureRoot, { a: 1 });
    assert.deepEqual(back.works[0].plot, [1, 2]);
    assert.deepEqual(back.works[0].chapters[0].tags, ["x"]);
    assert.equal(back.works[0].chapters[0].text, "改过");
    assert.deepEqual(back.works[0].chapters[1], stored.works[0].chapters[1]);
    assert.equal(back.works[0].arc.extra, 2);
    assert.equal(back.settings.theme, "sepia");
  });

  it("writes an untouched foreign document back exactly as it was", () => {
    const foreign = { notes: ["a", "b"], works: "not a list", count: 3 };
    const { doc, notices } = readWorkspace(structuredClone(foreign));
    assert.ok(notices.length > 0, "the author is told");
    assert.deepEqual(JSON.parse(serialize(doc)), foreign);
    const changed = JSON.parse(serialize(edits.addWork(doc, { title: "新书" })));
    assert.deepEqual(changed.notes, ["a", "b"]);
    assert.equal(changed.count, 3);
    assert.equal(changed.unreadable.works, "not a list", "the unreadable member is kept aside");
    assert.equal(changed.works.length, 1);
  });

  it("reads what it can of damaged works and chapters", () => {
    const raw = {
      schema: 1, app: "quorvel-editor",
      works: [42, { id: "w", title: 7, chapters: ["一段文字", { id: "c", text: 99 }, null] }],
    };
    const { doc, notices } = readWorkspace(raw);
    assert.equal(doc.works.length, 1);
    const [w] = doc.works;
    assert.equal(w.title, "作品 2");
    assert.deepEqual(w.chapters.map((c) => c.text), ["一段文字", "", ""]);
    assert.equal(w.chapters[1].unreadable?.text, 99);
    assert.ok(notices.some((n) => n.includes("无法读取")));
  });

  it("opens a newer editor's document read-only and does not rewrite its schema", () => {
    const { doc, readOnly, notices } = readWorkspace({ schema: SCHEMA_VERSION + 1, app: "quorvel-editor", works: [] });
    assert.equal(readOnly, true);
    assert.equal(doc.schema, SCHEMA_VERSION + 1);
    assert.ok(notices.some((n) => n.includes("只读")));
  });

  it("gives duplicate ids new ones", () => {
    const { doc } = readWorkspace({ works: [{ id: "w", chapters: [{ id: "c", text: "" }, { id: "c", text: "" }] }] });
    const ids = doc.works[0].chapters.map((c) => c.id);
    assert.equal(new Set(ids).size, 2);
  });
});

describe("editing the document", () => {
  const start = () => {
    let doc = edits.addWork(emptyWorkspace(), { title: "书" });
    const w = doc.currentWorkId;
    doc = edits.addChapter(doc, w, "二");
    doc = edits.addChapter(doc, w, "三");
    return { doc, w };
  };
  const titles = (doc) => doc.works[0].chapters.map((c) => c.title);

  it("deletes into the trash and undoes to the same place, even after a save and reload", () => {
    const { doc, w } = start();
    const two = doc.works[0].chapters[1];
    const deleted = edits.deleteChapter(doc, w, two.id);
    assert.deepEqual(titles(deleted), ["第一章", "三"]);
    const reloaded = readWorkspace(JSON.parse(serialize(deleted))).doc;
    const undone = edits.undoDelete(reloaded, w);
    assert.deepEqual(titles(undone), ["第一章", "二", "三"]);
    assert.equal(undone.currentChapterId, two.id);
    assert.equal(edits.canUndoDelete(undone, w), false);
  });

  it("keeps one chapter in a work whose last chapter is deleted", () => {
    let doc = edits.addWork(emptyWorkspace(), { title: "书" });
    doc = edits.deleteChapter(doc, doc.currentWorkId, doc.works[0].chapters[0].id);
    assert.equal(doc.works[0].chapters.length, 1);
    assert.equal(doc.currentChapterId, doc.works[0].chapters[0].id);
  });

  it("moves chapters within bounds", () => {
    const { doc, w } = start();
    const first = doc.works[0].chapters[0].id;
    assert.deepEqual(titles(edits.moveChapter(doc, w, first, 2)), ["二", "三", "第一章"]);
    assert.deepEqual(titles(edits.moveChapter(doc, w, first, 99)), ["二", "三", "第一章"]);
    assert.equal(edits.moveChapter(doc, w, first, -1), doc, "moving before the first is no change");
  });

  it("shares unchanged chapters between values", () => {
    const { doc, w } = start();
    const [a, b] = doc.works[0].chapters;
    const next = edits.setChapterText(doc, w, b.id, "新");
    assert.equal(next.works[0].chapters[0], a);
    assert.notEqual(next.works[0].chapters[1], b);
    assert.equal(edits.setChapterText(next, w, b.id, "新"), next, "the same text is no change");
  });

  it("counts today's writing from the day's baseline", () => {
    let { doc, w } = start();
    doc = edits.setChapterText(doc, w, doc.works[0].chapters[0].id, "一二三");
    doc = edits.rollDay(doc, new Date(2026, 0, 1));
    assert.equal(edits.writtenToday(doc), 0);
    doc = edits.setChapterText(doc, w, doc.works[0].chapters[1].id, "四五");
    assert.equal(edits.writtenToday(doc), 2);
    assert.equal(edits.rollDay(doc, new Date(2026, 0, 1, 23)), doc, "same day: no change");
  });
});

describe("finding text", () => {
  it("finds every occurrence, Latin letters regardless of case", () => {
    assert.deepEqual(findAll("钟声，钟声，钟", "钟声"), [0, 3]);
    assert.deepEqual(findAll("Ab ab AB", "ab"), [0, 3, 6]);
    assert.deepEqual(findAll("任何", ""), []);
  });
});

describe("exporting", () => {
  const work = {
    id: "w", title: "书/名:?", mode: "novel", intent: "", focus: "", arc: { lie: "", truth: "" }, trash: [], createdAt: "",
    chapters: [
      { id: "a", title: "第一章", text: "第一行\r\n第二行\n\n# 不是标题\n1. 不是列表\n" },
      { id: "b", title: "第二章 *星*", text: "😀 <&> ]]>" },
    ],
  };
  it("keeps every line of text, in order, in the plain text", () => {
    const txt = workText(work);
    for (const piece of ["第一行\n第二行", "# 不是标题", "😀 <&> ]]>", "第二章 *星*"]) assert.ok(txt.includes(piece), piece);
    assert.ok(txt.indexOf("第一章") < txt.indexOf("第二章"));
    assert.equal(chapterText(work.chapters[1]), "第二章 *星*\n\n😀 <&> ]]>\n");
  });
  it("makes each line a paragraph in Markdown and escapes what would be markup", () => {
    const md = workMarkdown(work);
    assert.match(md, /^# 书\/名:\?\n\n## 第一章\n\n第一行\n\n第二行\n\n\\# 不是标题\n\n\\1. 不是列表\n\n## 第二章 \\\*星\\\*\n\n😀 <&> ]]>\n$/);
  });
  it("makes file names the system accepts", () => {
    assert.equal(fileName('a/b\\c:d*e?f"g<h>i|j'), "a_b_c_d_e_f_g_h_i_j");
    assert.equal(fileName("  ..  "), "未命名");
  });
});

describe("serializing to a Blob of unchanged pieces", () => {
  it("gives the same bytes as the text, before and after an edit of a long chapter", async () => {
    let doc = edits.addWork(emptyWorkspace(), { title: "书" });
    const w = doc.currentWorkId;
    doc = edits.setChapterText(doc, w, doc.currentChapterId, "长".repeat(5000) + "\u2028😀\ud800");
    doc = edits.addChapter(doc, w, "短");
    const { serializeBlob } = await import("../../web/model/serialize.js");
    assert.equal(await serializeBlob(doc).text(), JSON.stringify(doc));
    const next = edits.setChapterText(doc, w, doc.works[0].chapters[0].id, "改");
    assert.equal(await serializeBlob(next).text(), JSON.stringify(next));
  });
});
