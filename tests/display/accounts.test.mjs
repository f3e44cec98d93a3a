// Family accounts in the real window under Xvfb, driven through WebDriver, against the local
// account backend on 127.0.0.1: a parent creates an account, the family and a kid, signs out, and
// the kid signs in and reaches the workspace.
//
//   WIRELET_BIN        the wirelet executable
//   FAKE_ARDUINO_CLI   the scenario-driven arduino-cli stand-in
//   LOCAL_BACKEND      the local account backend program
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";
import { openSession } from "../support/wirelet_session.mjs";

let s;
let backend;

before(async () => {
  assert.ok(process.env.WIRELET_BIN && process.env.FAKE_ARDUINO_CLI && process.env.LOCAL_BACKEND);
  backend = spawn(process.env.LOCAL_BACKEND, [], { stdio: ["pipe", "pipe", "inherit"] });
  const [line] = await createInterface({ input: backend.stdout })[Symbol.asyncIterator]().next().then((r) => [r.value]);
  const { url, anonKey } = JSON.parse(line);
  s = await openSession({
    bin: process.env.WIRELET_BIN,
    fakeCli: process.env.FAKE_ARDUINO_CLI,
    env: { WIRELET_BACKEND_URL: url, WIRELET_BACKEND_ANON_KEY: anonKey },
    ready: "document.querySelector('.auth-tabs')",
  });
});

after(async () => {
  await s?.close();
  backend?.stdin.end();
});

const disabled = () => s.exec("return document.querySelector('.auth-primary').disabled");

test("a parent sets up the family, then the kid signs in to the workspace", async () => {
  // Nobody is signed in: the sign-in card with the kid's tab.
  assert.equal(await s.text(".auth-title"), "Wirelet");
  assert.equal(await s.text(".auth-tabs .on"), "I'm a kid");
  assert.equal(await s.exec("return document.querySelector('.app')"), null);

  // The parent creates an account and is signed in with it.
  await s.click(".auth-tabs button:nth-child(2)");
  await s.waitFor("document.querySelector('#parent-email')");
  await s.type("#parent-email", "mum@example.com");
  await s.type("#parent-password", "secret123");
  await s.click(".auth-link");
  await s.waitFor("document.querySelector('.auth-primary').textContent === 'Create account'");
  assert.equal(await s.exec("return document.querySelector('#parent-email').value"), "mum@example.com");
  await s.waitFor("!document.querySelector('.auth-primary').disabled");
  await s.click(".auth-primary");
  await s.waitFor("document.querySelector('.auth-wide .auth-title')?.textContent === 'Parent setup'");
  assert.equal(await s.text(".auth-sub"), "mum@example.com");

  // The family, named by default, gets its code.
  await s.click(".auth-primary");
  const code = await s.waitFor("document.querySelector('.fam-code strong')?.textContent");
  assert.match(code, /^[ABCDEFGHJKMNPQRSTUVWXYZ2-9]{6}$/);
  assert.equal(await s.text(".kid-list .auth-note"), "No kids yet — add one below.");

  // A kid with a PIN: five characters are not enough.
  await s.type("#add-name", "Ada");
  await s.type("#add-pin", "24681");
  await s.waitFor("document.querySelector('#add-pin').value === '24681'");
  await new Promise((r) => setTimeout(r, 200));
  assert.equal(await disabled(), true);
  await s.type("#add-pin", "3");
  await s.waitFor("!document.querySelector('.auth-primary').disabled");
  await s.click(".auth-primary");
  await s.waitFor("document.querySelector('.kid-name')?.textContent === 'Ada'");
  await s.waitFor("document.querySelector('#add-name').value === ''");
  assert.equal(await s.exec("return document.querySelector('.app')"), null);  // never the workspace

  // Sign out: the sign-in card again, empty.
  await s.click(".auth-head .auth-link");
  await s.waitFor("document.querySelector('.auth-tabs .on')?.textContent === \"I'm a kid\"");

  // The kid types the code in small letters with spaces around it.
  await s.type("#kid-code", ` ${code.toLowerCase()} `);
  await s.type("#kid-name", "Ada");
  await s.type("#kid-pin", "246813");
  await s.waitFor("!document.querySelector('.auth-primary').disabled");
  const ms = await s.timeUntilDrawn(".auth-primary", "workspace");
  console.log(`sign-in to first drawn workspace: ${ms.toFixed(1)} ms`);
  await s.waitFor("document.querySelectorAll('.msg').length >= 2");
  assert.equal(
    (await s.messages())[0],
    "Hi! 👋 I'm your Arduino helper — we'll build cool things with circuits and code together!",
  );
  assert.equal(await s.exec("return document.querySelector('.auth-screen')"), null);
});
