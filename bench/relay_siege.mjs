// The relay under attack and under load at once, all on 127.0.0.1: SLOW connections that send a
// request head one byte every few seconds, STREAMS tutors reading ordinary answers, and READERS
// clients that ask for a large answer and do not read it. Prints what came through, the relay's
// peak resident memory, and how long /healthz took (p50, p99, max) while it all ran.
//
//   node bench/relay_siege.mjs RELAY_BINARY [SLOW] [STREAMS] [READERS] [SECONDS]
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import http from "node:http";
import net from "node:net";

const [relayBinary, slowArg = "2000", streamsArg = "1000", readersArg = "10", secondsArg = "25"] =
  process.argv.slice(2);
if (!relayBinary) {
  console.error("usage: node bench/relay_siege.mjs RELAY_BINARY [SLOW] [STREAMS] [READERS] [SECONDS]");
  process.exit(2);
}
const slowCount = Number(slowArg), streamCount = Number(streamsArg), readerCount = Number(readersArg);
const seconds = Number(secondsArg);
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

const chunk = (delta, finish = null) =>
  `data: ${JSON.stringify({ choices: [{ index: 0, delta, finish_reason: finish }] })}\n\n`;

// The provider stand-in: "stream" answers 20 pieces half a second apart; "big" answers 60 tool
// calls of 200 KiB of arguments each as fast as its reader takes them.
let providerBytes = 0;
const provider = http.createServer((req, res) => {
  let body = "";
  req.on("data", (piece) => (body += piece));
  req.on("end", async () => {
    const big = body.includes('"model":"big"');
    res.writeHead(200, { "content-type": "text/event-stream" });
    const write = (text) =>
      new Promise((done) => {
        providerBytes += text.length;
        if (res.write(text)) done();
        else res.once("drain", done);
      });
    let gone = false;
    res.on("close", () => (gone = true));
    if (big) {
      const args = JSON.stringify({ source: "x".repeat(200 * 1024) });
      for (let i = 0; i < 60 && !gone; ++i)
        await write(chunk({ tool_calls: [{ index: i, id: `c${i}`, function: { name: "setCode", arguments: args } }] }));
    } else {
      for (let i = 0; i < 20 && !gone; ++i) {
        await write(chunk({ content: "tick " }));
        await sleep(500);
      }
    }
    if (!gone) res.end(chunk({}, "stop") + "data: [DONE]\n\n");
  });
});
await new Promise((done) => provider.listen(0, "127.0.0.1", done));
const providerPort = provider.address().port;

const relay = spawn(relayBinary, ["--listen", "127.0.0.1:0"], {
  env: {
    ...process.env,
    RELAY_DEFAULT_PROVIDER: "openai",
    RELAY_DEFAULT_MODEL: "stream",
    RELAY_DEFAULT_API_KEY: "sk-bench",
    RELAY_BASE_URL_OPENAI: `http://127.0.0.1:${providerPort}/v1`,
    RELAY_RATE_PER_MINUTE: "1000000",
    RELAY_STREAMS_PER_CLIENT: "100000",
    RELAY_OWN_STREAMS_PER_CLIENT: "100000",
    RELAY_MAX_STREAMS: "100000",
    RELAY_REQUEST_TIMEOUT_SECONDS: "10",
  },
  stdio: ["ignore", "pipe", "inherit"],
});
let logLines = 0;
const relayPort = await new Promise((done) => {
  let seen = "";
  relay.stdout.on("data", (piece) => {
    seen += piece;
    const lines = seen.split("\n");
    seen = lines.pop();
    for (const line of lines) {
      ++logLines;
      const match = /"listening":(\d+)/.exec(line);
      if (match) done(Number(match[1]));
    }
  });
});

