// The window benchmarks' board: a pseudo-terminal board (tests/pty_board) printing as `args` say,
// and the real window with that board as its only port.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { openSession } from "../tests/support/wirelet_session.mjs";

/** Starts the board and the window; `close()` ends both. */
export async function openBoardSession(build, name, args) {
  const dir = mkdtempSync(join(tmpdir(), `wirelet-${name}-bench-`));
  const port = join(dir, "ttyACM0");
  const board = spawn(join(build, "tests", "pty_board"), [port, ...args], { stdio: ["pipe", "pipe", "inherit"] });
  await new Promise((r) => board.stdout.once("data", r));
  const s = await openSession({
    bin: join(build, "wirelet"),
    fakeCli: join(build, "tests", "fake_arduino_cli"),
    gap: 0,
    scenario: [{ args: ["board", "list"], stdout: JSON.stringify({ detected_ports: [{ port: { address: port, protocol: "serial" },
      matching_boards: [{ name: "Arduino Mega or Mega 2560", fqbn: "arduino:avr:mega" }] }] }) }],
  });
  return {
    s,
    port,
    async close() {
      await s.close();
      board.stdin.end();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
