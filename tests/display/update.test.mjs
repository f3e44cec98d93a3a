// The update bar in the real window: a copy of the app, started through WebKitWebDriver, finds a
// newer version on a local release server (127.0.0.1), and one click on the bar downloads it,
// checks its minisign signature against a key made for this test, puts it in place of the copy
// and restarts into it with the same arguments.
//
//   WIRELET_BIN        the wirelet executable (copied; the copy is what gets replaced)
//   FAKE_ARDUINO_CLI   the arduino-cli stand-in
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createServer } from "node:http";
import { chmodSync, copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { openSession, sleep } from "../support/wirelet_session.mjs";

const work = mkdtempSync(join(tmpdir(), "wirelet-update-"));
const app = join(work, "app", "wirelet");
const marker = join(work, "restarted");
let server, s;

before(async () => {
  assert.ok(process.env.WIRELET_BIN && process.env.FAKE_ARDUINO_CLI);
  mkdirSync(join(work, "app"));
  copyFileSync(process.env.WIRELET_BIN, app);
  chmodSync(app, 0o755);

  // The new version: a script that says how it was started.
  mkdirSync(join(work, "build"));
  writeFileSync(join(work, "build", "wirelet"), `#!/bin/sh\necho "$0 $*" > '${marker}'\n`);
  chmodSync(join(work, "build", "wirelet"), 0o755);
  execFileSync("tar", ["czf", join(work, "new.tar.gz"), "-C", join(work, "build"), "wirelet"]);
  const pkg = readFileSync(join(work, "new.tar.gz"));

  // A key pair for this test only, and the package's signature.
  execFileSync("minisign", ["-G", "-W", "-p", join(work, "key.pub"), "-s", join(work, "key.sec")], { stdio: "ignore" });
  execFileSync("minisign", ["-S", "-q", "-s", join(work, "key.sec"), "-m", join(work, "new.tar.gz"),
                            "-x", join(work, "new.minisig"), "-t", "timestamp:1 file:wirelet.tar.gz version:9.0.0"],
               { stdio: "ignore" });

  server = createServer((req, res) => {
    if (req.url === "/downloads/latest.json") {
      const { port } = server.address();
      res.writeHead(200, { "content-type": "application/json" });
      res.end(JSON.stringify({
        version: "9.0.0", notes: "new", pub_date: "2026-12-15T05:00:00Z",
        platforms: { "linux-x86_64": { url: `http://127.0.0.1:${port}/files/wirelet.tar.gz`,
                                       signature: readFileSync(join(work, "new.minisig"), "utf8") } },
      }));
    } else if (req.url === "/files/wirelet.tar.gz") {
      res.writeHead(200, { "content-type": "application/gzip" });
      res.end(pkg);
    } else {
      res.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  s = await openSession({
    bin: app,
    fakeCli: process.env.FAKE_ARDUINO_CLI,
    env: {
      WIRELET_UPDATE_URL: `http://127.0.0.1:${server.address().port}/downloads/latest.json`,
      WIRELET_UPDATE_PUBKEY: readFileSync(join(work, "key.pub")).toString("base64"),
    },
  });
});

after(async () => {
  await s?.close();
  server?.close();
  rmSync(work, { recursive: true, force: true });
});

test("the update bar offers the new version; one click installs it and restarts into it", async () => {
  await s.waitFor("document.querySelector('.update-bar') !== null");
  assert.equal(await s.text(".update-bar span"), "🎉 A new version (v9.0.0) is ready!");
  assert.equal(await s.text(".update-bar button"), "Update");
  await s.click(".update-bar button");
  // The app replaces itself by the new version, which records how it was started.
  const started = () => (existsSync(marker) ? readFileSync(marker, "utf8") : "");
  for (let i = 0; i < 200 && !started().endsWith("\n"); i++) await sleep(100);
  assert.equal(readFileSync(marker, "utf8"), `${app} --automation\n`);
  assert.match(readFileSync(app, "utf8"), /^#!\/bin\/sh/);
});
