// The real window under Xvfb, driven through WebDriver (WebKitWebDriver starts `wirelet
// --automation`): a child's session from the first start to a flashed sketch, with a local relay
// on 127.0.0.1 standing in for the tutor and the arduino-cli stand-in for the toolchain.
//
//   WIRELET_BIN        the wirelet executable
//   FAKE_ARDUINO_CLI   the scenario-driven arduino-cli stand-in
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import { createServer } from "node:http";
import { mkdtempSync, mkdirSync, rmSync, symlinkSync, writeFileSync, readFileSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const bin = process.env.WIRELET_BIN;
const fakeCli = process.env.FAKE_ARDUINO_CLI;
const work = mkdtempSync(join(tmpdir(), "wirelet-display-"));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// ---- the local relay: scripted NDJSON replies, every request recorded --------------------------
const relayRequests = [];
const replies = [];
let relay;
function reply(...events) {
  replies.push(events);
}
function startRelay() {
  relay = createServer((req, res) => {
    let body = "";
    req.on("data", (c) => (body += c));
    req.on("end", async () => {
      relayRequests.push(JSON.parse(body));
      const events = replies.shift() ?? [{ t: "text", v: "ok" }];
      res.writeHead(200, { "content-type": "application/x-ndjson" });
      for (const event of events) {
        res.write(JSON.stringify(event) + "\n");
        await sleep(60);  // pieces arrive one by one, as a streamed reply does
      }
      res.end();
    });
  });
  return new Promise((resolve) => relay.listen(0, "127.0.0.1", () => resolve(relay.address().port)));
}

// ---- a minimal WebDriver client ----------------------------------------------------------------
let driver, driverUrl, session;
const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

async function wd(method, path, body) {
  const res = await fetch(`${driverUrl}${path}`, {
    method,
    headers: { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(60_000),
  });
  const json = await res.json();
  if (json.value && json.value.error) throw new Error(`${method} ${path}: ${json.value.error} ${json.value.message}`);
  return json.value;
}
const exec = (script, ...args) => wd("POST", `/session/${session}/execute/sync`, { script, args });
async function find(css) {
  const found = await wd("POST", `/session/${session}/element`, { using: "css selector", value: css });
  return found[ELEMENT];
}
async function click(css) {
  await wd("POST", `/session/${session}/element/${await find(css)}/click`, {});
}
async function type(css, text) {
  await wd("POST", `/session/${session}/element/${await find(css)}/value`, { text });
}
// Polls a page expression until it is truthy; gives up after `ms`.
async function waitFor(expression, ms = 20_000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await exec(`return (${expression});`);
    if (value) return value;
    if (Date.now() > end) {
      const chat = await exec("return [...document.querySelectorAll('.msg')].map((m) => m.textContent).join(' | ')");
      throw new Error(`timed out waiting for ${expression}; chat: ${chat}`);
    }
    await sleep(100);
  }
}
// No tutor turn and no run in progress: the quick prompts are enabled.
const idle = "!document.querySelector('.quick-action').disabled";
const text = (css) => exec(`return document.querySelector(${JSON.stringify(css)})?.textContent ?? null`);
const messages = () => exec("return [...document.querySelectorAll('.msg')].map((m) => m.textContent)");

function freePort() {
  return new Promise((resolve) => {
    const probe = createServer();
    probe.listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

before(async () => {
  assert.ok(bin && fakeCli, "WIRELET_BIN and FAKE_ARDUINO_CLI name the programs under test");
  const relayPort = await startRelay();
  // arduino-cli is looked up on PATH when it is not installed in the usual places.
  const tools = join(work, "bin");
  mkdirSync(tools);
  symlinkSync(fakeCli, join(tools, "arduino-cli"));
  writeFileSync(join(work, "scenario.json"), JSON.stringify({ answers: [
    { args: ["board", "list"], stdout: JSON.stringify({ detected_ports: [{
      port: { address: "/dev/ttyUSB0", protocol: "serial" },
      matching_boards: [{ name: "ESP32 Dev Module", fqbn: "esp32:esp32:esp32" }] }] }) },
    { args: ["core", "list"], stdout: "esp32:esp32 3.0.7 3.0.7 esp32\narduino:avr 1.8.6\n" },
    { args: ["compile"], stdout: "Sketch uses 262345 bytes (20%) of program storage space.\n" },
    { args: ["upload"], stdout: "Hard resetting via RTS pin...\n" },
  ] }));
  const port = await freePort();
  driverUrl = `http://127.0.0.1:${port}`;
  driver = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
    stdio: ["ignore", "inherit", "inherit"],
    env: {
      ...process.env,
      PATH: `${tools}:${process.env.PATH}`,
      WIRELET_DATA_DIR: join(work, "data"),
      WIRELET_RELAY_URL: `http://127.0.0.1:${relayPort}/chat`,
      FAKE_ARDUINO_CLI_SCENARIO: join(work, "scenario.json"),
      FAKE_ARDUINO_CLI_RECORD: join(work, "calls.jsonl"),
    },
  });
  for (let i = 0; ; i++) {
    try {
      await fetch(`${driverUrl}/status`);
      break;
    } catch {
      if (i > 100) throw new Error("WebKitWebDriver did not start");
      await sleep(100);
    }
  }
  const created = await wd("POST", "/session", {
    capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary: bin, args: ["--automation"] } } },
  });
  session = created.sessionId;
  await waitFor("document.querySelectorAll('.msg').length >= 2");
});

