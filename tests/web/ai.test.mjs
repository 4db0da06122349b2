// The AI aids' pure parts: reading the continuation's event stream, the bodies sent, the
// answers shown as cards, and what read-aloud reads.
import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { cardsFor, paragraphRanges } from "../../web/ai/answers.js";
import { EventStreamReader } from "../../web/ai/event_stream.js";
import { passages } from "../../web/ai/passages.js";
import { actionRequest, continuationRequest } from "../../web/ai/requests.js";
import { readProposals, workFromProposal } from "../../web/ai/collision.js";
import { addEntity, editEntity, entitiesOf } from "../../web/ai/entities.js";
import { applySettlement, settleItems, settleRequest } from "../../web/ai/settle.js";
import { bandName, bandsOf, chartGeometry, readForecast } from "../../web/ai/tension.js";
import * as edits from "../../web/model/edits.js";
import { emptyWorkspace } from "../../web/model/schema.js";

describe("reading the continuation's event stream", () => {
  it("gives each event once it is whole, however the text is cut", () => {
    const stream = 'data: {"type":"token","text":"夜色"}\n\ndata: {"type":"token","text":"如墨\\n"}\r\n\r\ndata: {"type":"done"}\n\n';
    for (const size of [1, 3, 7, stream.length]) {
      const reader = new EventStreamReader();
      const got = [];
      for (let i = 0; i < stream.length; i += size) got.push(...reader.feed(stream.slice(i, i + size)));
      got.push(...reader.end());
      assert.deepEqual(got, [{ type: "token", text: "夜色" }, { type: "token", text: "如墨\n" }, { type: "done" }], `pieces of ${size}`);
    }
  });
  it("reads errors, events without their blank line, and survives what it does not know", () => {
    const reader = new EventStreamReader();
    const got = reader.feed(': comment\nevent: x\ndata: not json\n\ndata: {"type":"error","message":"额度不足"}\n\ndata: {"type":"error"}');
    got.push(...reader.end());
    assert.deepEqual(got, [
      { type: "unknown", raw: "not json" },
      { type: "error", message: "额度不足" },
      { type: "error", message: "续写失败，请稍后重试。" },
    ]);
  });
});

describe("the bodies sent from the open work and chapter", () => {
  let doc = edits.addWork(emptyWorkspace(), { title: "长夜", mode: "screenplay", intent: "见光", lie: "谎", truth: "真" });
  const work = () => doc.works[0];
  doc = addEntity(doc, work().id, { name: "沈砚" });
  const chapter = { ...work().chapters[0], text: "前文。后文。", pov: "沈砚" };
  it("continuation: the text up to the caret, the chosen length and tone, the version to avoid", () => {
    const body = continuationRequest(work(), chapter, { before: "前文。", targetWords: 500, tone: "intense", avoidText: "旧版" });
    assert.equal(body.actionType, "inline_expand");
    assert.equal(body.content, "前文。");
    assert.equal(body.projectTitle, "长夜");
    assert.equal(body.mode, "screenplay");
    assert.equal(body.authorIntent, "见光");
    assert.equal(body.povName, "沈砚");
    assert.deepEqual([body.targetWords, body.tone, body.avoidText], [500, "intense", "旧版"]);
  });
  it("aids: the selection, the query, the book's names and the arc compass", () => {
    const body = actionRequest("name_gen", work(), chapter, { selectedText: "选", query: "民国" });
    assert.deepEqual(body.existingNames, ["沈砚"]);
    assert.deepEqual(body.arcCompass, { theLie: "谎", theTruth: "真" });
    assert.equal(body.intentPrompt, "民国");
    assert.equal(body.selectedText, "选");
  });
});

describe("answers as cards", () => {
  const cases = [
    ["sensory", { chips: [{ sense: "smell", senseLabel: "嗅觉", detail: "铁锈味", weaveSentence: "他闻到铁锈味。" }] },
      [{ title: "嗅觉", lines: ["铁锈味", "他闻到铁锈味。"], insert: "他闻到铁锈味。" }]],
    ["name_gen", { names: [{ name: "沈砚", vibe: "冷", note: 3 }, { vibe: "无名" }] },
      [{ title: "沈砚", lines: ["冷", "3"], entity: { name: "沈砚", type: "角色" } }]],
    ["beta_read", { reactions: [{ paragraphIndex: 1, readerName: "老书虫", comment: "水" }, { paragraphIndex: "2", comment: "好" }] },
      [{ title: "老书虫", lines: ["水"], paragraph: 1 }, { title: "读者", lines: ["好"] }]],
    ["fact_check", { topic: "巡捕房", bullets: ["三班倒", 7, null], writingTip: "写灯" },
      [{ title: "巡捕房", lines: ["· 三班倒", "· 7", "写作提示：写灯"] }]],
    ["deslop", { original: "原", rewritten: "新", rationale: "去套话" },
      [{ title: "去套路改写", lines: ["去套话"], rewrite: { original: "原", rewritten: "新" } }]],
  ];
  for (const [type, answer, cards] of cases) {
    it(`${type}: what is readable is shown`, () => assert.deepEqual(cardsFor(type, answer), cards));
  }
  it("an answer of the wrong shape gives no cards and no failure", () => {
    for (const bad of [null, "text", [], { chips: "x" }, { branches: [1, "a", null] }, { rewritten: 5 }]) {
      for (const type of ["sensory", "subvert", "name_gen", "beta_read", "fact_check", "foil_mirror", "deslop", "subtext"]) {
        assert.ok(Array.isArray(cardsFor(type, bad)));
      }
    }
    assert.deepEqual(cardsFor("subtext", { rewritten: 5 }), []);
  });
  it("paragraphs are counted as the host counts them", () => {
    const text = "一\r\n\r\n二\n行\n\n\n\n三\n\n  \n\n";
    assert.deepEqual(paragraphRanges(text).map((r) => text.slice(r.start, r.end)), ["一", "二\n行", "三"]);
  });
});

