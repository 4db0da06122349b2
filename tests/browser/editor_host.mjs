// The program for the editor's tests: started on a free loopback port with its own data
// folder, stopped (or killed) and started again on the same folder and port, as an author's
// restarts are. It serves the editor from the build's own web folder, as installed.

import { spawn } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import path from "node:path";

/** @returns {Promise<number>} */
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = /** @type {net.AddressInfo} */ (server.address());
      server.close(() => resolve(port));
    });
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export class Host {
  /**
   * `env` adds to or replaces the program's environment (an empty value removes a variable).
   * @param {{dataDir: string, port?: number, log?: string, env?: Record<string, string>}} options
   */
  constructor(options) {
    this.env = options.env ?? {};
    this.dataDir = options.dataDir;
    this.port = options.port ?? 0;
    this.log = options.log ?? path.join(options.dataDir, "..", `host-${path.basename(options.dataDir)}.log`);
    /** @type {import("node:child_process").ChildProcess | null} */
    this.child = null;
  }

  get url() {
    return `http://127.0.0.1:${this.port}/`;
  }

  async start() {
    if (!this.port) this.port = await freePort();
    fs.mkdirSync(this.dataDir, { recursive: true });
    const home = path.join(this.dataDir, "..", "home");
    fs.mkdirSync(home, { recursive: true });
    const out = fs.openSync(this.log, "a");
    const env = {
      PATH: process.env.PATH,
      HOME: home,
      QUOR_PORT: String(this.port),
      QUOR_DATA_DIR: this.dataDir,
      LLM_PROVIDER: "openai-compatible",
      LLM_BASE_URL: process.env.PROVIDER_URL ?? "http://127.0.0.1:9",
      LLM_API_KEY: "test-key",
      MOSS_API_KEY: "speech-key",
      MOSS_BASE_URL: process.env.SPEECH_URL ?? "http://127.0.0.1:9",
      MOSS_VOICE_ID: "voice-0001",
      ASAN_OPTIONS: process.env.ASAN_OPTIONS ?? "",
      UBSAN_OPTIONS: process.env.UBSAN_OPTIONS ?? "",
      LSAN_OPTIONS: process.env.LSAN_OPTIONS ?? "",
      ...this.env,
    };
    for (const [k, v] of Object.entries(env)) if (v === "") delete env[k];
    this.child = spawn(process.env.QUORVEL ?? "quorvel", ["--headless"], {
      cwd: path.dirname(this.dataDir),
      env,
      stdio: ["ignore", out, out],
    });
    const exited = new Promise((r) => this.child?.once("exit", r));
    for (let i = 0; i < 400; i++) {
      const up = await fetch(`${this.url}api/health`).then(() => true, () => false);
      if (up) return this;
      const gone = await Promise.race([exited.then(() => true), sleep(25).then(() => false)]);
      if (gone) throw new Error(`the program ended at start:\n${fs.readFileSync(this.log, "utf8")}`);
    }
    throw new Error("the program did not answer");
  }

  /** Ends the program as a quit does (SIGTERM), or at once (SIGKILL). @param {NodeJS.Signals} [signal] */
  async stop(signal = "SIGTERM") {
    const child = this.child;
    if (!child || child.exitCode !== null) return;
    const exited = new Promise((r) => child.once("exit", r));
    child.kill(signal);
    await exited;
    this.child = null;
  }
}
