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

// Objects holding a text at least this long (a chapter) are kept as encoded Blobs.
const BLOB_TEXT = 2048;
/** @type {WeakMap<object, Blob>} */
const blobs = new WeakMap();

/** @param {object} value */
function holdsLongText(value) {
  for (const v of Object.values(value)) if (typeof v === "string" && v.length >= BLOB_TEXT) return true;
  return false;
}

/**
 * @param {unknown} value @param {(string | Blob)[]} out
 */
function pieces(value, out) {
  if (value === null || typeof value !== "object") {
    out.push(JSON.stringify(value) ?? "null");
    return;
  }
  const known = blobs.get(value);
  if (known) {
    out.push(known);
    return;
  }
  const text = texts.get(value);
  if (text !== undefined && text.length < BLOB_TEXT) {
    out.push(text);
    return;
  }
  if (holdsLongText(value)) {
    const blob = new Blob([serialize(value)]);
    blobs.set(value, blob);
    out.push(blob);
    return;
  }
  if (Array.isArray(value)) {
    out.push("[");
    value.forEach((v, i) => {
      if (i > 0) out.push(",");
      if (v === undefined || typeof v === "function") out.push("null");
      else pieces(v, out);
    });
    out.push("]");
    return;
  }
  out.push("{");
  let first = true;
  for (const [k, v] of Object.entries(value)) {
    if (v === undefined || typeof v === "function") continue;
    out.push((first ? "" : ",") + JSON.stringify(k) + ":");
    first = false;
    pieces(v, out);
  }
  out.push("}");
}

/**
 * The same JSON text as `serialize`, as a Blob made of the Blobs of unchanged chapters:
 * a save then encodes only what changed, and the browser sends the rest from its own
 * copy, off the page's thread.
 * @param {unknown} value
 * @returns {Blob}
 */
export function serializeBlob(value) {
  /** @type {(string | Blob)[]} */
  const out = [];
  pieces(value, out);
  return new Blob(out, { type: "application/json" });
}

/**
 * Prepares the Blobs of long objects ahead of the first save, a few at a time between
 * other work, so that the first save after opening a large workspace encodes nothing.
 * @param {object[]} values
 */
export function prepareBlobs(values) {
  let i = 0;
  const step = () => {
    const until = performance.now() + 8;
    for (; i < values.length && performance.now() < until; i++) {
      const v = values[i];
      if (!blobs.has(v) && holdsLongText(v)) blobs.set(v, new Blob([serialize(v)]));
    }
    if (i < values.length) setTimeout(step, 0);
  };
  setTimeout(step, 0);
}
