// 灵感碰撞: three tags and a form; the proposals as cards, each of which can become a new
// work (以此新建作品).

import { collide } from "../client/ai.js";
import { readProposals, workFromProposal } from "../ai/collision.js";
import { WRITING_MODES } from "../model/schema.js";
import { modelReady, sendToSettings } from "./ai_gate.js";
import { el, field, openDialog } from "./dom.js";

/** @typedef {import("../model/schema.js").Workspace} Workspace */

/** @param {{doc: () => Workspace, apply: (next: Workspace) => void, opened: () => void}} ctx */
export async function openCollision(ctx) {
  if (!(await modelReady())) return;
  const d = openDialog({ title: "灵感碰撞", wide: true });
  const input = (/** @type {string} */ placeholder) => el("input", { type: "text", autocomplete: "off", placeholder });
  const motif = input("如：复仇、逆袭、契约婚姻");
  const profession = input("如：入殓师、天桥算命人");
  const cost = input("如：每用一次失去一段记忆");
  const mode = el("select", {}, ...WRITING_MODES.map((m) => el("option", { value: m.value, text: m.label })));
  const status = el("p", { class: "ai-status", role: "status" });
  const alert = el("p", { class: "form-error", role: "alert" });
  const results = el("div", { class: "ai-results", role: "region", "aria-label": "碰撞结果" });
  const go = el("button", { class: "primary", text: "碰撞" });
  d.body.append(field("核心母题", motif), field("反差职业", profession), field("致命代价", cost), field("体裁", mode), el("div", { class: "ai-row" }, go), status, alert, results);
  d.actions.append(el("button", { text: "关闭", onclick: () => d.close() }));
  const controller = new AbortController();
  d.dialog.addEventListener("close", () => controller.abort());
  motif.focus();

  go.addEventListener("click", async () => {
    go.disabled = true;
    alert.textContent = "";
    status.textContent = "正在碰撞…";
    const chosenMode = /** @type {import("../model/schema.js").WritingMode} */ (mode.value);
    const r = await collide({ motif: motif.value.trim(), profession: profession.value.trim(), cost: cost.value.trim(), mode: chosenMode }, controller.signal);
    go.disabled = false;
    status.textContent = "";
    if (controller.signal.aborted) return;
    if (!r.ok) {
      if (await sendToSettings(r.status, r.error)) return d.close();
      alert.textContent = r.error;
      return;
    }
    const proposals = readProposals(r.data);
    status.textContent = proposals.length ? `${proposals.length} 个提案` : "模型的答复里没有可用的提案，可以再碰撞一次。";
    results.replaceChildren(...proposals.map((p) => el("article", { class: "ai-card", "aria-label": p.title || "提案" },
      el("h4", { text: p.title || "（无题）" }),
      ...[p.logline && `卖点：${p.logline}`, p.conflictEngine && `冲突引擎：${p.conflictEngine}`, p.goldenThree && `开篇引爆：${p.goldenThree}`,
        p.lie && `谎言：${p.lie}`, p.truth && `真相：${p.truth}`, p.beats.length ? `节拍卡：${p.beats.map((b) => b.title).join(" / ")}` : ""]
        .filter((t) => t).map((t) => el("p", { text: t })),
      el("div", { class: "ai-card-actions" }, el("button", {
        text: "以此新建作品",
        onclick: () => {
          ctx.apply(workFromProposal(ctx.doc(), p, chosenMode));
          d.close();
          ctx.opened();
        },
      })))));
  });
}
