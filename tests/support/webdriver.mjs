// A W3C WebDriver client: enough to drive a page (run script, find, click, type, wait) in the
// browsers this project tests with — WebKitGTK through WebKitWebDriver, Chromium through
// chromedriver.
import { spawn } from "node:child_process";
import { createServer } from "node:http";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
export const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

export function freePort() {
  return new Promise((resolve) => {
    const probe = createServer();
    probe.listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

/** Calls on the driver at `url`; the client's page helpers on session `id` once it is set. */
export function driverClient(url) {
  async function wd(method, path, body) {
    const res = await fetch(`${url}${path}`, {
      method,
      headers: { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(60_000),
    });
    const json = await res.json();
    if (json.value && json.value.error) throw new Error(`${method} ${path}: ${json.value.error} ${json.value.message}`);
    return json.value;
  }
  const c = {
    wd,
    id: undefined,
    async waitUntilUp(driver) {
      for (let i = 0; ; i++) {
        try {
          await fetch(`${url}/status`);
          return;
        } catch {
          if (i > 100 || driver.exitCode !== null) throw new Error("the WebDriver did not start");
          await sleep(100);
        }
      }
    },
    async start(capabilities) {
      c.id = (await wd("POST", "/session", { capabilities: { alwaysMatch: capabilities } })).sessionId;
    },
    exec: (script, ...args) => wd("POST", `/session/${c.id}/execute/sync`, { script, args }),
    execAsync: (script, ...args) => wd("POST", `/session/${c.id}/execute/async`, { script, args }),
    go: (address) => wd("POST", `/session/${c.id}/url`, { url: address }),
    async find(css) {
      const found = await wd("POST", `/session/${c.id}/element`, { using: "css selector", value: css });
      return found[ELEMENT];
    },
    async click(css) {
      await wd("POST", `/session/${c.id}/element/${await c.find(css)}/click`, {});
    },
    async type(css, text) {
      await wd("POST", `/session/${c.id}/element/${await c.find(css)}/value`, { text });
    },
    text: (css) => c.exec(`return document.querySelector(${JSON.stringify(css)})?.textContent ?? null`),
    /** Polls a page expression until it is truthy; gives up after `ms` with what `explain` says. */
    async waitFor(expression, ms = 20_000, explain = "''") {
      const end = Date.now() + ms;
      for (;;) {
        const value = await c.exec(`return (${expression});`).catch(() => undefined);
        if (value) return value;
        if (Date.now() > end) throw new Error(`timed out waiting for ${expression}; ${await c.exec(`return (${explain});`).catch(() => "")}`);
        await sleep(100);
      }
    },
  };
  return c;
}

/** A browser of its own: "chromium" (headless, through chromedriver) or "webkit" (WebKitGTK's
 *  MiniBrowser through WebKitWebDriver; needs a display). */
export async function openBrowser(kind) {
  const port = await freePort();
  const profile = mkdtempSync(join(tmpdir(), "wirelet-browser-"));
  const driver =
    kind === "chromium"
      ? spawn("chromedriver", [`--port=${port}`], { stdio: "ignore" })
      : spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], { stdio: "ignore" });
  const c = driverClient(`http://127.0.0.1:${port}`);
  await c.waitUntilUp(driver);
  await c.start(
    kind === "chromium"
      ? { browserName: "chrome",
          "goog:chromeOptions": { binary: process.env.CHROMIUM ?? "/usr/bin/chromium",
            args: ["--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1280,800", `--user-data-dir=${profile}`,
                   "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"] } }
      : { "webkitgtk:browserOptions": {
            binary: process.env.MINIBROWSER ?? "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser",
            args: ["--automation"] } });
  return {
    ...c,
    async close() {
      await c.wd("DELETE", `/session/${c.id}`).catch(() => {});
      if (driver.exitCode === null) {
        const exited = new Promise((resolve) => driver.once("exit", resolve));
        driver.kill();
        await exited;
      }
      rmSync(profile, { recursive: true, force: true });
    },
  };
}
