// 设定集: the work's characters, props and foreshadowing threads, edited by hand, and
// 结算本章, which asks the settler what this chapter changed and lets the author accept
// the changes one by one (应用 applies the ticked ones; locked attributes are never changed).

import { settle } from "../client/ai.js";
import { ENTITY_TYPES, addEntity, editEntity, entitiesOf, removeEntity } from "../ai/entities.js";
import { setChapterFields } from "../ai/chapter_fields.js";
import { povOf } from "../ai/requests.js";
import { applySettlement, settleItems, settleRequest } from "../ai/settle.js";
import { modelReady, sendToSettings } from "./ai_gate.js";
import { el, field, openDialog, toast } from "./dom.js";

/** @typedef {import("./ai_aids.js").AIContext} AIContext */
/** @typedef {import("../ai/entities.js").Entity} Entity */
/** @typedef {import("../ai/settle.js").SettleItem} SettleItem */

/** @param {AIContext} ctx */
export function codexSection(ctx) {
  const list = el("ul", { class: "ai-entity-list", "aria-label": "实体列表" });
  const name = el("input", { type: "text", "aria-label": "新实体名称", placeholder: "新角色 / 道具 / 伏笔", autocomplete: "off" });
  const type = el("select", { "aria-label": "新实体类型" }, ...ENTITY_TYPES.map((t) => el("option", { value: t, text: t })));
  const add = () => {
    const where = ctx.where();
    if (!where || !name.value.trim()) return;
    ctx.apply(addEntity(ctx.doc(), where.work.id, { name: name.value, type: type.value }));
    name.value = "";
  };
  name.addEventListener("keydown", (e) => e.key === "Enter" && !e.isComposing && add());
  const settleButton = el("button", { text: "结算本章", onclick: () => void runSettle(ctx) });
  const pov = el("select", { "aria-label": "本章视角" });
  pov.addEventListener("change", () => {
    const where = ctx.where();
    if (where) ctx.apply(setChapterFields(ctx.doc(), where.work.id, where.chapter.id, { pov: pov.value }));
  });
  const section = el("section", { class: "ai-section", "aria-label": "设定集" },
    el("div", { class: "ai-row" }, settleButton),
    el("label", { class: "ai-row" }, el("span", { text: "本章视角" }), pov),
    el("div", { class: "ai-row" }, name, type, el("button", { text: "添加实体", onclick: add })),
    list);
  /** @type {unknown} */
  let shown = null;
  return {
    section,
    render() {
      // Compared by identity: typing re-renders every frame, and the codex changes rarely.
      const where = ctx.where();
      const work = where?.work;
      const chapterPov = where ? povOf(where.chapter) : "";
      const raw = /** @type {Record<string, unknown> | undefined} */ (work)?.entities ?? work;
      if (raw === shown && pov.value === chapterPov) return;
      shown = raw;
      const entities = entitiesOf(work);
      const names = entities.filter((e) => e.type === "角色").map((e) => e.name);
      if (chapterPov && !names.includes(chapterPov)) names.push(chapterPov);
      pov.replaceChildren(el("option", { value: "", text: "不锁定" }), ...names.map((n) => el("option", { value: n, text: n })));
      pov.value = chapterPov;
      list.replaceChildren(...entities.map((e) => el("li", {},
        el("button", { class: "ai-entity", text: `${e.name}（${e.type}）`, "aria-label": `编辑实体：${e.name}`, onclick: () => editDialog(ctx, e) }),
        el("span", { class: "ai-status", text: e.snapshot.map((f) => `${f.label}：${f.val}${f.locked ? "🔒" : ""}`).join("；") }))));
      if (!entities.length) list.append(el("li", { class: "ai-status", text: "还没有实体：可手动添加，或从起名、镜像角色、结算本章加入。" }));
    },
  };
}