let peakRss = 0;
const rssTimer = setInterval(() => {
  try {
    const kib = Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${relay.pid}/status`, "utf8"))[1]);
    peakRss = Math.max(peakRss, kib);
  } catch {}
}, 200);

const started = Date.now();
const until = started + seconds * 1000;

// Slow connections: a request head that never ends.
let slowClosed = 0;
const slow = [];
for (let i = 0; i < slowCount; ++i) {
  const socket = net.connect(relayPort, "127.0.0.1");
  socket.on("error", () => {});
  socket.on("close", () => ++slowClosed);
  socket.write("POST /api/chat HTTP/1.1\r\nHost: relay\r\nX-Slow: ");
  slow.push(socket);
}
const drip = setInterval(() => {
  for (const socket of slow) if (!socket.destroyed) socket.write("a");
}, 3000);

// Slow readers: a large answer, not read until the end of the run.
const readers = [];
const request = (model) =>
  JSON.stringify({
    system: "Be kind.",
    messages: [{ role: "user", content: "hi" }],
    tools: [{ name: "setCode", description: "Code.", parameters: { type: "object" } }],
    provider: "openai",
    model,
    apiKey: "sk-own",
  });
for (let i = 0; i < readerCount; ++i) {
  const socket = net.connect(relayPort, "127.0.0.1");
  socket.on("error", () => {});
  const body = request("big");
  socket.write(`POST /api/chat HTTP/1.1\r\nHost: relay\r\nContent-Type: application/json\r\nContent-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`);
  socket.pause();
  readers.push(socket);
}

// Ordinary tutors.
const agent = new http.Agent({ keepAlive: false, maxSockets: Infinity });
let streamsOk = 0, streamsFailed = 0;
const streams = [];
for (let i = 0; i < streamCount; ++i) {
  streams.push(
    new Promise((done) => {
      const body = request("stream");
      const req = http.request(
        { host: "127.0.0.1", port: relayPort, path: "/api/chat", method: "POST", agent,
          headers: { "content-type": "application/json", "content-length": Buffer.byteLength(body) } },
        (res) => {
          let text = "";
          res.on("data", (piece) => (text += piece));
          res.on("end", () => {
            if (res.statusCode === 200 && text.split("\n").filter((l) => l.includes('"t":"text"')).length === 20) ++streamsOk;
            else ++streamsFailed;
            done();
          });
        });
      req.on("error", () => {
        ++streamsFailed;
        done();
      });
      req.end(body);
    }));
}

// /healthz, ten times a second, each on a connection of its own.
const health = [];
let healthFailed = 0;
while (Date.now() < until) {
  const asked = process.hrtime.bigint();
  const ok = await new Promise((done) => {
    const req = http.get({ host: "127.0.0.1", port: relayPort, path: "/healthz", agent, timeout: 10000 }, (res) => {
      res.resume();
      res.on("end", () => done(res.statusCode === 200));
    });
    req.on("timeout", () => req.destroy());
    req.on("error", () => done(false));
  });
  if (ok) health.push(Number(process.hrtime.bigint() - asked) / 1e6);
  else ++healthFailed;
  await sleep(100);
}
await Promise.race([Promise.all(streams), sleep(15000)]);
clearInterval(drip);
clearInterval(rssTimer);

const sorted = health.sort((a, b) => a - b);
const at = (q) => (sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] : NaN);
console.log(`relay under ${slowCount} slow connections + ${streamCount} streams + ${readerCount} slow readers, ${seconds} s:`);
console.log(`  streams whole: ${streamsOk}/${streamCount} (${streamsFailed} failed)`);
console.log(`  slow connections closed by the relay: ${slowClosed}/${slowCount}`);
console.log(`  provider bytes written for the slow readers and streams: ${(providerBytes / 1048576).toFixed(1)} MiB`);
console.log(`  relay peak resident memory: ${(peakRss / 1024).toFixed(1)} MiB`);
console.log(`  /healthz: ${health.length} answered, ${healthFailed} failed; p50 ${at(0.5).toFixed(1)} ms, p99 ${at(0.99).toFixed(1)} ms, max ${sorted.at(-1)?.toFixed(1)} ms`);
console.log(`  relay log lines: ${logLines}`);

for (const socket of [...slow, ...readers]) socket.destroy();
relay.kill("SIGTERM");
provider.close();
provider.closeAllConnections?.();
setTimeout(() => process.exit(0), 500).unref();
