// The classroom server with real browsers: a teacher's class of two children, each signing in in
// a browser of their own — Chromium and WebKitGTK's MiniBrowser (the engine of iPads and Macs) —
// opening a different lesson and running it on the virtual board; neither sees the other's work;
// after the server restarts both find their work again.
//
//   WIRELET_BIN   the program under test
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { createServer } from "node:http";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { freePort, openBrowser } from "../support/webdriver.mjs";

const bin = process.env.WIRELET_BIN;
let data, relay, server, base, code, mia, leo;

// The tutor's stand-in: every turn answers "ok".
function startRelay() {
  const stand = createServer((req, res) => {
    req.resume();
    req.on("end", () => {
      res.writeHead(200, { "content-type": "application/x-ndjson" });
      res.end(JSON.stringify({ t: "text", v: "ok" }) + "\n");
    });
  });
  return new Promise((resolve) => stand.listen(0, "127.0.0.1", () => resolve(stand)));
}

async function startServer(port) {
  const child = spawn(bin, ["serve", "--listen", `127.0.0.1:${port}`, "--data", data], {
    stdio: ["ignore", "pipe", "inherit"],
    env: { ...process.env, WIRELET_RELAY_URL: `http://127.0.0.1:${relay.address().port}/chat` },
  });
  await new Promise((resolve, reject) => {
    child.stdout.on("data", (chunk) => String(chunk).includes("serves the classroom") && resolve());
    child.once("exit", (status) => reject(new Error(`wirelet serve exited with ${status}`)));
  });
  return child;
}

async function stopServer() {
  const exited = new Promise((resolve) => server.once("exit", resolve));
  server.kill("SIGTERM");
  assert.equal(await exited, 0);
}

const classroom = (args, input) => execFileSync(bin, ["classroom", ...args, "--data", data], { input, encoding: "utf8" });

async function signIn(browser, name, pin) {
  await browser.go(base);
  await browser.waitFor("document.querySelector('.sign-in-card')");
  await browser.type(".sign-in-code", code.toLowerCase());
  await browser.type(".sign-in-name", name);
  await browser.type(".sign-in-pin", pin);
  await browser.click(".sign-in-go");
  await browser.waitFor("document.querySelector('.btn-run')", 30_000);
}

const chat = "[...document.querySelectorAll('.msg')].map((m) => m.textContent).join(' | ')";
const idle = "!document.querySelector('.quick-action').disabled";
const codeText = "[...document.querySelectorAll('.cm-line')].map((l) => l.textContent).join('\\n')";

async function openLesson(browser, title) {
  await browser.waitFor(idle, 30_000, chat);
  await browser.click(".load-btn");
  await browser.waitFor("document.querySelectorAll('.load-item').length >= 8");
  await browser.exec(`[...document.querySelectorAll('.load-item')].find((i) => i.textContent.includes(${JSON.stringify(title)})).click()`);
  await browser.waitFor("!document.querySelector('.load-item')");
  await browser.waitFor(idle, 30_000, chat);
}

before(async () => {
  assert.ok(bin, "WIRELET_BIN names the program under test");
  data = mkdtempSync(join(tmpdir(), "wirelet-classroom-"));
  classroom(["teacher", "ms.lee@school.example"], "a long password\n");
  code = classroom(["class", "Class 5B", "--teacher", "ms.lee@school.example"]).trim();
  classroom(["child", code, "Mia"], "1234\n");
  classroom(["child", code, "Leo"], "5678\n");
  relay = await startRelay();
  const port = await freePort();
  base = `http://127.0.0.1:${port}/`;
  server = await startServer(port);
  [mia, leo] = await Promise.all([openBrowser("chromium"), openBrowser("webkit")]);
});

after(async () => {
  await Promise.all([mia?.close(), leo?.close()]);
  if (server && server.exitCode === null) server.kill("SIGKILL");
  relay?.close();
  rmSync(data, { recursive: true, force: true });
});

test("two children, two browsers, two lessons on the virtual board, each child's work their own", async () => {
  // A wrong PIN is told on the page; the right one lets Mia in.
  await mia.go(base);
  await mia.waitFor("document.querySelector('.sign-in-card')");
  await mia.type(".sign-in-code", code);
  await mia.type(".sign-in-name", "Mia");
  await mia.type(".sign-in-pin", "9999");
  await mia.click(".sign-in-go");
  await mia.waitFor("document.querySelector('.sign-in-problem')");
  assert.match(await mia.text(".sign-in-problem"), /doesn't match/);
  await signIn(mia, "Mia", "1234");
  await signIn(leo, "leo", "5678");

  // Mia stays on blink and makes the code her own; Leo opens the button lesson.
  await mia.waitFor(idle, 30_000, chat);
  await mia.click(".tab-btn:nth-child(2)");
  await mia.waitFor("document.querySelector('.cm-content')");
  await mia.type(".cm-content", "// Mia was here\n");
  await mia.waitFor(`(${codeText}).includes('Mia was here')`);
  await openLesson(leo, "A button switch");

  // Both run at once on the server's virtual boards; the only port offered is the virtual board.
  assert.deepEqual(await mia.exec("return [...document.querySelectorAll('.port-sel option')].map((o) => o.value)"), ["virtual"]);
  await Promise.all([mia.click(".btn-run"), leo.click(".btn-run")]);
  await mia.waitFor("document.querySelector('.virtual-strip')", 200_000, chat);
  await leo.waitFor("document.querySelector('.virtual-strip')", 200_000, chat);
  // Mia's on-board LED blinks.
  await mia.waitFor("document.querySelector('.circuit-svg [data-board-led]')?.getAttribute('data-glow-level') === '1'", 20_000);

  // Neither sees the other's work.
  await leo.click(".tab-btn:nth-child(2)");
  await leo.waitFor("document.querySelector('.cm-content')");
  assert.ok(!(await leo.exec(`return ${codeText}`)).includes("Mia was here"));
  assert.match(await leo.text(".circuit-title, .lesson-title, .crumb") ?? (await leo.exec("return document.body.textContent")), /button/i);

  // The server restarts; signed in again, each finds their own work.
  await stopServer();
  server = await startServer(new URL(base).port);
  await signIn(mia, "Mia", "1234");
  await signIn(leo, "Leo", "5678");
  await mia.click(".tab-btn:nth-child(2)");
  await mia.waitFor(`(${codeText}).includes('Mia was here')`, 20_000);
  await leo.waitFor("document.body.textContent.includes('A button switch')", 20_000);
});
