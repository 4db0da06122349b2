// The settings routes of the host: the model and the speech settings, each to read, save,
// try out and reset. The host never sends a key back; its views say only whether one is set.

import { request } from "./http.js";

/**
 * The model settings in force, as the host shows them.
 * @typedef {object} ModelSettings
 * @property {string} provider     "openai-compatible", "gemini" or "deepseek"
 * @property {string} baseUrl
 * @property {string} fastModel
 * @property {string} smartModel
 * @property {string} thinking     "", "enabled" or "disabled"
 * @property {string} keyEnv       the environment variable that supplies this provider's key
 * @property {boolean} hasKey
 * @property {boolean} configured
 * @property {string} source       "file" when saved settings are in force, "env" otherwise
 * @property {string} [keyStorage] after a save only: "keychain", "file" or "none"
 */

/**
 * Changes to the model settings. An empty or missing member leaves that setting as it is;
 * one made only of white space empties it.
 * @typedef {object} ModelChanges
 * @property {string} [provider]
 * @property {string} [baseUrl]
 * @property {string} [apiKey]
 * @property {string} [fastModel]
 * @property {string} [smartModel]
 * @property {string} [thinking]
 * @property {boolean} [clearKey]
 */

/**
 * The speech settings in force.
 * @typedef {object} SpeechSettings
 * @property {boolean} configured
 * @property {string} baseUrl
 * @property {string} model
 * @property {string | null} defaultVoiceId
 * @property {string} language
 * @property {boolean} hasKey
 * @property {string} source       "file" or "env", as for the model settings
 */

/**
 * Changes to the speech settings; empty members leave a setting as it is.
 * @typedef {object} SpeechChanges
 * @property {string} [apiKey]
 * @property {string} [baseUrl]
 * @property {string} [model]
 * @property {string} [voiceId]
 * @property {string} [language]
 */

/**
 * @template T
 * @typedef {{ok: true, data: T} | import("./http.js").Failure} Outcome
 */

/**
 * @template T
 * @param {import("./http.js").Result} r @param {(data: any) => T} [shape]
 * @returns {Outcome<T>}
 */
function outcome(r, shape = (data) => data) {
  return r.ok ? { ok: true, data: shape(r.data) } : r;
}

/** @returns {Promise<Outcome<ModelSettings>>} */
export async function loadModelSettings() {
  return outcome(await request("GET", "/api/settings/llm"));
}

/** @param {ModelChanges} changes @returns {Promise<Outcome<ModelSettings>>} */
export async function saveModelSettings(changes) {
  return outcome(await request("POST", "/api/settings/llm", { json: changes }));
}

/**
 * One call to the model with the settings as they would be after `changes`; nothing is saved.
 * @param {ModelChanges} changes @returns {Promise<Outcome<{reply: string, latencyMs: number}>>}
 */
export async function testModelSettings(changes) {
  return outcome(await request("POST", "/api/settings/llm/test", { json: changes }));
}

/** Forgets the saved model settings and key. @returns {Promise<Outcome<ModelSettings>>} */
export async function resetModelSettings() {
  return outcome(await request("POST", "/api/settings/llm/reset"));
}

// The speech routes answer the bare view on save and reset, and {public, source} on a read.

/** @returns {Promise<Outcome<SpeechSettings>>} */
export async function loadSpeechSettings() {
  return outcome(await request("GET", "/api/settings/tts"), (data) => ({ ...data?.public, source: data?.source }));
}

/** @param {SpeechChanges} changes @returns {Promise<Outcome<SpeechSettings>>} */
export async function saveSpeechSettings(changes) {
  return outcome(await request("POST", "/api/settings/tts", { json: changes }), (data) => ({ ...data, source: "file" }));
}

/**
 * One synthesis with the settings as they would be after `changes`; nothing is saved.
 * @param {SpeechChanges} changes @returns {Promise<Outcome<{bytes: number, latencyMs: number}>>}
 */
export async function testSpeechSettings(changes) {
  return outcome(await request("POST", "/api/settings/tts/test", { json: changes }));
}

/** Forgets the saved speech settings and key. @returns {Promise<Outcome<SpeechSettings>>} */
export async function resetSpeechSettings() {
  return outcome(await request("POST", "/api/settings/tts/reset"), (data) => ({ ...data, source: "env" }));
}
