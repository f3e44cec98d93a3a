// The serial monitor in the real window: a board on a pseudo-terminal (listed by the arduino-cli
// stand-in as a Mega) prints into the strip, hears a typed line, is unplugged and comes back.
//
//   WIRELET_BIN, FAKE_ARDUINO_CLI   the programs under test
//   PTY_BOARD                       the board on a pseudo-terminal
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { openSession } from "../support/wirelet_session.mjs";

const dir = mkdtempSync(join(tmpdir(), "wirelet-monitor-"));
const port = join(dir, "ttyACM0");
let s;
let board;

// Plugs the board in: it prints a line every 100 ms and reports what it is sent.
function plug() {
  const child = spawn(process.env.PTY_BOARD, [port], { stdio: ["pipe", "pipe", "inherit"] });
  child.heard = "";
  child.stdout.on("data", (d) => (child.heard += d));
  return new Promise((resolve) => child.stdout.once("data", () => resolve(child)));
}
function unplug(child) {
  return new Promise((resolve) => {
    child.once("exit", resolve);
    child.stdin.end();
  });
}

before(async () => {
  assert.ok(process.env.WIRELET_BIN && process.env.FAKE_ARDUINO_CLI && process.env.PTY_BOARD);
  board = await plug();
  s = await openSession({
    bin: process.env.WIRELET_BIN,
    fakeCli: process.env.FAKE_ARDUINO_CLI,
    scenario: [
      { args: ["board", "list"], stdout: JSON.stringify({ detected_ports: [{
        port: { address: port, protocol: "serial" },
        matching_boards: [{ name: "Arduino Mega or Mega 2560", fqbn: "arduino:avr:mega" }] }] }) },
    ],
  });
});

after(async () => {
  await s?.close();
  if (board && board.exitCode === null) await unplug(board);
  rmSync(dir, { recursive: true, force: true });
});

// The strip's lines: each block holds lines of text, or one note.
const linesScript = "[...document.querySelectorAll('.monitor-log > div')].flatMap((b) => b.className === 'note' ? [b.textContent] : b.textContent.split('\\n'))";
const rows = () => s.exec(`return ${linesScript}`);

test("the strip shows the board's lines, sends a typed one, and follows the board out and back", async () => {
  await s.click(".tab-btn:nth-child(2)");
  await s.waitFor(`document.querySelector('.port-sel')?.value === ${JSON.stringify(port)}`);
  await s.exec("document.querySelector('.monitor-toggle').click()");
  await s.waitFor("document.querySelector('.monitor-status.connected')");
  assert.equal(await s.text(".monitor-status"), `Listening to ${port} at 9600 baud`);
  await s.waitFor(`${linesScript}.length >= 5`);
  assert.match((await rows())[0], /^light: \d+$/);

  await s.type(".monitor-send input", "led on\uE007");
  const deadline = Date.now() + 10_000;
  while (!board.heard.includes("got: led on\n") && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
  assert.match(board.heard, /got: led on\n/);

  await unplug(board);
  await s.waitFor("document.querySelector('.monitor-status.lost')");
  await s.waitFor("[...document.querySelectorAll('.monitor-log .note')].length === 1");
  assert.equal((await rows()).filter((r) => r.includes("board")).join("|"), "— board disconnected —");

  board = await plug();
  await s.waitFor("document.querySelector('.monitor-status.connected')", 10_000);
  await s.waitFor(`(() => { const r = ${linesScript}; return r.at(-1).startsWith('light') && r.includes('— board connected again —'); })()`);

  // Closing the strip lets go of the port.
  await s.exec("document.querySelector('.monitor-toggle').click()");
  await s.waitFor("!document.querySelector('.monitor-log')");
});
