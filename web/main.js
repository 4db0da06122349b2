// The editor: reads the workspace from the host, shows it, turns the author's actions into
// new workspace values, and keeps the host's copy up to date. Views only draw the current
// value and report events; every change goes through `apply`.

import { request } from "./client/http.js";
import { backupWorkspace, loadLatest, loadVersion, restoreVersion, saveWorkspace } from "./client/workspace.js";
import * as edits from "./model/edits.js";
import { chapterText, fileName, workMarkdown, workText } from "./model/export.js";
import { readWorkspace } from "./model/migrate.js";
import { emptyWorkspace } from "./model/schema.js";
import { prepareBlobs, serialize, serializeBlob } from "./model/serialize.js";
import { Journal, applyEntries } from "./state/journal.js";
import { SaveQueue, STORE_LIMIT_BYTES } from "./state/save_queue.js";
import { clearBanner, setBanner } from "./views/banners.js";
import { ChapterList } from "./views/chapter_list.js";
import { byId, download, el, openDialog, sizeText, toast } from "./views/dom.js";
import { EditorPane } from "./views/editor_pane.js";
import { PUBLISHED_KINDS, exportPublished, syncExportMenu } from "./views/export_menu.js";
import { FindPanel } from "./views/find_panel.js";
import { mountAI } from "./views/ai_mount.js";
import { askNewWork } from "./views/new_work_dialog.js";
import { StatusBar } from "./views/status_bar.js";
import { openVersionsDialog } from "./views/versions_dialog.js";

/** @typedef {import("./model/schema.js").Workspace} Workspace */

const OFFLINE_POLL_MS = 2000;
const JOURNAL_DELAY_MS = 300;

/** @type {Workspace} */
let doc = emptyWorkspace();
let readOnly = false;
let appVersion = "";
/** the value whose text the host holds: what the journal compares against */
/** @type {Workspace | null} */
let savedDoc = null;
/** the value being saved right now */
/** @type {Workspace | null} */
let savingDoc = null;
/** what the journal's edits apply to: the stored copy's ETag, or its time */
let savedBase = "";
let journalTimer = 0;
let offlineTimer = 0;

const journal = new Journal();
const queue = new SaveQueue({
  serialize: () => {
    savingDoc = doc;
    return serializeBlob(doc);
  },
  save: (text, options) => saveWorkspace(text, appVersion, options),
  onState: showSaveState,
  onSaved: (result) => {
    savedDoc = savingDoc;
    savedBase = result.etag || result.data?.current?.createdAt || savedBase;
    if (savedDoc === doc) journal.clear();
    else writeJournal();
  },
  onConflict: () => void resolveConflict(),
});

const status = new StatusBar();
const chapterList = new ChapterList(/** @type {HTMLUListElement} */ (byId("chapter-list")), {
  select: (id) => switchTo(edits.selectChapter(doc, id)),
  move: (id, to) => apply(edits.moveChapter(doc, currentWorkId(), id, to)),
});
const editor = new EditorPane(
  /** @type {HTMLInputElement} */ (byId("chapter-title")),
  /** @type {HTMLTextAreaElement} */ (byId("chapter-text")),
  {
    text: (id, text) => apply(edits.setChapterText(doc, currentWorkId(), id, text), { typing: true }),
    title: (id, title) => apply(edits.renameChapter(doc, currentWorkId(), id, title)),
  },
);
const find = new FindPanel({
  where: () => ({ work: edits.currentWork(doc), chapterId: edits.currentChapter(doc)?.id ?? "" }),
  reveal: (match) => {
    switchTo(edits.selectChapter(doc, match.chapterId));
    editor.reveal(match.start, match.end);
  },
});

const ai = mountAI(
  {
    doc: () => doc,
    apply: (next) => apply(next),
    where: () => {
      const work = edits.currentWork(doc);
      const chapter = edits.currentChapter(doc);
      return work && chapter ? { work, chapter } : null;
    },
    area: /** @type {HTMLTextAreaElement} */ (byId("chapter-text")),
  },
  { bar: byId("ai-bar"), panel: byId("ai-panel"), collide: [byId("new-work"), byId("welcome-new-work")] },
  {
    opened: () => {
      showApp();
      void queue.flush();
    },
  },
);

