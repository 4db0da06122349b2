// Waiting for the program to come back after an update: the old program still answers for
// a moment after the install, so the page must not reload onto it. A real HTTP listener
// on loopback plays the program; it goes away and comes back on the same port.
import assert from "node:assert/strict";
import http from "node:http";
import { afterEach, describe, it } from "node:test";

import { waitForHost } from "../../web/client/app.js";

/** @param {number} ms */
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

/** A program answering /api/health and /api/app-info, on a free port. */
function program(version) {
  const server = http.createServer((req, res) => {
    res.writeHead(200, { "Content-Type": "application/json; charset=utf-8" });
    res.end(req.url === "/api/app-info" ? JSON.stringify({ version }) : "{}");
  });
  return new Promise((done, fail) => {
    server.once("error", fail);
    server.listen(0, "127.0.0.1", () => done(server));
  });
}

/** @param {http.Server} server */
function stop(server) {
  server.closeAllConnections();
  return new Promise((done) => server.close(done));
}

// The page's requests go to its own origin, as in the window. The program that comes back
// listens on a port of its own, which the page's origin is then pointed at: the same port
// may be taken by another process in the moment between the two.
const realFetch = globalThis.fetch;
/** @param {number} port */
function pageAt(port) {
  globalThis.fetch = (url, init) => realFetch(new URL(String(url), `http://127.0.0.1:${port}`), init);
}
/** @param {http.Server} server */
const portOf = (server) => /** @type {import("node:net").AddressInfo} */ (server.address()).port;

/** @param {Promise<boolean>} promise resolves to where the promise stands now */
async function settled(promise) {
  const marker = Symbol("pending");
  const result = await Promise.race([promise, sleep(0).then(() => marker)]);
  return result === marker ? "pending" : result;
}

const fast = { pollMs: 40, limitMs: 5000 };
/** @type {http.Server[]} */
let running = [];

afterEach(async () => {
  await Promise.all(running.filter((s) => s.listening).map(stop));
  running = [];
  globalThis.fetch = realFetch;
});

describe("waitForHost", () => {
  it("ignores the old program and resolves once the restarted one answers", async () => {
    const old = await program("1.0.9");
    running.push(old);
    const { port } = /** @type {import("node:net").AddressInfo} */ (old.address());
    pageAt(port);
    const back = waitForHost({ previousVersion: "1.0.9", ...fast });
    await sleep(300);
    assert.equal(await settled(back), "pending", "the old program was taken for the new one");
    await stop(old);
    await sleep(300);
    assert.equal(await settled(back), "pending", "resolved while nothing answered");
    const restarted = await program("1.0.9");
    running.push(restarted);
    pageAt(portOf(restarted));
    assert.equal(await back, true);
  });

  it("takes a new version for a restart quicker than one poll", async () => {
    const server = await program("1.1.0");
    running.push(server);
    pageAt(/** @type {import("node:net").AddressInfo} */ (server.address()).port);
    assert.equal(await waitForHost({ previousVersion: "1.0.9", ...fast }), true);
  });

  it("takes a program that holds the connection without answering for none", { timeout: 20000 }, async () => {
    const stalled = http.createServer(() => {}); // accepts, reads, never answers
    await new Promise((done) => stalled.listen(0, "127.0.0.1", () => done(undefined)));
    running.push(stalled);
    pageAt(portOf(stalled));
    const back = waitForHost({ previousVersion: "1.0.9", pollMs: 40, limitMs: 400 });
    assert.equal(await back, false, "a held connection was taken for the program");
  });

  it("gives up when the program does not come back", async () => {
    const old = await program("1.0.9");
    pageAt(/** @type {import("node:net").AddressInfo} */ (old.address()).port);
    await stop(old);
    assert.equal(await waitForHost({ previousVersion: "1.0.9", pollMs: 40, limitMs: 400 }), false);
  });
});