describe("what read-aloud reads", () => {
  it("from the caret: the rest of its paragraph, then each following one, blank lines skipped", () => {
    const text = "第一段。\n第二段开头，第二段后半。\n\n第三段。";
    const from = text.indexOf("第二段后半");
    assert.deepEqual(passages(text, from, from).map((p) => p.text), ["第二段后半。", "第三段。"]);
    assert.deepEqual(passages(text, 0, 0).map((p) => [p.start, p.end]), [[0, 4], [5, 17], [19, 23]]);
  });
  it("a selection: only what is selected", () => {
    const text = "甲乙丙\n丁戊";
    assert.deepEqual(passages(text, 1, 5).map((p) => p.text), ["乙丙", "丁"]);
  });
  it("a paragraph over 2000 characters is cut after a sentence within the limit", () => {
    const long = `${"字".repeat(1500)}。${"字".repeat(1000)}`;
    const got = passages(long, 0, 0);
    assert.deepEqual(got.map((p) => p.text.length), [1501, 1000]);
    assert.ok(got.every((p) => Array.from(p.text).length <= 2000));
  });
});

describe("entities kept on the work", () => {
  it("are read leniently and added once per name", () => {
    let doc = edits.addWork(emptyWorkspace(), { title: "t" });
    const id = doc.works[0].id;
    doc = addEntity(doc, id, { name: " 沈砚 " });
    doc = addEntity(doc, id, { name: "沈砚" });
    assert.deepEqual(entitiesOf(doc.works[0]).map((e) => e.name), ["沈砚"]);
    const stored = { ...doc.works[0], entities: [null, { name: 3 }, { name: "阿九", snapshot: [{ key: "loc", val: 1, locked: "yes" }, 5], extra: 1 }] };
    const read = entitiesOf(/** @type {any} */ (stored));
    assert.deepEqual(read.map((e) => e.name), ["3", "阿九"]);
    assert.deepEqual(read[1].snapshot, [{ key: "loc", label: "loc", val: "1", locked: false }]);
    assert.equal(/** @type {any} */ (read[1]).extra, 1);
  });
});