function currentWorkId() {
  return edits.currentWork(doc)?.id ?? "";
}

/**
 * Makes `next` the current workspace. A change the author made is saved and journaled;
 * `persist: false` is for what only moves the view (the chosen chapter, a new day). What
 * typing changes (counts) is drawn once per frame, however many keys the frame holds.
 * @param {Workspace} next @param {{persist?: boolean, typing?: boolean}} [options]
 */
function apply(next, options = {}) {
  if (next === doc) return;
  if (readOnly && options.persist !== false) return;
  doc = next;
  if (options.persist !== false) {
    queue.changed();
    clearTimeout(journalTimer);
    journalTimer = window.setTimeout(writeJournal, JOURNAL_DELAY_MS);
  }
  if (!options.typing) render();
  else if (!frameRequested) {
    frameRequested = true;
    requestAnimationFrame(() => {
      frameRequested = false;
      render();
    });
  }
}
let frameRequested = false;

/** Another chapter or work: shown at once, and what was typed is saved at once. @param {Workspace} next */
function switchTo(next) {
  apply(next, { persist: false });
  if (queue.dirty) void queue.flush();
}

function writeJournal() {
  clearTimeout(journalTimer);
  if (!readOnly) journal.write(doc, savedDoc, savedBase);
}

function render() {
  const work = edits.currentWork(doc);
  const chapter = edits.currentChapter(doc);
  renderWorkSelect();
  setText(byId("work-title"), work?.title ?? "");
  chapterList.render(work, chapter?.id ?? "", readOnly);
  editor.render(chapter, readOnly);
  ai.render(doc, readOnly);
  status.showCounts(doc, work, chapter);
  setDisabled(byId("undo-delete"), readOnly || !edits.canUndoDelete(doc, work?.id ?? ""));
  for (const id of ["add-chapter", "delete-chapter", "new-work"]) setDisabled(byId(id), readOnly);
  // A property on the root restyles the whole page (the long text included): only on change.
  const size = `${doc.settings.fontSize}px`;
  const root = document.documentElement.style;
  if (root.getPropertyValue("--editor-size") !== size) root.setProperty("--editor-size", size);
}

// Writes that would cost a layout even when nothing changes are made only on a change.
/** @param {HTMLElement} node @param {string} text */
function setText(node, text) {
  if (node.textContent !== text) node.textContent = text;
}

/** @param {HTMLButtonElement} button @param {boolean} disabled */
function setDisabled(button, disabled) {
  if (button.disabled !== disabled) button.disabled = disabled;
}

let workOptions = "";
function renderWorkSelect() {
  const select = /** @type {HTMLSelectElement} */ (byId("work-select"));
  const key = doc.works.map((w) => `${w.id}\u0000${w.title}`).join("\u0001");
  if (key !== workOptions) {
    workOptions = key;
    select.replaceChildren(...doc.works.map((w) => el("option", { value: w.id, text: w.title || "未命名作品" })));
  }
  const id = currentWorkId();
  if (select.value !== id) select.value = id;
}

/** @param {import("./state/save_queue.js").SaveState} s */
function showSaveState(s) {
  status.showSave(s);
  if (s.phase === "failed" && s.offline) {
    setBanner("offline", "warn", "无法连接澄篇本地服务。可以继续写，文字保留在本机，服务恢复后会自动保存。");
    startOfflinePoll();
  } else if (s.phase !== "saving") {
    clearBanner("offline");
  }
  if (s.phase === "refused") {
    setBanner("refused", "error", `未能保存：${s.message}。你的文字仍在编辑器中，没有丢失；请导出备份或删减内容后再试。`, [
      { label: "导出全书 TXT", run: () => exportAs("work-txt") },
    ]);
  } else if (s.phase === "saved") {
    clearBanner("refused");
  }
  if (s.nearLimit) {
    setBanner("size", "warn", `工作区已有 ${sizeText(s.bytes)}，接近 16MB 的存储上限（${Math.round((s.bytes / STORE_LIMIT_BYTES) * 100)}%）。超过上限后将无法保存，请导出并移出不再需要的作品。`);
  } else {
    clearBanner("size");
  }
}

