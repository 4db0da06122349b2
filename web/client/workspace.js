// The workspace routes of the host: the current copy, saves, backups and versions.

import { request } from "./http.js";

/**
 * @typedef {object} CopyInfo
 * @property {string} createdAt
 * @property {string} appVersion
 * @property {number} bytes
 */

/**
 * The stored workspace. `found` is false on a fresh store.
 * @returns {Promise<{ok: true, found: false} | {ok: true, found: true, info: CopyInfo, workspace: unknown, etag: string} | import("./http.js").Failure>}
 */
export async function loadLatest() {
  const r = await request("GET", "/api/workspace/latest");
  if (!r.ok) return r.status === 404 ? { ok: true, found: false } : r;
  const { workspace, ...info } = r.data ?? {};
  return { ok: true, found: true, info, workspace, etag: r.etag };
}

/**
 * The body of a write, built around the document's text without parsing it again.
 * @param {string | Blob} document @param {string} appVersion
 */
function writeBody(document, appVersion) {
  return new Blob([`{"appVersion":${JSON.stringify(appVersion)},"workspace":`, document, "}"], { type: "application/json" });
}

/**
 * Saves the document as the current copy. With `etag`, the host refuses (409) when the
 * stored copy changed since.
 * @param {string | Blob} documentText @param {string} appVersion
 * @param {{etag?: string, keepalive?: boolean}} [options]
 */
export function saveWorkspace(documentText, appVersion, options = {}) {
  /** @type {Record<string, string>} */
  const headers = {};
  if (options.etag) headers["If-Match"] = options.etag;
  return request("POST", "/api/workspace/save", {
    body: writeBody(documentText, appVersion),
    headers,
    keepalive: options.keepalive,
  });
}

/** @param {string | Blob} documentText @param {string} appVersion */
export function backupWorkspace(documentText, appVersion) {
  return request("POST", "/api/workspace/backup", { body: writeBody(documentText, appVersion) });
}

export function listVersions() {
  return request("GET", "/api/workspace/versions");
}

/** @param {string} id */
export function loadVersion(id) {
  return request("GET", `/api/workspace/versions/${encodeURIComponent(id)}`);
}

/** @param {string} id @param {string} appVersion @param {string} [etag] */
export function restoreVersion(id, appVersion, etag) {
  /** @type {Record<string, string>} */
  const headers = {};
  if (etag) headers["If-Match"] = etag;
  return request("POST", `/api/workspace/versions/${encodeURIComponent(id)}/restore`, {
    json: { appVersion },
    headers,
  });
}
