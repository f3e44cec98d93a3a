// The classroom server with real browsers: a teacher makes a class of two children on the
// teacher's page; each child signs in in a browser of their own — Chromium and WebKitGTK's MiniBrowser (the engine of iPads and Macs) —
// opening a different lesson and running it on the virtual board; neither sees the other's work;
// after the server restarts both find their work again.
//
//   WIRELET_BIN   the program under test
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { createServer } from "node:http";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { freePort, openBrowser } from "../support/webdriver.mjs";

const bin = process.env.WIRELET_BIN;
let data, relay, server, base, code, teacher, mia, leo;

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
  relay = await startRelay();
  const port = await freePort();
  base = `http://127.0.0.1:${port}/`;
  server = await startServer(port);
  [teacher, mia, leo] = await Promise.all([openBrowser("chromium"), openBrowser("chromium"), openBrowser("webkit")]);
});

after(async () => {
  await Promise.all([teacher?.close(), mia?.close(), leo?.close()]);
  if (server && server.exitCode === null) server.kill("SIGKILL");
  relay?.close();
  rmSync(data, { recursive: true, force: true });
});

test("a teacher's class, two children in two browsers, two lessons on the virtual board, each child's work their own", async () => {
  // The teacher signs in, makes the class and adds the children on the teacher's page.
  await teacher.go(base);
  await teacher.waitFor("document.querySelector('.sign-in-switch')");
  await teacher.click(".sign-in-switch");
  await teacher.type(".sign-in-email", "ms.lee@school.example");
  await teacher.type(".sign-in-password", "a long password");
  await teacher.click(".sign-in-go");
  await teacher.waitFor("document.querySelector('.teacher-add-class')");
  await teacher.type(".teacher-class-name", "Class 5B");
  await teacher.click(".teacher-add-class button");
  await teacher.waitFor("document.querySelector('.teacher-code')");
  code = await teacher.text(".teacher-code");
  assert.match(code, /^[A-Z2-9]{6}$/);
  for (const [name, pin] of [["Mia", "1234"], ["Leo", "5678"]]) {
    await teacher.type(".teacher-child-name-input", name);
    await teacher.type(".teacher-child-pin-input", pin);
    await teacher.click(".teacher-add-child button");
    await teacher.waitFor(`document.querySelector('li[data-child="${name}"]')`);
  }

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
  // Mia's on-board LED blinks, and the lesson is done.
  await mia.waitFor("document.querySelector('.circuit-svg [data-board-led]')?.getAttribute('data-glow-level') === '1'", 20_000);
  await mia.waitFor(`(${chat}).includes('lesson 1 is done')`, 200_000, chat);

  // Each child's build has a folder of its own: two builds at once never share one.
  for (const child of ["1", "2"]) assert.ok(existsSync(join(data, "children", child, "wirelet_virtual")), `child ${child}'s sketch folder`);

  // Neither sees the other's work.
  await leo.click(".tab-btn:nth-child(2)");
  await leo.waitFor("document.querySelector('.cm-content')");
  assert.ok(!(await leo.exec(`return ${codeText}`)).includes("Mia was here"));
  assert.match(await leo.text(".circuit-title, .lesson-title, .crumb") ?? (await leo.exec("return document.body.textContent")), /button/i);

  // The server restarts; nobody is signed out, and each finds their own work.
  await stopServer();
  // The open page says what happened and offers to try again, rather than going quiet.
  await mia.waitFor(`document.querySelector('[data-closed="lost"] .sign-in-go')`, 20_000);
  server = await startServer(new URL(base).port);
  for (const browser of [mia, leo]) {
    await browser.go(base);
    await browser.waitFor("document.querySelector('.btn-run')", 30_000);
  }
  await mia.click(".tab-btn:nth-child(2)");
  await mia.waitFor(`(${codeText}).includes('Mia was here')`, 20_000);
  await leo.waitFor("document.body.textContent.includes('A button switch')", 20_000);

  // The teacher sees the lessons done, each by the child who did it: Mia's blink (Leo's button
  // lesson too when its starter already meets the goal).
  await teacher.go(base);
  await teacher.waitFor("document.querySelector('.teacher-progress td')", 20_000);
  const rows = await teacher.exec("return [...document.querySelectorAll('.teacher-progress tbody tr')].map((r) => r.textContent)");
  assert.ok(rows.some((row) => /Mia.*Make the light blink/.test(row)), rows.join(" | "));
  for (const row of rows) assert.match(row, /Mia.*Make the light blink|Leo.*A button switch/);
});
