// The real window under Xvfb, driven through WebDriver (WebKitWebDriver starts `wirelet
// --automation`): a child's session from the first start to a flashed sketch, with a local relay
// on 127.0.0.1 standing in for the tutor and the arduino-cli stand-in for the toolchain.
//
//   WIRELET_BIN        the wirelet executable
//   FAKE_ARDUINO_CLI   the scenario-driven arduino-cli stand-in
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { idle, openSession } from "../support/wirelet_session.mjs";

const bin = process.env.WIRELET_BIN;
let s;
// Outside the session's own folder, so a second start finds what the first one kept.
const data = mkdtempSync(join(tmpdir(), "wirelet-afternoon-"));
const scenario = [
  { args: ["board", "list"], stdout: JSON.stringify({ detected_ports: [{
    port: { address: "/dev/ttyUSB0", protocol: "serial" },
    matching_boards: [{ name: "ESP32 Dev Module", fqbn: "esp32:esp32:esp32" }] }] }) },
  { args: ["core", "list"], stdout: "esp32:esp32 3.0.7 3.0.7 esp32\narduino:avr 1.8.6\n" },
  { args: ["compile"], stdout: "Sketch uses 262345 bytes (20%) of program storage space.\n" },
  { args: ["upload"], stdout: "Hard resetting via RTS pin...\n" },
];
const start = () =>
  openSession({ bin, fakeCli: process.env.FAKE_ARDUINO_CLI, scenario, env: { WIRELET_DATA_DIR: data } });

before(async () => {
  assert.ok(bin && process.env.FAKE_ARDUINO_CLI, "WIRELET_BIN and FAKE_ARDUINO_CLI name the programs under test");
  s = await start();
});

after(async () => {
  await s?.close();
  rmSync(data, { recursive: true, force: true });
});