function startOfflinePoll() {
  if (offlineTimer) return;
  offlineTimer = window.setInterval(async () => {
    const r = await request("GET", "/api/health");
    if (r.ok || r.status > 0) {
      clearInterval(offlineTimer);
      offlineTimer = 0;
      queue.hostBack();
    }
  }, OFFLINE_POLL_MS);
}

async function resolveConflict() {
  const d = openDialog({ title: "工作区已在别处更改", role: "alertdialog" });
  d.body.append(el("p", {
    text: "在你打开之后，另一个窗口或标签页保存了这个工作区。可以用这里的内容覆盖它，或者载入存储中的版本（这里的内容会先另存为备份，可在「版本历史」中找回）。",
  }));
  const error = el("p", { class: "form-error", role: "alert" });
  d.body.append(error);
  const reload = el("button", { text: "载入存储的版本" });
  const overwrite = el("button", { class: "primary", text: "用这里的内容覆盖" });
  d.actions.append(reload, overwrite);
  overwrite.addEventListener("click", () => {
    d.close();
    queue.overwrite();
  });
  reload.addEventListener("click", async () => {
    const kept = await backupWorkspace(serialize(doc), appVersion);
    if (!kept.ok) {
      error.textContent = `未能先备份这里的内容：${kept.error}`;
      return;
    }
    if (await reloadFromStore()) d.close();
    else error.textContent = "未能载入存储的版本，请稍后再试。";
  });
}

/** Replaces the editor's workspace with the host's current copy. */
async function reloadFromStore() {
  const r = await loadLatest();
  if (!r.ok || !r.found) return false;
  const read = readWorkspace(r.workspace);
  readOnly = read.readOnly;
  savedDoc = read.doc;
  savedBase = r.etag || r.info.createdAt;
  doc = edits.rollDay(read.doc);
  journal.clear();
  queue.replaced(r.etag, r.info.bytes);
  if (readOnly) queue.setReadOnly();
  showNotices(read.notices);
  editor.chapterId = ""; // show the stored text even for the same chapter
  render();
  return true;
}

/** @param {string} id */
async function restore(id) {
  if (!(await queue.flush())) {
    toast("当前内容还没有保存，暂不恢复。");
    return false;
  }
  let r = await restoreVersion(id, appVersion, queue.etag);
  if (!r.ok && (r.status === 404 || r.status === 405)) {
    // A host without the restore route: save the chosen copy as current ourselves.
    const copy = await loadVersion(id);
    if (!copy.ok) {
      toast(copy.error);
      return false;
    }
    r = await saveWorkspace(JSON.stringify(copy.data.workspace), appVersion, { etag: queue.etag });
  }
  if (!r.ok) {
    toast(`恢复失败：${r.error}`);
    return false;
  }
  await reloadFromStore();
  toast("已恢复所选版本。恢复前的内容已保存为一个版本。");
  return true;
}

/** @param {string} kind */
function exportAs(kind) {
  const work = edits.currentWork(doc);
  const chapter = edits.currentChapter(doc);
  if (!work) return;
  if (kind === "chapter-txt" && chapter) {
    download(`${fileName(work.title)} - ${fileName(chapter.title)}.txt`, chapterText(chapter), "text/plain;charset=utf-8");
  } else if (kind === "work-txt") {
    download(`${fileName(work.title)}.txt`, workText(work), "text/plain;charset=utf-8");
  } else if (kind === "work-md") {
    download(`${fileName(work.title)}.md`, workMarkdown(work), "text/markdown;charset=utf-8");
  } else if (PUBLISHED_KINDS.includes(kind)) {
    const keepAuthor = (/** @type {string} */ authorName) => apply(edits.changeSettings(doc, { authorName }));
    void exportPublished(kind, { work, chapter, author: doc.settings.authorName ?? "", keepAuthor });
  }
}

/** @param {string[]} notices */
function showNotices(notices) {
  notices.forEach((text, i) => setBanner(`notice-${i}`, "info", text, [{ label: "知道了", run: () => clearBanner(`notice-${i}`) }]));
}

