// The built page in headless Chromium, with a stand-in for the window's bridge.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { readFile } from "node:fs/promises";
import { chromium } from "playwright-core";

const types = { html: "text/html", js: "text/javascript", css: "text/css" };
let server, browser, base;

before(async () => {
  server = createServer(async (req, res) => {
    const name = new URL(req.url, "http://x").pathname.slice(1) || "index.html";
    try {
      const body = await readFile(new URL(`../dist/${name}`, import.meta.url));
      res.writeHead(200, { "content-type": types[name.split(".").pop()] ?? "application/octet-stream" });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  base = `http://127.0.0.1:${server.address().port}/index.html`;
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
           "--disable-component-update", "--disable-sync"],
  });
});

after(async () => {
  await browser?.close();
  server?.close();
});

// Installs a bridge that records every call and answers it the way the host does: later, once.
async function openWithBridge(answers) {
  const page = await browser.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.addInitScript((answers) => {
    window.__calls = [];
    window.webkit = { messageHandlers: { bridge: { postMessage(text) {
      const call = JSON.parse(text);
      window.__calls.push(call);
      const [ok, value] = answers[call.cmd] ?? [false, `unknown command \`${call.cmd}\``];
      setTimeout(() => window.__wirelet.settle(call.id, ok, value), 5);
    } } } };
  }, answers);
  await page.goto(base);
  return { page, errors };
}

test("inside the window: the page asks the host, shows the answer, then reports it has drawn", async () => {
  const { page, errors } = await openWithBridge({ list_ports: [true, []], "ui.ready": [true, null] });
  await page.waitForSelector('[data-host="reached"]');
  await page.waitForFunction(() => window.__calls.some((c) => c.cmd === "ui.ready"));
  const calls = await page.evaluate(() => window.__calls);
  assert.deepEqual(calls[0], { id: 1, cmd: "list_ports", args: {} });
  assert.deepEqual(calls.find((c) => c.cmd === "ui.ready").args, { host: "reached", ports: 0 });
  assert.equal(await page.evaluate(() => document.documentElement.lang), "zh");
  assert.equal(await page.title(), "Wirelet · Tovin");
  assert.deepEqual(errors, []);
  await page.close();
});

test("a rejection arrives as the host's plain string", async () => {
  const { page } = await openWithBridge({ list_ports: [false, "arduino-cli not found: No such file or directory"] });
  const badge = await page.waitForSelector('[data-host="failed"]');
  assert.match(await badge.textContent(), /arduino-cli not found: No such file or directory/);
  await page.close();
});

test("outside the window: no bridge, no calls, and the page says so", async () => {
  const page = await browser.newPage();
  await page.goto(base);
  await page.waitForSelector('[data-host="outside"]');
  assert.equal(await page.evaluate(() => window.__wirelet !== undefined), true);
  await page.close();
});

test("the page runs no inline script, whatever gets into its markup", async () => {
  const { page } = await openWithBridge({ list_ports: [true, []], "ui.ready": [true, null] });
  await page.waitForSelector('[data-host="reached"]');
  const ran = await page.evaluate(async () => {
    const holder = document.createElement("div");
    holder.innerHTML = '<img src="x" onerror="window.__pwned = 1">';
    document.body.append(holder);
    const s = document.createElement("script");
    s.textContent = "window.__pwned = 2";
    document.body.append(s);
    await new Promise((r) => setTimeout(r, 100));
    return window.__pwned ?? null;
  });
  assert.equal(ran, null);
  await page.close();
});