test("a child's first session: language, board, a lesson, a streamed reply, a flashed sketch", async () => {
  // A fresh start: lesson 1 and the onboarding bubbles (then, maybe, the quiet listing's news).
  assert.deepEqual((await s.messages()).slice(0, 2), [
    "Hi! 👋 I'm your Arduino helper — we'll build cool things with circuits and code together!",
    "First, what's your name? And how old are you? 🙂",
  ]);
  assert.equal(await s.text(".panel-sub"), "Make the light blink");
  assert.equal(await s.text(".tab-btn.active"), "🔌 Circuit");

  // Switch to Chinese: every label and the greeting change at once.
  await s.click(".lang-switch button:nth-child(2)");
  await s.waitFor("document.querySelector('.lang-switch .active')?.textContent === '中'");
  // The chat stays: the earlier bubbles, a divider, then the greeting in Chinese.
  await s.waitFor("[...document.querySelectorAll('.msg')].some((m) => m.textContent === '—— 中文 ——')");
  const chat = await s.messages();
  assert.equal(chat[0], "Hi! 👋 I'm your Arduino helper — we'll build cool things with circuits and code together!");
  assert.equal(chat[chat.indexOf("—— 中文 ——") + 1], "嗨！👋 我是你的 Arduino 小助手 —— 我们一起用电路和代码做好玩的东西！");
  assert.equal(await s.text(".tab-btn.active"), "🔌 电路图");

  // Switch the board to the ESP32.
  await s.exec("const b = document.querySelector('.board-sel'); b.value = 'esp32'; b.dispatchEvent(new Event('change', { bubbles: true }));");
  await s.waitFor("document.querySelector('.board-sel').value === 'esp32'");
  const lessons = JSON.parse(execFileSync(bin, ["lessons", "--board", "esp32"], { encoding: "utf8" }));

  // Open the load dialog and pick lesson 3; the tutor greets it.
  s.reply({ t: "text", v: "好呀，" }, { t: "text", v: "我们开始第 3 课！" });
  await s.click(".load-btn");
  await s.waitFor("document.querySelectorAll('.load-item').length >= 4");
  await s.click(".load-list .load-item:nth-child(3)");
  await s.waitFor("document.querySelector('.modal') === null");
  assert.equal(await s.text(".panel-sub"), lessons[2].title.zh);
  await s.waitFor("[...document.querySelectorAll('.msg.ai')].some((m) => m.textContent.trim() === '好呀，我们开始第 3 课！')");

  // A typed message goes to the relay; the reply streams in and its setCode reaches the editor.
  const sketch = "void setup() {\n  pinMode(2, OUTPUT);\n}\n\nvoid loop() {\n  digitalWrite(2, HIGH);\n}\n";
  s.reply({ t: "text", v: "Here " }, { t: "text", v: "is **faster** " }, { t: "text", v: "code!" },
          { t: "tool", name: "setCode", args: { source: sketch } });
  await s.waitFor(idle);
  await s.type(".chat-input input", "make it blink faster\uE007");
  await s.waitFor("[...document.querySelectorAll('.msg.user')].some((m) => m.textContent === 'make it blink faster')");
  const streamed = await s.waitFor("[...document.querySelectorAll('.msg.ai .md')].map((m) => m.innerHTML).find((h) => h.includes('code!'))");
  assert.match(streamed, /Here is <strong>faster<\/strong> code!/);
  await s.waitFor("document.querySelector('.cm-content') !== null");
  assert.equal(await s.exec("return document.querySelector('.cm-host').cmView.state.doc.toString()"), sketch);
  assert.equal(s.requests.at(-1).messages.at(-1).content, "make it blink faster");

  // Copy puts the sketch on the desktop clipboard; the button says so for a moment.
  await s.click(".copy-btn");
  await s.waitFor("document.querySelector('.copy-btn').textContent === '✓ 已复制'");
  await s.waitFor("document.querySelector('.copy-btn').textContent === '📋 复制'", 5_000);

  // The tutor asks to flash; the child confirms; the stand-in compiles and uploads.
  s.reply({ t: "text", v: "Let's try it on the board!" }, { t: "tool", name: "run", args: {} });
  await s.waitFor(idle);
  await s.type(".chat-input input", "flash it\uE007");
  await s.waitFor("document.querySelector('.confirm-bar') !== null");
  assert.equal(await s.text(".confirm-bar > span"), "小助手想把代码烧录到板子上，试试吗？");
  await s.click(".confirm-yes");
  await s.waitFor("(document.querySelector('.console')?.textContent ?? '').includes('Hard resetting')", 30_000);
  assert.match(await s.text(".console"), /Sketch uses 262345 bytes/);
  await s.waitFor("[...document.querySelectorAll('.msg.ai')].some((m) => m.textContent === '✅ 烧好了！看看你的板子吧 🎉')");
  const calls = readFileSync(join(s.work, "calls.jsonl"), "utf8").trim().split("\n").map((l) => JSON.parse(l));
  const upload = calls.find((c) => c[0] === "upload");
  assert.ok(upload.includes("/dev/ttyUSB0") && upload.includes("esp32:esp32:esp32"), JSON.stringify(upload));
  assert.ok(existsSync(join(data, "wirelet.db")));
});

test("the next afternoon: the same lesson, board, tab and code, and the chat back under a welcome", async () => {
  // The child tells the tutor who they are; the chat is written a moment after it rests.
  s.reply({ t: "text", v: "很高兴认识你！" }, { t: "tool", name: "setChildInfo", args: { name: "Mia", age: 10 } });
  await s.waitFor(idle);
  await s.type(".chat-input input", "我叫 Mia，10 岁\uE007");
  await s.waitFor("document.querySelector('.chat-head')?.textContent.includes('Mia')");
  const code = await s.exec("return document.querySelector('.cm-host')?.cmView.state.doc.toString() ?? null");
  const title = await s.text(".panel-sub");
  await new Promise((resolve) => setTimeout(resolve, 1_500));
  await s.close();

  s = await start();
  await s.waitFor("[...document.querySelectorAll('.msg')].some((m) => m.textContent === '—— Mia，欢迎回来！我们上次做到这里 ——')");
  const chat = await s.messages();
  assert.ok(chat.includes("make it blink faster"), chat.join(" | "));
  // Then what is open (and, maybe, the quiet listing's news).
  const open = chat[chat.indexOf("—— Mia，欢迎回来！我们上次做到这里 ——") + 1];
  assert.ok(open.startsWith("第 3 课："), open);
  assert.equal(await s.exec("return document.querySelector('.board-sel').value"), "esp32");
  assert.equal(await s.text(".panel-sub"), title);
  assert.equal(await s.text(".tab-btn.active"), "💻 代码");
  await s.waitFor("document.querySelector('.cm-content') !== null");
  assert.equal(await s.exec("return document.querySelector('.cm-host').cmView.state.doc.toString()"), code);
});