describe("the settler's changes", () => {
  let doc = edits.addWork(emptyWorkspace(), { title: "长夜" });
  const workId = doc.works[0].id;
  const chapterId = doc.works[0].chapters[0].id;
  doc = addEntity(doc, workId, { name: "沈砚", aliases: ["砚哥"] });
  const shen = entitiesOf(doc.works[0])[0];
  doc = editEntity(doc, workId, shen.id, { snapshot: [{ key: "location", label: "位置", val: "城南", locked: true }, { key: "condition", label: "状态", val: "完好", locked: false }] });
  const answer = {
    rollingSummary: "沈砚夜探钟楼。",
    updates: [
      { entityName: "砚哥", entityType: "角色", changes: [
        { key: "location", label: "位置", nextVal: "钟楼", reason: "他去了钟楼" },
        { key: "condition", label: "状态", nextVal: "负伤", reason: "中刀" },
        { key: "inventory", label: "随身", nextVal: "怀表", reason: "捡到" },
        "bad", { key: "x" }] , secret: "他是卧底" },
      { entityName: "阿九", entityType: "角色", changes: [{ key: "stance", label: "立场", nextVal: "敌对", reason: "" }] },
      { entityName: "", changes: [] },
      42,
    ],
  };
  it("sends the chapter and every entity with its locks", () => {
    const body = settleRequest(doc.works[0], { ...doc.works[0].chapters[0], text: "正文" });
    assert.equal(body.nodeContent, "正文");
    assert.deepEqual(body.existingEntities[0].currentSnapshot[0], { key: "location", label: "位置", val: "城南", locked: true });
  });
  it("lists changes by entity (found by alias too), new entities and the summary; a locked one is marked", () => {
    const items = settleItems(answer, entitiesOf(doc.works[0]));
    assert.deepEqual(items.map((i) => [i.kind, i.entityName, i.key ?? "", i.old ?? "", i.next, i.locked]), [
      ["field", "沈砚", "location", "城南", "钟楼", true],
      ["field", "沈砚", "condition", "完好", "负伤", false],
      ["field", "沈砚", "inventory", "", "怀表", false],
      ["attribute", "沈砚", "secret", "", "他是卧底", false],
      ["entity", "阿九", "", "", "阿九", false],
      ["summary", "", "", "", "沈砚夜探钟楼。", false],
    ]);
  });
  it("applies what was accepted, never a locked attribute, and keeps the summary on the chapter", () => {
    const items = settleItems(answer, entitiesOf(doc.works[0]));
    const next = applySettlement(doc, workId, chapterId, items.filter((i) => i.key !== "inventory"));
    const [s, jiu] = entitiesOf(next.works[0]);
    assert.deepEqual(s.snapshot.map((f) => `${f.key}=${f.val}`), ["location=城南", "condition=负伤"]);
    assert.equal(s.secret, "他是卧底");
    assert.deepEqual(jiu.snapshot, [{ key: "stance", label: "立场", val: "敌对", locked: false }]);
    assert.equal(/** @type {any} */ (next.works[0].chapters[0]).summary, "沈砚夜探钟楼。");
  });
  it("an answer of the wrong shape proposes nothing", () => {
    for (const bad of [null, "x", { updates: "x" }, { updates: [{ entityName: 5, changes: {} }] }]) {
      assert.ok(Array.isArray(settleItems(bad, [])));
    }
  });
});

describe("the rhythm forecast", () => {
  it("bands: the work's thresholds, 45 and 75 when unset; each score falls in one band", () => {
    assert.deepEqual(bandsOf(/** @type {any} */ ({})), { lowMax: 45, highMin: 75 });
    const bands = bandsOf(/** @type {any} */ ({ tensionBands: { lowMax: 30, highMin: "x" } }));
    assert.deepEqual(bands, { lowMax: 30, highMin: 75 });
    assert.deepEqual([0, 30, 31, 74, 75, 100].map((s) => bandName(s, bands)), ["低张力", "低张力", "中张力", "中张力", "高张力", "高张力"]);
  });
  it("reads what can be drawn: scores clamped, bands put in order, chapters without a score left out", () => {
    const read = readForecast({ arcSummary: 1, chapters: [
      { predictedTitle: "甲", predictedTension: 120, confidenceLow: 99, confidenceHigh: 80 },
      { predictedTension: "60" }, null,
      { predictedTension: 40, emotionTags: ["紧", 3, null] }] });
    assert.deepEqual(read.chapters.map((c) => [c.title, c.tension, c.low, c.high, c.tags]), [["甲", 100, 80, 100, []], ["预测第 2 节", 40, 40, 40, ["紧", "3"]]]);
    assert.equal(read.summary, "1");
    assert.deepEqual(readForecast("nonsense"), { summary: "", chapters: [] });
  });
  it("the forecast continues the written curve from its last point", () => {
    const g = chartGeometry([0, 100], [{ title: "", tension: 50, low: 40, high: 60, role: "", outline: "", hook: "", tags: [], cast: [], rationale: "" }], { width: 120, height: 120, pad: 10 });
    assert.equal(g.writtenPath, "10,110 60,10");
    assert.equal(g.forecastPath, "60,10 110,60");
    assert.equal(g.band, "110,50 110,70");
  });
});

describe("a collision proposal as a new work", () => {
  it("reads what it can and makes the beats the first chapters, their summaries the notes", () => {
    const [p, q] = readProposals({ proposals: [
      { title: "甲", logline: "卖点", theLie: "谎", theTruth: "真", goldenThree: ["一", "二"], beats: [{ title: "", beatSummary: "梗概", tension: 5 }, "x", { title: "尾" }] },
      { logline: "只有卖点" }, { beats: [] }, 7] });
    assert.equal(p.goldenThree, "一；二");
    assert.equal(q.title, "");
    const doc = workFromProposal(emptyWorkspace(), p, "novel");
    const w = doc.works[0];
    assert.deepEqual([w.title, w.intent, w.arc.lie, w.arc.truth], ["甲", "卖点", "谎", "真"]);
    assert.deepEqual(w.chapters.map((c) => [c.title, /** @type {any} */ (c).notes]), [["第1章", "梗概\n张力：5"], ["尾", ""]]);
    assert.equal(doc.currentChapterId, w.chapters[0].id);
    assert.equal(workFromProposal(emptyWorkspace(), q, "screenplay").works[0].chapters.length, 1);
  });
});
