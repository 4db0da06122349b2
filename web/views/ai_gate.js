// An aid used before its key is set opens the settings at the right part with the host's
// words, instead of ending in a bare error.

import { loadModelSettings } from "../client/settings.js";
import { settingsFor } from "../client/ai.js";

/** @param {"model" | "speech"} focus @param {string} message */
export async function openSettingsAt(focus, message) {
  (await import("./settings_dialog.js")).openSettingsDialog({ focus, message });
}

/** True when the model is configured; otherwise the settings are opened and false returned. */
export async function modelReady() {
  const r = await loadModelSettings();
  // A host that cannot say (an older one, or offline) gets the request and answers for itself.
  if (!r.ok || r.data.configured !== false) return true;
  await openSettingsAt("model", `配置不完整：请检查 ${r.data.keyEnv || "LLM_API_KEY"} 与服务地址/模型`);
  return false;
}

/**
 * Opens the settings when a refusal says a key is missing or wrong; true when it did.
 * @param {number} status @param {string} message
 */
export async function sendToSettings(status, message) {
  const part = settingsFor(status, message);
  if (!part) return false;
  await openSettingsAt(part, message);
  return true;
}
