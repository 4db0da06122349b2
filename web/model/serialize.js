// The workspace as JSON text, rebuilt only where it changed. Documents are values that
// are never changed in place, so the text of every object can be kept beside it: after a
// keystroke only the edited chapter and the objects above it are written again, and the
// other chapters' texts are joined as they are.

/** @type {WeakMap<object, string>} */
const texts = new WeakMap();

/**
 * JSON text of `value`, as JSON.stringify would write it.
 * @param {unknown} value
 * @returns {string}
 */
export function serialize(value) {
  if (value === null || typeof value !== "object") return JSON.stringify(value) ?? "null";
  const known = texts.get(value);
  if (known !== undefined) return known;
  let out;
  if (Array.isArray(value)) {
    out = "[" + value.map((v) => (v === undefined || typeof v === "function" ? "null" : serialize(v))).join(",") + "]";
  } else {
    const parts = [];
    for (const [k, v] of Object.entries(value)) {
      if (v === undefined || typeof v === "function") continue;
      parts.push(JSON.stringify(k) + ":" + serialize(v));
    }
    out = "{" + parts.join(",") + "}";
  }
  texts.set(value, out);
  return out;
}

/**
 * Makes `value` serialize as `original` would, for as long as `value` is unchanged. A
 * document read from the store keeps what this editor does not understand (a member of
 * the wrong type, an unknown member) exactly as it was until the author changes it.
 * @param {object} value
 * @param {unknown} original
 */
export function serializeAs(value, original) {
  texts.set(value, JSON.stringify(original) ?? "null");
}
