// Fake outside services for the AI tests, on loopback, speaking the real wire protocols:
// an OpenAI-compatible chat-completions endpoint (JSON answers and streamed SSE) and the
// speech service (synthesis and the voice list). The test scripts each answer; every call
// is recorded, and a streamed call records when its connection closes, so a test can see
// that stopping in the editor cancelled the model call.

import http from "node:http";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** @param {http.IncomingMessage} req */
function readBody(req) {
  return new Promise((resolve) => {
    const parts = [];
    req.on("data", (c) => parts.push(c));
    req.on("end", () => resolve(Buffer.concat(parts).toString("utf8")));
  });
}

/** @param {http.Server} server */
function listen(server) {
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server.address().port)));
}

/**
 * A reply of the fake provider:
 *   {json: value}                  the model answers the text of JSON.stringify(value)
 *   {text: "..."}                  the model answers this text
 *   {tokens: [...], gapMs, hold, error}   a stream: the pieces, a pause between them,
 *                                  then (hold) keep the connection open until the client
 *                                  leaves, or end with an error status mid-stream
 *   {status: 401, body: "..."}     a refusal
 */
export class FakeProvider {
  constructor() {
    /** @type {any[]} */
    this.replies = [];
    /** @type {{body: any, path: string, closed: boolean, closedAt: number, tokensSent: number, whenClosed: Promise<void>}[]} */
    this.calls = [];
    /** called with (index, time) as each streamed token is written; for the benchmark */
    this.onToken = null;
    this.server = http.createServer((req, res) => void this.handle(req, res));
    this.server.keepAliveTimeout = 1;
  }

  async start() {
    this.port = await listen(this.server);
    this.url = `http://127.0.0.1:${this.port}`;
    return this;
  }

  /** @param {...any} replies */
  reply(...replies) {
    this.replies.push(...replies);
  }

  /** The user prompt of call `i`. */
  prompt(i) {
    const messages = this.calls[i]?.body?.messages ?? [];
    return messages.filter((m) => m.role === "user").map((m) => m.content).join("\n");
  }

  async handle(req, res) {
    const body = JSON.parse((await readBody(req)) || "{}");
    let resolveClosed;
    const call = { body, path: req.url, closed: false, closedAt: 0, tokensSent: 0, whenClosed: new Promise((r) => (resolveClosed = r)) };
    this.calls.push(call);
    res.on("close", () => {
      call.closed = true;
      call.closedAt = Date.now();
      resolveClosed();
    });
    const reply = this.replies.shift() ?? { text: "（没有安排的答复）" };
    if (reply.status) {
      res.writeHead(reply.status, { "Content-Type": "application/json" });
      res.end(reply.body ?? JSON.stringify({ error: { message: "refused" } }));
      return;
    }
    if (!body.stream) {
      const content = reply.json !== undefined ? JSON.stringify(reply.json) : reply.text ?? "";
      res.writeHead(200, { "Content-Type": "application/json" });
      res.end(JSON.stringify({ id: "x", object: "chat.completion", choices: [{ index: 0, message: { role: "assistant", content }, finish_reason: "stop" }] }));
      return;
    }
    res.writeHead(200, { "Content-Type": "text/event-stream", "Cache-Control": "no-cache" });
    const tokens = reply.tokens ?? [reply.text ?? ""];
    for (let i = 0; i < tokens.length; i++) {
      if (call.closed) return;
      if (typeof reply.waitFor === "function" && i === reply.waitAt) await reply.waitFor();
      const chunk = { object: "chat.completion.chunk", choices: [{ index: 0, delta: { content: tokens[i] } }] };
      res.write(`data: ${JSON.stringify(chunk)}\n\n`);
      call.tokensSent = i + 1;
      this.onToken?.(i, performance.timeOrigin + performance.now());
      if (reply.gapMs) await sleep(reply.gapMs);
    }
    if (reply.hold) {
      await call.whenClosed;
      return;
    }
    if (reply.error) {
      res.end(`data: ${JSON.stringify({ error: { message: reply.error } })}\n\n`);
      return;
    }
    res.end("data: [DONE]\n\n");
  }

  close() {
    this.server.closeAllConnections?.();
    this.server.close();
  }
}

/** A short tone as a WAV file: what the speech service gives for every passage. */
export function toneWav(seconds = 0.4, rate = 8000) {
  const n = Math.floor(seconds * rate);
  const data = Buffer.alloc(n * 2);
  for (let i = 0; i < n; i++) data.writeInt16LE(Math.round(Math.sin((i / rate) * 2 * Math.PI * 440) * 8000), i * 2);
  const head = Buffer.alloc(44);
  head.write("RIFF", 0);
  head.writeUInt32LE(36 + data.length, 4);
  head.write("WAVEfmt ", 8);
  head.writeUInt32LE(16, 16);
  head.writeUInt16LE(1, 20);
  head.writeUInt16LE(1, 22);
  head.writeUInt32LE(rate, 24);
  head.writeUInt32LE(rate * 2, 28);
  head.writeUInt16LE(2, 32);
  head.writeUInt16LE(16, 34);
  head.write("data", 36);
  head.writeUInt32LE(data.length, 40);
  return Buffer.concat([head, data]);
}

export class FakeSpeech {
  constructor({ seconds = 0.4 } = {}) {
    this.audio = toneWav(seconds);
    /** @type {{input: string, voice: string, at: number}[]} */
    this.spoken = [];
    this.voices = [{ id: "voice-0001", name: "温柔女声" }, { id: "voice-0002", name: "沉稳男声" }, { id: "voice-0003", name: "少年音" }];
    this.server = http.createServer((req, res) => void this.handle(req, res));
  }

  async start() {
    this.port = await listen(this.server);
    this.url = `http://127.0.0.1:${this.port}`;
    return this;
  }

  async handle(req, res) {
    const url = new URL(req.url, "http://x");
    if (req.headers.authorization !== "Bearer speech-key") {
      res.writeHead(401, { "Content-Type": "application/json" });
      res.end(JSON.stringify({ error: { code: "unauthorized", message: "bad key" } }));
      return;
    }
    if (req.method === "POST" && url.pathname === "/v1/audio/speech") {
      const body = JSON.parse(await readBody(req));
      this.spoken.push({ input: body.input, voice: body.voice_id, at: Date.now() });
      res.writeHead(200, { "Content-Type": "audio/wav", "Content-Length": this.audio.length });
      res.end(this.audio);
      return;
    }
    if (req.method === "GET" && url.pathname === "/v1/audio/voices") {
      const limit = Number(url.searchParams.get("limit") ?? 150);
      const offset = Number(url.searchParams.get("offset") ?? 0);
      res.writeHead(200, { "Content-Type": "application/json" });
      res.end(JSON.stringify({ data: this.voices.slice(offset, offset + limit), has_more: offset + limit < this.voices.length }));
      return;
    }
    res.writeHead(404);
    res.end();
  }

  close() {
    this.server.closeAllConnections?.();
    this.server.close();
  }
}
