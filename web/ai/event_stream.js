// Reads a server-sent event stream as it arrives: text in, whole events out. Only `data:`
// lines carry anything here; an event ends at a blank line, and a piece of text may end in
// the middle of a line (or of a character: the caller decodes with `stream: true`).

/**
 * @typedef {{type: "token", text: string} | {type: "done"} | {type: "error", message: string}
 *   | {type: "unknown", raw: string}} StreamEvent
 */

export class EventStreamReader {
  constructor() {
    this.pending = "";
    /** @type {string[]} */
    this.data = [];
  }

  /** @param {string} text @returns {StreamEvent[]} */
  feed(text) {
    this.pending += text;
    /** @type {StreamEvent[]} */
    const events = [];
    for (;;) {
      const end = this.pending.indexOf("\n");
      if (end < 0) break;
      let line = this.pending.slice(0, end);
      this.pending = this.pending.slice(end + 1);
      if (line.endsWith("\r")) line = line.slice(0, -1);
      if (line === "") {
        if (this.data.length > 0) events.push(parseEvent(this.data.join("\n")));
        this.data = [];
      } else if (line.startsWith("data:")) {
        this.data.push(line.slice(line.startsWith("data: ") ? 6 : 5));
      }
    }
    return events;
  }

  /** What is left when the stream ends: an event that lacked its blank line. */
  end() {
    const events = this.feed("\n\n");
    this.pending = "";
    return events;
  }
}

/** @param {string} raw @returns {StreamEvent} */
function parseEvent(raw) {
  let value;
  try {
    value = JSON.parse(raw);
  } catch {
    return { type: "unknown", raw };
  }
  if (value && typeof value === "object") {
    if (value.type === "token" && typeof value.text === "string") return { type: "token", text: value.text };
    if (value.type === "done") return { type: "done" };
    if (value.type === "error") {
      return { type: "error", message: typeof value.message === "string" && value.message ? value.message : "续写失败，请稍后重试。" };
    }
  }
  return { type: "unknown", raw };
}
