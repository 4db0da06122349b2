// One request to the host, its outcome as a value: a failed request never throws. The
// host answers failures with {"error": "<中文说明>"}, which is what the author is shown.

export const OFFLINE_MESSAGE = "无法连接澄篇本地服务，正在重试；已输入的文字保留在本机。";

/**
 * @typedef {object} Success
 * @property {true} ok
 * @property {number} status
 * @property {any} data      the parsed answer (null for an empty one)
 * @property {string} etag   the answer's ETag header, "" when none
 */
/**
 * @typedef {object} Failure
 * @property {false} ok
 * @property {number} status   0 when the host could not be reached
 * @property {string} error    in Chinese, for the author
 * @property {boolean} offline
 */
/** @typedef {Success | Failure} Result */

/**
 * @typedef {object} RequestOptions
 * @property {unknown} [json]          a value to send as JSON
 * @property {string | Blob} [body]    JSON already written
 * @property {Record<string, string>} [headers]
 * @property {boolean} [keepalive]     let the request outlive the page (small bodies only)
 * @property {AbortSignal} [signal]
 */

/**
 * @param {string} method @param {string} path @param {RequestOptions} [options]
 * @returns {Promise<Result>}
 */
export async function request(method, path, options = {}) {
  /** @type {Record<string, string>} */
  const headers = { ...(options.headers ?? {}) };
  let body;
  if (options.body !== undefined) body = options.body;
  else if (options.json !== undefined) body = JSON.stringify(options.json);
  if (body !== undefined) headers["Content-Type"] = "application/json";
  let response;
  try {
    response = await fetch(path, {
      method,
      headers,
      body,
      keepalive: options.keepalive,
      signal: options.signal,
      cache: "no-store",
    });
  } catch (e) {
    if (e instanceof DOMException && e.name === "AbortError") {
      return { ok: false, status: 0, error: "已取消", offline: false };
    }
    return { ok: false, status: 0, error: OFFLINE_MESSAGE, offline: true };
  }
  let text = "";
  try {
    text = await response.text();
  } catch {
    return { ok: false, status: 0, error: OFFLINE_MESSAGE, offline: true };
  }
  let data = null;
  let parsed = false;
  if (text.trim() !== "") {
    try {
      data = JSON.parse(text);
      parsed = true;
    } catch {
      parsed = false;
    }
  }
  if (response.ok) {
    if (text.trim() !== "" && !parsed) {
      return { ok: false, status: response.status, error: unreadable(response.status), offline: false };
    }
    return { ok: true, status: response.status, data, etag: response.headers.get("ETag") ?? "" };
  }
  const message = parsed && data && typeof data.error === "string" && data.error ? data.error : unreadable(response.status);
  return { ok: false, status: response.status, error: message, offline: false };
}

/** @param {number} status */
function unreadable(status) {
  return `本地服务返回了无法识别的答复（HTTP ${status}）`;
}
