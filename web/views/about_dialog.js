// 关于: the program's name, version and platform; checking for and installing an update.
// An install restarts the program, so everything typed is saved first, and the page waits
// for the new program and reloads itself.

import { appInfo, checkUpdate, installUpdate, waitForHost } from "../client/app.js";
import { el, openDialog } from "./dom.js";

/** The editor's save-everything hook: resolves false when something could not be saved. */
function flushEditor() {
  const hook = /** @type {{quorvelFlush?: () => Promise<boolean>}} */ (/** @type {unknown} */ (window)).quorvelFlush;
  return hook ? hook().catch(() => false) : Promise.resolve(true);
}

export function openAboutDialog() {
  const d = openDialog({ title: "关于" });
  const version = el("dd", { text: "…" });
  const platform = el("dd", { text: "…" });
  const updates = el("dd", { text: "…" });
  const alert = el("p", { class: "form-error", role: "alert" });
  const status = el("p", { class: "settings-status", role: "status" });
  const found = el("div", { class: "update-found" });
  found.hidden = true;
  d.body.append(
    el("p", { class: "about-name", text: "澄篇 Quorvel" }),
    el("dl", { class: "about-facts" },
      el("dt", { text: "版本" }), version,
      el("dt", { text: "平台" }), platform,
      el("dt", { text: "自动更新" }), updates),
    found, alert, status);
  const check = el("button", { text: "检查更新" });
  d.actions.append(check, el("button", { text: "关闭", onclick: () => d.close() }));

  let currentVersion = "";
  /** @param {string} message */
  const fail = (message) => {
    status.textContent = "";
    alert.textContent = message;
  };
  /** @param {string} message */
  const say = (message) => {
    alert.textContent = "";
    status.textContent = message;
  };

  appInfo().then((r) => {
    if (!r.ok) return fail(r.error);
    currentVersion = r.data.version;
    version.textContent = r.data.version;
    platform.textContent = `${r.data.platform} / ${r.data.arch}`;
    updates.textContent = r.data.updateEnabled ? "已启用" : "未启用";
  });

  /** @param {HTMLButtonElement} install */
  const runInstall = async (install) => {
    install.disabled = true;
    check.disabled = true;
    const resume = () => {
      install.disabled = false;
      check.disabled = false;
    };
    say("正在保存修改…");
    if (!(await flushEditor())) {
      resume();
      return fail("有修改还没能保存，暂不安装更新。请等保存完成后再试。");
    }
    const progress = el("progress", { "aria-label": "更新进度" });
    found.append(progress);
    say("正在下载并安装更新…");
    const r = await installUpdate();
    if (!r.ok) {
      progress.remove();
      resume();
      return fail(r.error);
    }
    if (r.data.upToDate) {
      progress.remove();
      found.hidden = true;
      check.disabled = false;
      return say("已是最新版本");
    }
    say("正在重新启动…");
    // Carries on if the dialog is closed: the page must follow the program either way.
    if (await waitForHost({ previousVersion: currentVersion || undefined })) location.reload();
    else {
      progress.remove();
      fail("澄篇没有按时重新启动，请手动重新打开。");
    }
  };

  check.addEventListener("click", async () => {
    check.disabled = true;
    found.hidden = true;
    found.replaceChildren();
    say("正在检查更新…");
    const r = await checkUpdate();
    check.disabled = false;
    if (!r.ok) return fail(r.error);
    if (r.data.error) return fail(r.data.error);
    if (!r.data.available) return say("已是最新版本");
    const install = el("button", { class: "primary", text: "安装更新" });
    install.addEventListener("click", () => runInstall(install));
    found.append(el("p", { class: "update-version", text: `新版本 ${r.data.version ?? ""}` }));
    if (r.data.notes) found.append(el("p", { class: "update-notes", text: r.data.notes }));
    found.append(install);
    found.hidden = false;
    say(`发现新版本 ${r.data.version ?? ""}`);
  });
  return d;
}