after(async () => {
  if (session) await wd("DELETE", `/session/${session}`).catch(() => {});
  driver?.kill();
  relay?.close();
  rmSync(work, { recursive: true, force: true });
});

test("a child's first session: language, board, a lesson, a streamed reply, a flashed sketch", async () => {
  // A fresh start: lesson 1 and the onboarding bubbles (then, maybe, the quiet listing's news).
  assert.deepEqual((await messages()).slice(0, 2), [
    "Hi! 👋 I'm your Arduino helper — we'll build cool things with circuits and code together!",
    "First, what's your name? And how old are you? 🙂",
  ]);
  assert.equal(await text(".panel-title"), "Make the light blink");
  assert.equal(await text(".tab-btn.active"), "🔌 Circuit");

  // Switch to Chinese: every label and the greeting change at once.
  await click(".lang-switch button:nth-child(2)");
  await waitFor("document.querySelector('.lang-switch .active')?.textContent === '中'");
  assert.equal((await messages())[0], "嗨!👋 我是你的 Arduino 小助手 —— 我们一起用电路和代码做好玩的东西!");
  assert.equal(await text(".tab-btn.active"), "🔌 电路图");

  // Switch the board to the ESP32.
  await exec("const s = document.querySelector('.board-sel'); s.value = 'esp32'; s.dispatchEvent(new Event('change', { bubbles: true }));");
  await waitFor("document.querySelector('.board-sel').value === 'esp32'");
  const lessons = JSON.parse(execFileSync(bin, ["lessons", "--board", "esp32"], { encoding: "utf8" }));

  // Open the load dialog and pick lesson 3; the tutor greets it.
  reply({ t: "text", v: "好呀," }, { t: "text", v: "我们开始第 3 课!" });
  await click(".load-btn");
  await waitFor("document.querySelectorAll('.load-item').length >= 4");
  await click(".load-list .load-item:nth-child(3)");
  await waitFor("document.querySelector('.modal') === null");
  assert.equal(await text(".panel-title"), lessons[2].title.zh);
  await waitFor("[...document.querySelectorAll('.msg.ai')].some((m) => m.textContent.trim() === '好呀,我们开始第 3 课!')");

  // A typed message goes to the relay; the reply streams in and its setCode reaches the editor.
  const sketch = "void setup() {\n  pinMode(2, OUTPUT);\n}\n\nvoid loop() {\n  digitalWrite(2, HIGH);\n}\n";
  reply({ t: "text", v: "Here " }, { t: "text", v: "is **faster** " }, { t: "text", v: "code!" },
        { t: "tool", name: "setCode", args: { source: sketch } });
  await waitFor(idle);
  await type(".chat-input input", "make it blink faster\uE007");
  await waitFor("[...document.querySelectorAll('.msg.user')].some((m) => m.textContent === 'make it blink faster')");
  const reply2 = await waitFor("[...document.querySelectorAll('.msg.ai .md')].map((m) => m.innerHTML).find((h) => h.includes('code!'))");
  assert.match(reply2, /Here is <strong>faster<\/strong> code!/);
  await waitFor("document.querySelector('.cm-content') !== null");
  assert.equal(await exec("return document.querySelector('.cm-host').cmView.state.doc.toString()"), sketch);
  const asked = relayRequests.at(-1);
  assert.equal(asked.messages.at(-1).content, "make it blink faster");

  // The tutor asks to flash; the child confirms; the stand-in compiles and uploads.
  reply({ t: "text", v: "Let's try it on the board!" }, { t: "tool", name: "run", args: {} });
  await waitFor(idle);
  await type(".chat-input input", "flash it\uE007");
  await waitFor("document.querySelector('.confirm-bar') !== null");
  assert.equal(await text(".confirm-bar > span"), "老师想把代码烧录到板子上,试试吗?");
  await click(".confirm-yes");
  await waitFor("(document.querySelector('.console')?.textContent ?? '').includes('Hard resetting')", 30_000);
  assert.match(await text(".console"), /Sketch uses 262345 bytes/);
  await waitFor("[...document.querySelectorAll('.msg.ai')].some((m) => m.textContent === '✅ 烧好了!看看你的板子吧 🎉')");
  const calls = readFileSync(join(work, "calls.jsonl"), "utf8").trim().split("\n").map((l) => JSON.parse(l));
  const upload = calls.find((c) => c[0] === "upload");
  assert.ok(upload.includes("/dev/ttyUSB0") && upload.includes("esp32:esp32:esp32"), JSON.stringify(upload));
  assert.ok(existsSync(join(work, "data", "wirelet.db")));
});
