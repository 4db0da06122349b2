// Autosave. Every edit bumps a revision; a save runs a moment after typing pauses, or at
// once when asked (switching chapter, leaving the page). At most one save is in flight;
// whatever changed meanwhile is saved right after it, so the newest state always wins
// and nothing typed is skipped. Failures are retried: at once when the host is back, with
// growing pauses while it is unreachable or failing; a document the host refuses is
// tried again only after the next edit, since saving the same text again cannot help.

export const STORE_LIMIT_BYTES = 16 * 1024 * 1024;
export const WARN_FRACTION = 0.8;
/** keepalive requests are limited to 64 KiB by browsers; larger saves go as usual */
const KEEPALIVE_LIMIT = 60 * 1024;

/**
 * @typedef {"saved" | "pending" | "saving" | "failed" | "refused" | "conflict" | "readonly"} Phase
 * @typedef {object} SaveState
 * @property {Phase} phase
 * @property {Date | null} savedAt    when the last save was acknowledged
 * @property {string} message         the host's words for the last failure
 * @property {boolean} offline        the host could not be reached
 * @property {number} bytes           the stored size of the last saved document
 * @property {boolean} nearLimit      that size is past 80 % of the store's limit
 */

/**
 * @typedef {object} SaveOptions
 * @property {string} etag
 * @property {boolean} keepalive
 */

/**
 * @typedef {object} SaveQueueDeps
 * @property {() => string | Blob} serialize   the document's JSON now
 * @property {(text: string | Blob, options: SaveOptions) => Promise<import("../client/http.js").Result>} save
 * @property {(state: SaveState) => void} [onState]
 * @property {(message: string) => void} [onConflict]   another writer changed the stored copy
 * @property {(result: import("../client/http.js").Success) => void} [onSaved]
 * @property {number} [delayMs]
 * @property {(fn: () => void, ms: number) => any} [setTimer]
 * @property {(handle: any) => void} [clearTimer]
 * @property {() => Date} [now]
 */

export class SaveQueue {
  /** @param {SaveQueueDeps} deps */
  constructor(deps) {
    this.deps = deps;
    this.delayMs = deps.delayMs ?? 1000;
    this.setTimer = deps.setTimer ?? ((fn, ms) => setTimeout(fn, ms));
    this.clearTimer = deps.clearTimer ?? ((h) => clearTimeout(h));
    this.now = deps.now ?? (() => new Date());
    this.revision = 0;
    this.savedRevision = 0;
    this.etag = "";
    /** @type {Promise<void> | null} */
    this.inFlight = null;
    this.timer = null;
    this.retries = 0;
    this.readOnly = false;
    this.paused = false; // after a conflict, until the author decides
    /** @type {{revision: number, resolve: (ok: boolean) => void}[]} */
    this.waiters = [];
    /** @type {SaveState} */
    this.state = { phase: "saved", savedAt: null, message: "", offline: false, bytes: 0, nearLimit: false };
  }

  /** Starts from a stored copy: nothing to save yet. @param {string} etag @param {number} bytes */
  loaded(etag, bytes) {
    this.etag = etag;
    this.update({ phase: this.readOnly ? "readonly" : "saved", bytes, nearLimit: bytes > STORE_LIMIT_BYTES * WARN_FRACTION });
  }

  setReadOnly() {
    this.readOnly = true;
    this.update({ phase: "readonly" });
  }

  get dirty() {
    return this.revision !== this.savedRevision;
  }

  /** The document changed: save after the pause. */
  changed() {
    if (this.readOnly) return;
    this.revision++;
    if (this.state.phase === "refused") this.retries = 0;
    if (this.state.phase !== "saving" && this.state.phase !== "conflict") this.update({ phase: "pending" });
    this.schedule(this.delayMs);
  }

