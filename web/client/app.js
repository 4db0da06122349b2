// The program itself: its version, and updating it.

import { request } from "./http.js";

/**
 * @typedef {object} AppInfo
 * @property {string} arch
 * @property {string} platform
 * @property {boolean} updateEnabled
 * @property {string} version   "dev" for a development build
 */

/**
 * What a check found. `error` is the host's explanation when it could not look (updates
 * off in this build, feed unreachable); otherwise `available` says whether there is more.
 * @typedef {object} UpdateCheck
 * @property {boolean} enabled
 * @property {string} current
 * @property {boolean} [available]
 * @property {string} [version]
 * @property {string} [notes]
 * @property {string} [error]
 */

/**
 * @template T
 * @param {string} method @param {string} path
 * @returns {Promise<import("./settings.js").Outcome<T>>}
 */
async function ask(method, path) {
  const r = await request(method, path);
  return r.ok ? { ok: true, data: r.data } : r;
}

/** @returns {Promise<import("./settings.js").Outcome<AppInfo>>} */
export const appInfo = () => ask("GET", "/api/app-info");

/** @returns {Promise<import("./settings.js").Outcome<UpdateCheck>>} */
export const checkUpdate = () => ask("GET", "/api/update/check");

/**
 * Downloads and installs the newest version; on `installed` the program restarts itself a
 * moment after answering. Can take minutes.
 * @returns {Promise<import("./settings.js").Outcome<{installed?: string, upToDate?: boolean, current?: string}>>}
 */
export const installUpdate = () => ask("POST", "/api/update/install");

export const HOST_POLL_MS = 500;
export const HOST_WAIT_LIMIT_MS = 120000;
const HOST_POLL_TIMEOUT_MS = 2000;

/** @param {number} ms */
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

/**
 * Resolves true once the restarted program answers, false when it has not within `limitMs`.
 * The old program keeps answering for a moment after an install, so an answer counts only
 * once the host was seen gone, or when it reports a version other than `previousVersion`
 * (a restart quicker than one poll).
 * @param {{previousVersion?: string, pollMs?: number, limitMs?: number}} [options]
 */
export async function waitForHost(options = {}) {
  const { previousVersion, pollMs = HOST_POLL_MS, limitMs = HOST_WAIT_LIMIT_MS } = options;
  const end = Date.now() + limitMs;
  // A poll that gets no answer counts as no program: whatever holds the connection (a
  // program stopping, or another one on the port) must not hold the wait past its limit.
  const poll = (/** @type {string} */ path) =>
    request("GET", path, { signal: AbortSignal.timeout(Math.max(4 * pollMs, HOST_POLL_TIMEOUT_MS)) });
  let wentAway = false;
  while (Date.now() < end) {
    await sleep(pollMs);
    const health = await poll("/api/health");
    // Any answer, even a failing one, comes from a running program.
    if (health.ok === false && health.status === 0) {
      wentAway = true;
      continue;
    }
    if (wentAway) return true;
    if (previousVersion !== undefined) {
      const info = await poll("/api/app-info");
      if (info.ok && info.data?.version !== previousVersion) return true;
    }
  }
  return false;
}
