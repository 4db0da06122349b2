// The host's AI and speech routes. Every call gives a value: the answer, or the host's
// Chinese message with its status. The continuation is read as it streams; aborting its
// signal closes the connection, which ends the model call in the host.

import { OFFLINE_MESSAGE, request } from "./http.js";
import { EventStreamReader } from "../ai/event_stream.js";

/** @typedef {import("./http.js").Result} Result */

/** @param {string} type @param {Record<string, unknown>} body @param {AbortSignal} [signal] */
export function runAction(type, body, signal) {
  return request("POST", "/api/quorvel/action", { json: { ...body, actionType: type }, signal });
}

/** @param {Record<string, unknown>} body @param {AbortSignal} [signal] */
export const askAdvisor = (body, signal) => request("POST", "/api/quorvel/advisor", { json: body, signal });
/** @param {Record<string, unknown>} body @param {AbortSignal} [signal] */
export const settle = (body, signal) => request("POST", "/api/quorvel/settle", { json: body, signal });
/** @param {Record<string, unknown>} body @param {AbortSignal} [signal] */
export const forecast = (body, signal) => request("POST", "/api/quorvel/rhythm-forecast", { json: body, signal });
/** @param {Record<string, unknown>} body @param {AbortSignal} [signal] */
export const collide = (body, signal) => request("POST", "/api/quorvel/concept-collide", { json: body, signal });

/**
 * @typedef {object} StreamEnd
 * @property {"done" | "error" | "aborted" | "broken"} how   broken: the stream ended without its closing event
 * @property {string} message   the host's message for "error" and "broken"
 * @property {number} status    the HTTP status when the host refused before streaming
 */

/**
 * Asks for a continuation; `onToken` gets each piece as it arrives.
 * @param {Record<string, unknown>} body @param {(text: string) => void} onToken @param {AbortSignal} signal
 * @returns {Promise<StreamEnd>}
 */
export async function streamContinuation(body, onToken, signal) {
  let response;
  try {
    response = await fetch("/api/quorvel/action", {
      method: "POST",
      headers: { "Content-Type": "application/json", Accept: "text/event-stream" },
      body: JSON.stringify(body),
      signal,
      cache: "no-store",
    });
  } catch {
    if (signal.aborted) return { how: "aborted", message: "", status: 0 };
    return { how: "broken", message: OFFLINE_MESSAGE, status: 0 };
  }
  if (!response.ok || !(response.headers.get("Content-Type") ?? "").startsWith("text/event-stream")) {
    let message = `本地服务返回了无法识别的答复（HTTP ${response.status}）`;
    try {
      const data = JSON.parse(await response.text());
      if (typeof data?.error === "string" && data.error) message = data.error;
    } catch {
      // the status says enough
    }
    return { how: "error", message, status: response.status };
  }
  const reader = response.body?.getReader();
  if (!reader) return { how: "broken", message: "本地服务的答复无法读取。", status: response.status };
  const decoder = new TextDecoder();
  const events = new EventStreamReader();
  try {
    for (;;) {
      const { value, done } = await reader.read();
      const got = done ? events.feed(decoder.decode()).concat(events.end()) : events.feed(decoder.decode(value, { stream: true }));
      for (const e of got) {
        if (e.type === "token") onToken(e.text);
        else if (e.type === "done") return { how: "done", message: "", status: 200 };
        else if (e.type === "error") return { how: "error", message: e.message, status: 200 };
      }
      if (done) return { how: "broken", message: "续写中途断开，已保留收到的部分。", status: 200 };
    }
  } catch {
    if (signal.aborted) return { how: "aborted", message: "", status: 0 };
    return { how: "broken", message: "续写中途断开，已保留收到的部分。", status: 200 };
  } finally {
    if (signal.aborted) void reader.cancel().catch(() => {});
  }
}

/**
 * Audio of one passage.
 * @param {string} text @param {string} voiceId @param {AbortSignal} [signal]
 * @returns {Promise<{ok: true, audio: Blob} | {ok: false, status: number, error: string}>}
 */
export async function synthesize(text, voiceId, signal) {
  let response;
  try {
    response = await fetch("/api/quorvel/tts", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ text, voiceId }),
      signal,
    });
  } catch {
    return { ok: false, status: 0, error: signal?.aborted ? "已取消" : OFFLINE_MESSAGE };
  }
  if (response.ok) {
    try {
      return { ok: true, audio: await response.blob() };
    } catch {
      return { ok: false, status: 0, error: OFFLINE_MESSAGE };
    }
  }
  let error = `朗读失败（HTTP ${response.status}）`;
  try {
    const data = JSON.parse(await response.text());
    if (typeof data?.error === "string" && data.error) error = data.error;
  } catch {
    // keep the status text
  }
  return { ok: false, status: response.status, error };
}

/**
 * The voice catalogue, searched by `query` when it is not empty.
 * @param {string} query
 * @returns {Promise<{ok: true, configured: boolean, voices: {id: string, name: string}[], defaultVoiceId: string, error: string} | import("./http.js").Failure>}
 */
export async function listVoices(query) {
  const r = await request("GET", `/api/quorvel/tts/voices?limit=100&query=${encodeURIComponent(query)}`);
  if (!r.ok) return r;
  const d = r.data ?? {};
  const voices = Array.isArray(d.voices)
    ? d.voices.filter((/** @type {any} */ v) => v && typeof v.id === "string" && v.id).map((/** @type {any} */ v) => ({ id: v.id, name: typeof v.name === "string" && v.name ? v.name : v.id }))
    : [];
  return {
    ok: true,
    configured: d.configured !== false,
    voices,
    defaultVoiceId: typeof d.defaultVoiceId === "string" ? d.defaultVoiceId : "",
    error: typeof d.error === "string" ? d.error : "",
  };
}

/**
 * Which settings part a refusal points to, when it says a key is missing or wrong.
 * @param {number} status @param {string} message @returns {"model" | "speech" | ""}
 */
export function settingsFor(status, message) {
  if (message.includes("MOSS_API_KEY") || message.includes("语音合成」")) return "speech";
  if (status === 401 || message.includes("设置 → 模型接入") || message.includes("API_KEY")) return "model";
  return "";
}