  /**
   * Saves now; resolves true once every edit made so far is stored, false when the save
   * failed (it is then retried as usual).
   * @param {{keepalive?: boolean}} [options]
   * @returns {Promise<boolean>}
   */
  flush(options = {}) {
    if (this.readOnly || !this.dirty) return Promise.resolve(!this.dirty || this.readOnly);
    const promise = new Promise((resolve) => this.waiters.push({ revision: this.revision, resolve }));
    this.cancelTimer();
    this.run(options.keepalive ?? false);
    return /** @type {Promise<boolean>} */ (promise);
  }

  /** After a conflict: save this document over the stored one anyway. */
  overwrite() {
    this.etag = "";
    this.paused = false;
    this.update({ phase: "pending" });
    this.run(false);
  }

  /** After a conflict resolved by loading the stored copy. @param {string} etag @param {number} bytes */
  replaced(etag, bytes) {
    this.paused = false;
    this.savedRevision = this.revision;
    this.settle(true);
    this.loaded(etag, bytes);
  }

  /** @param {number} ms */
  schedule(ms) {
    this.cancelTimer();
    this.timer = this.setTimer(() => {
      this.timer = null;
      this.run(false);
    }, ms);
  }

  cancelTimer() {
    if (this.timer !== null) this.clearTimer(this.timer);
    this.timer = null;
  }

  /** @param {boolean} keepalive */
  run(keepalive) {
    if (this.inFlight || this.paused || this.readOnly || !this.dirty) return;
    const revision = this.revision;
    const text = this.deps.serialize();
    this.update({ phase: "saving" });
    const size = typeof text === "string" ? text.length : text.size;
    const options = { etag: this.etag, keepalive: keepalive && size < KEEPALIVE_LIMIT };
    this.inFlight = this.deps.save(text, options).then(
      (result) => this.finished(result, revision, size),
      () => this.finished({ ok: false, status: 0, error: "保存失败", offline: true }, revision, size),
    );
  }

  /**
   * @param {import("../client/http.js").Result} result @param {number} revision @param {number} size
   */
  finished(result, revision, size) {
    this.inFlight = null;
    if (result.ok) {
      this.retries = 0;
      this.savedRevision = Math.max(this.savedRevision, revision);
      if (result.etag) this.etag = result.etag;
      const bytes = Number(result.data?.current?.bytes ?? size);
      this.update({
        phase: this.dirty ? "pending" : "saved",
        savedAt: this.now(),
        message: "",
        offline: false,
        bytes,
        nearLimit: bytes > STORE_LIMIT_BYTES * WARN_FRACTION,
      });
      this.deps.onSaved?.(result);
      this.settle(true);
      if (this.dirty) this.run(false);
      return;
    }
    this.settle(false);
    if (result.status === 409) {
      this.paused = true;
      this.update({ phase: "conflict", message: result.error, offline: false });
      this.deps.onConflict?.(result.error);
      return;
    }
    if (result.status >= 400 && result.status < 500) {
      // The host refused this document; the same text would be refused again.
      this.update({ phase: "refused", message: result.error, offline: false });
      if (this.revision !== revision) this.schedule(this.delayMs);
      return;
    }
    this.retries++;
    this.update({ phase: "failed", message: result.error, offline: result.offline });
    this.schedule(Math.min(15000, 1000 * 2 ** Math.min(this.retries - 1, 4)));
  }

  /** The host answers again: retry a failed save at once. */
  hostBack() {
    if (this.state.phase === "failed") {
      this.cancelTimer();
      this.run(false);
    }
  }

  /** @param {boolean} ok */
  settle(ok) {
    const still = [];
    for (const w of this.waiters) {
      if (w.revision <= this.savedRevision) w.resolve(true);
      else if (!ok) w.resolve(false);
      else still.push(w);
    }
    this.waiters = still;
  }

  /** @param {Partial<SaveState>} change */
  update(change) {
    this.state = { ...this.state, ...change };
    this.deps.onState?.(this.state);
  }
}