/** @param {AIContext} ctx @param {Entity} entity */
function editDialog(ctx, entity) {
  const d = openDialog({ title: `编辑实体：${entity.name}`, wide: true });
  const input = (/** @type {string} */ value) => el("input", { type: "text", value, autocomplete: "off" });
  const name = input(entity.name);
  const aliases = input(entity.aliases.join("、"));
  const type = input(entity.type);
  const status = input(entity.foreshadowStatus === "none" ? "" : entity.foreshadowStatus);
  const voiceprint = input(entity.voiceprint);
  const secret = input(entity.secret);
  const rows = el("div", { class: "ai-fields" });
  /** @param {{key: string, label: string, val: string, locked: boolean}} f */
  const row = (f) => {
    const label = el("input", { type: "text", value: f.label, "aria-label": "属性名", autocomplete: "off" });
    const val = el("input", { type: "text", value: f.val, "aria-label": `${f.label || "属性"}的值`, autocomplete: "off" });
    const locked = el("input", { type: "checkbox", checked: f.locked, "aria-label": `锁定${f.label || "属性"}` });
    const r = el("div", { class: "ai-row" }, label, val, el("label", {}, locked, "锁定"), el("button", { text: "删除", onclick: () => r.remove() }));
    r.dataset.key = f.key;
    rows.append(r);
  };
  entity.snapshot.forEach(row);
  d.body.append(
    field("名称", name), field("别名（用、分隔）", aliases), field("类型", type), field("伏笔状态", status),
    field("声纹", voiceprint), field("秘密", secret),
    el("h3", { text: "属性快照" }), rows,
    el("button", { text: "添加属性", onclick: () => row({ key: "", label: "", val: "", locked: false }) }));
  d.actions.append(
    el("button", { class: "danger", text: "删除实体", onclick: () => {
      const where = ctx.where();
      if (where) ctx.apply(removeEntity(ctx.doc(), where.work.id, entity.id));
      d.close();
    } }),
    el("button", { text: "取消", onclick: () => d.close() }),
    el("button", { class: "primary", text: "保存", onclick: () => {
      const where = ctx.where();
      if (!where || !name.value.trim()) return;
      const snapshot = [...rows.children].map((r) => {
        const [label, val, , ] = r.querySelectorAll("input");
        const locked = /** @type {HTMLInputElement} */ (r.querySelector("input[type=checkbox]")).checked;
        const l = /** @type {HTMLInputElement} */ (label).value.trim();
        return { key: /** @type {HTMLElement} */ (r).dataset.key || l, label: l, val: /** @type {HTMLInputElement} */ (val).value, locked };
      }).filter((f) => f.key);
      ctx.apply(editEntity(ctx.doc(), where.work.id, entity.id, {
        name: name.value.trim(),
        aliases: aliases.value.split(/[、,，]/).map((a) => a.trim()).filter((a) => a),
        type: type.value.trim() || "角色",
        foreshadowStatus: status.value.trim() || "none",
        voiceprint: voiceprint.value,
        secret: secret.value,
        snapshot,
      }));
      d.close();
    } }));
}

/** @param {AIContext} ctx */
async function runSettle(ctx) {
  const where = ctx.where();
  if (!where) return;
  if (!(await modelReady())) return;
  const { work, chapter } = where;
  const d = openDialog({ title: "结算本章", wide: true });
  const status = el("p", { class: "ai-status", role: "status", text: "正在结算本章…" });
  const alert = el("p", { class: "form-error", role: "alert" });
  const list = el("div", { class: "ai-settle-list", role: "group", "aria-label": "结算结果" });
  const apply = el("button", { class: "primary", text: "应用", disabled: true });
  const retry = el("button", { text: "重试", hidden: true });
  d.body.append(status, alert, list);
  d.actions.append(retry, el("button", { text: "关闭", onclick: () => d.close() }), apply);
  /** @type {{item: SettleItem, box: HTMLInputElement}[]} */
  let boxes = [];
  const controller = new AbortController();
  d.dialog.addEventListener("close", () => controller.abort());

  const run = async () => {
    status.textContent = "正在结算本章…";
    alert.textContent = "";
    retry.hidden = true;
    const r = await settle(settleRequest(work, chapter), controller.signal);
    if (controller.signal.aborted) return;
    if (!r.ok) {
      status.textContent = "";
      if (await sendToSettings(r.status, r.error)) return d.close();
      alert.textContent = r.error;
      retry.hidden = false;
      return;
    }
    const items = settleItems(r.data, entitiesOf(work));
    status.textContent = items.length ? `本章有 ${items.length} 项变更，勾选要应用的：` : "本章没有需要结算的变更。";
    boxes = items.map((item) => ({ item, box: el("input", { type: "checkbox", checked: !item.locked, disabled: item.locked }) }));
    list.replaceChildren(...boxes.map(({ item, box }) => el("label", { class: "ai-settle-item" }, box, el("span", { text: describe(item) }))));
    apply.disabled = items.length === 0;
  };
  retry.addEventListener("click", () => void run());
  apply.addEventListener("click", () => {
    const now = ctx.where();
    if (!now || now.work.id !== work.id) return d.close();
    const accepted = boxes.filter((b) => b.box.checked && !b.item.locked).map((b) => b.item);
    ctx.apply(applySettlement(ctx.doc(), work.id, chapter.id, accepted));
    toast(`已应用 ${accepted.length} 项结算变更`);
    d.close();
  });
  await run();
}

/** @param {SettleItem} item */
function describe(item) {
  const reason = item.reason ? `（${item.reason}）` : "";
  switch (item.kind) {
    case "field":
    case "attribute":
      return `${item.entityName} · ${item.label}：${item.old || "（空）"} → ${item.next}${reason}${item.locked ? " 〔已锁定，不会改动〕" : ""}`;
    case "entity":
      return `新实体：${item.entityName}（${item.entityType}）${(item.fields ?? []).map((f) => ` ${f.label}：${f.val}`).join("；")}${reason}`;
    default:
      return `本章摘要：${item.next}`;
  }
}
