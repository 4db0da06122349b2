// Small DOM helpers shared by the views: element building, dialogs, notices.

/**
 * An element with attributes (`class`, `text`, `on<event>` handlers, others as attributes)
 * and children.
 * @template {keyof HTMLElementTagNameMap} K
 * @param {K} tag
 * @param {Record<string, any>} [attrs]
 * @param {...(Node | string | null | undefined | false)} children
 * @returns {HTMLElementTagNameMap[K]}
 */
export function el(tag, attrs = {}, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(attrs)) {
    if (value === undefined || value === null || value === false) continue;
    if (key === "class") node.className = value;
    else if (key === "text") node.textContent = value;
    else if (key.startsWith("on") && typeof value === "function") node.addEventListener(key.slice(2), value);
    else if (key in node && typeof value !== "string") /** @type {any} */ (node)[key] = value;
    else node.setAttribute(key, value === true ? "" : String(value));
  }
  for (const child of children) {
    if (child === null || child === undefined || child === false) continue;
    node.append(child);
  }
  return node;
}

/** @param {string} id @returns {any} */
export function byId(id) {
  const node = document.getElementById(id);
  if (!node) throw new Error(`missing #${id}`);
  return node;
}

let dialogCount = 0;

/**
 * A modal dialog named by its heading. Esc closes it (as the platform does); `onClose`
 * runs however it closes. The dialog removes itself from the page once closed.
 * @param {{title: string, role?: "dialog" | "alertdialog", wide?: boolean, onClose?: () => void}} options
 */
export function openDialog(options) {
  const headingId = `dialog-title-${++dialogCount}`;
  const body = el("div", { class: "dialog-body" }, el("h2", { id: headingId, text: options.title }));
  const actions = el("div", { class: "dialog-actions" });
  const dialog = el("dialog", { "aria-labelledby": headingId, class: options.wide ? "wide" : "" }, body, actions);
  if (options.role === "alertdialog") dialog.setAttribute("role", "alertdialog");
  dialog.addEventListener("close", () => {
    options.onClose?.();
    dialog.remove();
  });
  document.body.append(dialog);
  dialog.showModal();
  return { dialog, body, actions, close: () => dialog.close() };
}

/**
 * Asks a yes-or-no question in an alert dialog.
 * @param {{title: string, message: string, confirm: string, cancel?: string, danger?: boolean}} options
 * @returns {Promise<boolean>}
 */
export function confirmDialog(options) {
  return new Promise((resolve) => {
    let answer = false;
    const d = openDialog({ title: options.title, role: "alertdialog", onClose: () => resolve(answer) });
    d.body.append(el("p", { text: options.message }));
    const cancel = el("button", { text: options.cancel ?? "取消", onclick: () => d.close() });
    const ok = el("button", {
      text: options.confirm,
      class: options.danger ? "primary danger" : "primary",
      onclick: () => {
        answer = true;
        d.close();
      },
    });
    d.actions.append(cancel, ok);
    cancel.focus();
  });
}

/** A short notice that fades by itself. @param {string} message @param {number} [ms] */
export function toast(message, ms = 4000) {
  const box = document.getElementById("toasts");
  if (!box) return;
  const node = el("div", { class: "toast", role: "status", text: message });
  box.append(node);
  setTimeout(() => node.remove(), ms);
}

/**
 * A labelled form field; `control` gets the label as its accessible name.
 * @param {string} label @param {HTMLElement} control @param {string} [note]
 */
export function field(label, control, note) {
  control.setAttribute("aria-label", label);
  return el("label", { class: "field-row" }, el("span", { text: label }), control, note ? el("span", { class: "field-note", text: note }) : null);
}

/** "HH:MM" of a date, local time. @param {Date} date */
export function clock(date) {
  return `${String(date.getHours()).padStart(2, "0")}:${String(date.getMinutes()).padStart(2, "0")}`;
}

/** A byte size for people. @param {number} bytes */
export function sizeText(bytes) {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / 1024 / 1024).toFixed(2)} MB`;
}

/**
 * Offers `text` as a file download: the window's save dialog or the browser's download.
 * @param {string} name @param {string} text @param {string} type
 */
export function download(name, text, type) {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const a = el("a", { href: url, download: name });
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}