async function newWork() {
  const fields = await askNewWork();
  if (!fields) return;
  apply(edits.addWork(doc, fields));
  showApp();
  void queue.flush();
  byId("chapter-text").focus();
}

function showApp() {
  byId("loading").hidden = true;
  byId("welcome").hidden = doc.works.length > 0;
  byId("app").hidden = doc.works.length === 0;
}

function setFocusMode(/** @type {boolean} */ on) {
  const app = byId("app");
  app.classList.toggle("focus-mode", on);
  byId("focus-toggle").setAttribute("aria-pressed", String(on));
  document.querySelector(".focus-exit")?.remove();
  if (on) {
    app.append(el("button", { class: "focus-exit", text: "退出专注", onclick: () => setFocusMode(false) }));
    byId("chapter-text").focus();
  }
}

function bindControls() {
  chapterList.bind();
  editor.bind();
  find.bind();
  byId("welcome-new-work").addEventListener("click", newWork);
  byId("new-work").addEventListener("click", newWork);
  byId("work-select").addEventListener("change", (/** @type {Event} */ e) =>
    switchTo(edits.selectWork(doc, /** @type {HTMLSelectElement} */ (e.target).value)));
  byId("add-chapter").addEventListener("click", () => {
    apply(edits.addChapter(doc, currentWorkId()));
    byId("chapter-title").focus();
    byId("chapter-title").select();
  });
  byId("delete-chapter").addEventListener("click", () => {
    const chapter = edits.currentChapter(doc);
    if (!chapter) return;
    apply(edits.deleteChapter(doc, currentWorkId(), chapter.id));
    toast(`已删除「${chapter.title}」，可点「撤销」恢复。`);
  });
  byId("undo-delete").addEventListener("click", () => apply(edits.undoDelete(doc, currentWorkId())));
  byId("backup").addEventListener("click", async () => {
    const r = await backupWorkspace(serialize(doc), appVersion);
    toast(r.ok ? "已创建备份" : `备份失败：${r.error}`);
  });
  byId("versions").addEventListener("click", () => openVersionsDialog({ restore }));
  byId("focus-toggle").addEventListener("click", () => setFocusMode(!byId("app").classList.contains("focus-mode")));
  const exportButton = byId("export");
  const menu = byId("export-menu");
  const closeMenu = () => {
    menu.hidden = true;
    exportButton.setAttribute("aria-expanded", "false");
  };
  exportButton.addEventListener("click", () => {
    menu.hidden = !menu.hidden;
    exportButton.setAttribute("aria-expanded", String(!menu.hidden));
    syncExportMenu(menu, edits.currentWork(doc));
    if (!menu.hidden) /** @type {HTMLElement} */ (menu.querySelector("button"))?.focus();
  });
  menu.addEventListener("click", (e) => {
    const kind = e.target instanceof HTMLElement ? e.target.dataset.export : undefined;
    if (!kind) return;
    closeMenu();
    exportAs(kind);
  });
  menu.addEventListener("keydown", (e) => {
    if (e.key === "Escape") {
      closeMenu();
      exportButton.focus();
    }
  });
  document.addEventListener("click", (e) => {
    if (!menu.hidden && e.target instanceof Node && !menu.contains(e.target) && e.target !== exportButton) closeMenu();
  });
  byId("settings").addEventListener("click", async () => (await import("./views/settings_dialog.js")).openSettingsDialog());
  byId("about").addEventListener("click", async () => (await import("./views/about_dialog.js")).openAboutDialog());
  const target = /** @type {HTMLInputElement} */ (byId("daily-target"));
  target.addEventListener("change", () => {
    const n = Math.round(Number(target.value));
    if (Number.isFinite(n) && n > 0) apply(edits.changeSettings(doc, { dailyTarget: n }));
    else target.value = String(doc.settings.dailyTarget);
  });
  const fontStep = (/** @type {number} */ d) =>
    apply(edits.changeSettings(doc, { fontSize: Math.max(12, Math.min(36, doc.settings.fontSize + d)) }));
  byId("font-smaller").addEventListener("click", () => fontStep(-1));
  byId("font-larger").addEventListener("click", () => fontStep(1));

  document.addEventListener("keydown", (e) => {
    const mod = e.ctrlKey || e.metaKey;
    if (mod && e.key.toLowerCase() === "f") {
      e.preventDefault();
      find.open();
    } else if (mod && e.key.toLowerCase() === "s") {
      e.preventDefault();
      void queue.flush();
    } else if (e.key === "F11") {
      e.preventDefault();
      setFocusMode(!byId("app").classList.contains("focus-mode"));
    } else if (e.key === "Escape" && byId("app").classList.contains("focus-mode") && !document.querySelector("dialog[open]")) {
      setFocusMode(false);
    }
  });

  // Leaving the page: the journal first (synchronous, survives whatever comes next), then
  // a save that may outlive the page.
  const leave = () => {
    if (readOnly || !queue.dirty) return;
    writeJournal();
    void queue.flush({ keepalive: true });
  };
  window.addEventListener("pagehide", leave);
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "hidden") leave();
  });
  window.addEventListener("beforeunload", (e) => {
    if (readOnly || !queue.dirty) return;
    leave();
    e.preventDefault();
  });
  // Checked each minute: a new day starts a new daily count.
  setInterval(() => apply(edits.rollDay(doc), { persist: false }), 60000);
}

