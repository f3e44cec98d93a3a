// The virtual board in the real window: with no board plugged in it is the port chosen, ▶ Run
// builds the blink lesson with the distribution's AVR tools and runs it on the simulated Mega, and
// the on-board LED in the circuit drawing goes on and off.
//
//   WIRELET_BIN, FAKE_ARDUINO_CLI   the programs under test (the stand-in lists no board)
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { openSession, sleep } from "../support/wirelet_session.mjs";

let s;

before(async () => {
  assert.ok(process.env.WIRELET_BIN && process.env.FAKE_ARDUINO_CLI);
  s = await openSession({
    bin: process.env.WIRELET_BIN,
    fakeCli: process.env.FAKE_ARDUINO_CLI,
    scenario: [{ args: ["board", "list"], stdout: JSON.stringify({ detected_ports: [] }) }],
  });
});

after(async () => {
  await s?.close();
});

test("with no board the virtual board is chosen, runs blink, and the LED in the drawing blinks", async () => {
  await s.waitFor("[...document.querySelectorAll('.msg')].some((m) => m.textContent.includes('Found your board on 🖥 Virtual board'))");
  await s.click(".tab-btn:nth-child(2)");
  await s.waitFor("document.querySelector('.port-sel')?.value === 'virtual'");
  assert.equal(await s.exec("return document.querySelector('.port-sel').selectedOptions[0].textContent"), "🖥 Virtual board");
  await s.click(".btn-run");
  // The first build compiles the Arduino core too. Once it runs, the circuit comes into view.
  await s.waitFor("document.querySelector('.virtual-strip')", 170_000);
  assert.equal(await s.text(".tab-btn.active"), "🔌 Circuit");
  await s.click(".tab-btn:nth-child(2)");
  await s.waitFor("document.querySelector('.console')?.textContent.includes('▶ Running on the virtual board')");
  await s.click(".tab-btn:nth-child(1)");
  await s.waitFor("document.querySelector('.virtual-strip')");
  // The drawing's on-board LED is lit and dark in turn as pin 13 toggles every second.
  const seen = new Set();
  const deadline = Date.now() + 8_000;
  while (seen.size < 2 && Date.now() < deadline) {
    seen.add(await s.exec("return document.querySelector('.circuit-svg [data-board-led]')?.getAttribute('data-glow-level')"));
    await sleep(100);
  }
  assert.deepEqual([...seen].sort(), ["0", "1"]);

  // Another lesson stops it: the strip goes and the LED is drawn as it was.
  await s.click(".load-btn");
  await s.waitFor("document.querySelectorAll('.load-item').length >= 2");
  await s.exec("document.querySelectorAll('.load-item')[1].click()");
  await s.waitFor("!document.querySelector('.virtual-strip')");
});
