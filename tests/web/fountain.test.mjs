// A script as Fountain: each element of the author's text marked so that Fountain reads
// it as that element, and nothing else read as markup.
import assert from "node:assert/strict";
import { describe, it } from "node:test";

import { workFountain } from "../../web/model/fountain.js";

/** @param {string} title @param {string[]} texts */
function work(title, ...texts) {
  return {
    id: "w1", title, mode: /** @type {const} */ ("short_drama"), intent: "", focus: "",
    arc: { lie: "", truth: "" }, trash: [], createdAt: "",
    chapters: texts.map((text, i) => ({ id: `c${i}`, title: `第${i + 1}集`, text })),
  };
}

describe("exporting a script as Fountain", () => {
  it("marks every element of a sample script, line by line", () => {
    const sample = [
      "内景 咖啡馆 日",
      "",
      "△林夏推门进来，看见*陈默*在角落_坐着_。",
      "",
      "林夏",
      "（低声）",
      "你来了。",
      "",
      "陈默：嗯。",
      "林夏（冷笑）：你还敢来？",
      "她转身。",
      "",
      "切至：",
      "",
      "1、外 街道 夜",
      "",
      "INT. HOUSE - DAY",
      "",
      "JOHN (V.O.)",
      "Hi.",
      "",
      "!惊叹开头",
      "#不是章节",
      "BIG LOUD",
      "",
      "内心很乱。",
    ].join("\r\n");
    const { text, dropped } = workFountain(work("咖啡\n馆", sample, "夜色\u0007如墨\u0000"), "某 人");
    assert.equal(dropped, 2);
    assert.deepEqual(text.split("\n"), [
      "Title: 咖啡 馆",
      "Credit: 编剧",
      "Author: 某 人",
      "",
      "# 第1集",
      "",
      ".内景 咖啡馆 日",
      "",
      "△林夏推门进来，看见\\*陈默\\*在角落\\_坐着\\_。",
      "",
      "@林夏",
      "(低声)",
      "你来了。",
      "",
      "@陈默",
      "嗯。",
      "",
      "@林夏",
      "(冷笑)",
      "你还敢来？",
      "",
      "她转身。",
      "",
      "> 切至：",
      "",
      ".1、外 街道 夜",
      "",
      "INT. HOUSE - DAY",
      "",
      "JOHN (V.O.)",
      "Hi.",
      "",
      "!!惊叹开头",
      "!#不是章节",
      "BIG LOUD",
      "",
      "内心很乱。",
      "",
      "# 第2集",
      "",
      "夜色如墨",
      "",
    ]);
  });

  it("exports a work without text, title or author", () => {
    const empty = work("", "");
    empty.chapters[0].title = "";
    assert.equal(workFountain(empty, "").text, "Title: 未命名作品\n\n# 未命名章节\n");
  });
});
