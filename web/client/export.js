// The export routes: the host makes EPUB books and Word documents (both ZIP containers)
// from the chapters sent, and answers the file. Failures are values, in Chinese.

import { OFFLINE_MESSAGE } from "./http.js";

/**
 * What the host is sent: the work's title, the author's name and the chapters to export.
 * @typedef {object} ExportBook
 * @property {string} title
 * @property {string} author
 * @property {{title: string, text: string}[]} chapters
 */

/**
 * @typedef {{ok: true, blob: Blob, dropped: number} | {ok: false, error: string}} ExportOutcome
 * `dropped`: characters the file format cannot hold, left out.
 */

/**
 * @param {"epub" | "docx"} format @param {ExportBook} book
 * @returns {Promise<ExportOutcome>}
 */
export async function exportFile(format, book) {
  let response;
  try {
    response = await fetch(`/api/export/${format}`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(book),
      cache: "no-store",
    });
  } catch {
    return { ok: false, error: OFFLINE_MESSAGE };
  }
  try {
    if (response.ok) {
      const dropped = Number(response.headers.get("X-Dropped-Characters") ?? "0");
      return { ok: true, blob: await response.blob(), dropped: Number.isFinite(dropped) ? dropped : 0 };
    }
    const text = await response.text();
    let message = "";
    try {
      const data = JSON.parse(text);
      if (data && typeof data.error === "string") message = data.error;
    } catch {
      // not the error envelope: the status says what is known
    }
    return { ok: false, error: message || `本地服务返回了无法识别的答复（HTTP ${response.status}）` };
  } catch {
    return { ok: false, error: OFFLINE_MESSAGE };
  }
}
