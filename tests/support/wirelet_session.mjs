// The real window driven through WebDriver: starts a local relay on 127.0.0.1 (scripted NDJSON
// replies), the arduino-cli stand-in on PATH, and WebKitWebDriver, which starts
// `wirelet --automation` with a fresh data folder. Used by the display tests and the benchmarks.
import { spawn } from "node:child_process";
import { createServer } from "node:http";
import { mkdtempSync, mkdirSync, readdirSync, readFileSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { ELEMENT, driverClient, freePort, sleep } from "./webdriver.mjs";

export { sleep };

/** Starts everything; `scenario` is the stand-in's answer list, `gap` the ms between relay lines,
 *  `env` more environment for the app, `ready` the page expression that says the window is up. */
export async function openSession({
  bin,
  fakeCli,
  scenario = [],
  gap = 60,
  env = {},
  ready = "document.querySelectorAll('.msg').length >= 2",
}) {
  const work = mkdtempSync(join(tmpdir(), "wirelet-session-"));
  const requests = [];
  const replies = [];
  const relay = createServer((req, res) => {
    let body = "";
    req.on("data", (c) => (body += c));
    req.on("end", async () => {
      requests.push(JSON.parse(body));
      const events = replies.shift() ?? [{ t: "text", v: "ok" }];
      res.writeHead(200, { "content-type": "application/x-ndjson" });
      for (const event of events) {
        res.write(JSON.stringify(event) + "\n");
        if (gap) await sleep(gap);  // pieces arrive one by one, as a streamed reply does
      }
      res.end();
    });
  });
  await new Promise((resolve) => relay.listen(0, "127.0.0.1", resolve));

  // arduino-cli is looked up on PATH when it is not installed in the usual places.
  const tools = join(work, "bin");
  mkdirSync(tools);
  symlinkSync(fakeCli, join(tools, "arduino-cli"));
  writeFileSync(join(work, "scenario.json"), JSON.stringify({ answers: scenario }));
  const port = await freePort();
  const url = `http://127.0.0.1:${port}`;
  const driver = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
    stdio: ["ignore", "inherit", "inherit"],
    env: {
      ...process.env,
      PATH: `${tools}:${process.env.PATH}`,
      WIRELET_DATA_DIR: join(work, "data"),
      WIRELET_RELAY_URL: `http://127.0.0.1:${relay.address().port}/chat`,
      FAKE_ARDUINO_CLI_SCENARIO: join(work, "scenario.json"),
      FAKE_ARDUINO_CLI_RECORD: join(work, "calls.jsonl"),
      ...env,
    },
  });

  const { wd } = driverClient(url);
  for (let i = 0; ; i++) {
    try {
      await fetch(`${url}/status`);
      break;
    } catch {
      if (i > 100) throw new Error("WebKitWebDriver did not start");
      await sleep(100);
    }
  }
  const created = await wd("POST", "/session", {
    capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary: bin, args: ["--automation"] } } },
  });
  const id = created.sessionId;

  const s = {
    work,
    requests,
    /** Queues the relay's next reply: its NDJSON events in order. */
    reply: (...events) => replies.push(events),
    exec: (script, ...args) => wd("POST", `/session/${id}/execute/sync`, { script, args }),
    execAsync: (script, ...args) => wd("POST", `/session/${id}/execute/async`, { script, args }),
    async find(css) {
      const found = await wd("POST", `/session/${id}/element`, { using: "css selector", value: css });
      return found[ELEMENT];
    },
    async click(css) {
      await wd("POST", `/session/${id}/element/${await s.find(css)}/click`, {});
    },
    async type(css, text) {
      await wd("POST", `/session/${id}/element/${await s.find(css)}/value`, { text });
    },
    /** Polls a page expression until it is truthy; gives up after `ms`. */
    async waitFor(expression, ms = 20_000) {
      const end = Date.now() + ms;
      for (;;) {
        const value = await s.exec(`return (${expression});`);
        if (value) return value;
        if (Date.now() > end) {
          const chat = await s.exec("return [...document.querySelectorAll('.msg')].map((m) => m.textContent).join(' | ')");
          throw new Error(`timed out waiting for ${expression}; chat: ${chat}`);
        }
        await sleep(50);
      }
    },
    /** Clicks `css` inside the page and measures, with the page's clock, until the page reports
     *  that it has drawn `screen` ("workspace", "signin", …). */
    timeUntilDrawn: (css, screen) =>
      s.execAsync(`
        const [css, screen, done] = arguments;
        const start = performance.now();
        new MutationObserver((_, observer) => {
          if (document.body.dataset.drawn !== screen) return;
          observer.disconnect();
          done(performance.now() - start);
        }).observe(document.body, { attributes: true });
        document.querySelector(css).click();`, css, screen),
    text: (css) => s.exec(`return document.querySelector(${JSON.stringify(css)})?.textContent ?? null`),
    messages: () => s.exec("return [...document.querySelectorAll('.msg')].map((m) => m.textContent)"),
    /** A PNG of the window, as a Buffer. The driver waits for the page's next frame, which a
     * page standing still never draws: a dot in the corner flickers while it waits. */
    async screenshot() {
      await s.exec(`const dot = document.createElement("div");
        dot.id = "__frame"; dot.style.cssText = "position:fixed;left:0;top:0;width:1px;height:1px;z-index:99";
        document.body.append(dot);
        window.__frameTimer = setInterval(() => { dot.style.opacity = dot.style.opacity === "0.01" ? "0.02" : "0.01"; }, 30);`);
      try {
        return Buffer.from(await wd("GET", `/session/${id}/screenshot`), "base64");
      } finally {
        await s.exec("clearInterval(window.__frameTimer); document.getElementById('__frame')?.remove();");
      }
    },
    /** The process ids of the app and its web processes. */
    pids() {
      const found = [];
      const all = (ppid) => {
        for (const entry of readdirSync("/proc")) {
          if (!/^\d+$/.test(entry)) continue;
          try {
            const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
            if (Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]) === ppid) {
              found.push(Number(entry));
              all(Number(entry));
            }
          } catch {}
        }
      };
      all(driver.pid);
      return found;
    },
    async close() {
      // The app and its web processes go too, even when the driver has lost track of them: a
      // process left behind would hold the test's output open.
      const processes = s.pids().filter((pid) => pid !== driver.pid);
      await wd("DELETE", `/session/${id}`).catch(() => {});
      for (const pid of processes) {
        try {
          process.kill(pid, "SIGKILL");
        } catch {}
      }
      if (driver.exitCode === null) {
        const exited = new Promise((resolve) => driver.once("exit", resolve));
        driver.kill();
        await exited;
      }
      relay.closeAllConnections();
      relay.close();
      rmSync(work, { recursive: true, force: true });
    },
  };
  await s.waitFor(ready);
  return s;
}

/** No tutor turn and no run in progress: the quick prompts are enabled. */
export const idle = "!document.querySelector('.quick-action').disabled";