/** The window asks this before it closes: resolves once everything typed is saved. */
/** @type {any} */ (window).quorvelFlush = async () => {
  writeJournal();
  return queue.flush();
};

async function boot() {
  bindControls();
  const info = await request("GET", "/api/app-info");
  if (info.ok && typeof info.data?.version === "string") appVersion = info.data.version;
  const loadingText = byId("loading-text");
  for (;;) {
    const r = await loadLatest();
    if (r.ok) {
      start(r);
      return;
    }
    if (!r.offline) {
      loadingText.textContent = `无法读取工作区：${r.error}`;
      const retry = byId("loading-retry");
      retry.hidden = false;
      await new Promise((resolve) => retry.addEventListener("click", resolve, { once: true }));
      retry.hidden = true;
      loadingText.textContent = "正在打开工作区…";
      continue;
    }
    loadingText.textContent = "正在连接澄篇本地服务…";
    await new Promise((resolve) => setTimeout(resolve, OFFLINE_POLL_MS));
  }
}

/** @param {Awaited<ReturnType<typeof loadLatest>> & {ok: true}} r */
function start(r) {
  if (!r.found) {
    doc = emptyWorkspace();
    savedDoc = null;
    queue.loaded("", 0);
  } else {
    const read = readWorkspace(r.workspace);
    doc = read.doc;
    readOnly = read.readOnly;
    savedDoc = doc;
    savedBase = r.etag || r.info.createdAt;
    queue.loaded(r.etag, r.info.bytes);
    if (readOnly) queue.setReadOnly();
    showNotices(read.notices);
  }
  doc = edits.rollDay(doc);
  recoverJournal();
  render();
  showApp();
  prepareBlobs(doc.works.flatMap((w) => w.chapters));
  if (doc.works.length > 0) byId("chapter-text").focus();
}

/** Edits that never reached the host last time: laid over the copy they were made on. */
function recoverJournal() {
  const record = journal.read();
  if (!record || readOnly) return;
  const { doc: recovered, chapters } = applyEntries(doc, record.entries);
  if (chapters === 0) {
    journal.clear();
    return;
  }
  if (record.base === savedBase) {
    apply(recovered);
    setBanner("journal", "info", `已恢复上次关闭前尚未保存的 ${chapters} 章内容。`, [
      { label: "知道了", run: () => clearBanner("journal") },
    ]);
    return;
  }
  // The stored copy changed since (another window saved): keep the edits as a backup
  // rather than laying them over text they were not written against.
  void backupWorkspace(serialize(recovered), appVersion).then((r) => {
    if (!r.ok) return;
    journal.clear();
    setBanner("journal", "info", "上次关闭前有未保存的内容，但存储中的工作区之后又被修改过；那些内容已另存为备份，可在「版本历史」中找回。", [
      { label: "知道了", run: () => clearBanner("journal") },
    ]);
  });
}

void boot();
