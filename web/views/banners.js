// The strip of notices under the toolbar: one banner per concern (offline, a refused
// save, the size warning, notices from reading the workspace), each replaced or removed
// by its own key.

import { byId, el } from "./dom.js";

/**
 * @param {string} key @param {"info" | "warn" | "error"} kind @param {string} text
 * @param {{label: string, run: () => void}[]} [actions]
 */
export function setBanner(key, kind, text, actions = []) {
  const box = byId("banners");
  const node = el("div", { class: `banner ${kind}`, role: kind === "info" ? "status" : "alert" },
    el("span", { class: "banner-text", text }),
    ...actions.map((a) => el("button", { text: a.label, onclick: a.run })));
  node.dataset.key = key;
  const old = box.querySelector(`[data-key="${key}"]`);
  if (old) {
    if (old.textContent === node.textContent && old.className === node.className) return;
    old.replaceWith(node);
  } else box.append(node);
}

/** @param {string} key */
export function clearBanner(key) {
  byId("banners").querySelector(`[data-key="${key}"]`)?.remove();
}
