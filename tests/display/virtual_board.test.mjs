// The virtual board in the real window: with no board plugged in it is the port chosen, ▶ Run
// builds the blink lesson with the distribution's AVR tools and runs it on the simulated Mega, and
// the on-board LED in the circuit drawing goes on and off.
//
//   WIRELET_BIN, FAKE_ARDUINO_CLI   the programs under test (the stand-in lists no board)
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { idle, openSession, sleep } from "../support/wirelet_session.mjs";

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

test("a knob's readings are drawn by the plotter while the virtual board runs", async () => {
  // The knob lesson prints what analogRead gives, fifty times a second. Lessons can be chosen once
  // the tutor has answered the last one.
  await s.waitFor(idle);
  await s.click(".load-btn");
  await s.waitFor("document.querySelectorAll('.load-item').length >= 8");
  await s.exec("[...document.querySelectorAll('.load-item')].find((i) => i.textContent.includes('steered by a knob')).click()");
  await s.waitFor("!document.querySelector('.load-item')");
  // The tutor answers the new lesson first; ▶ Run waits for it.
  await s.waitFor(idle);
  await s.waitFor("!document.querySelector('.btn-run').disabled");
  await s.click(".btn-run");
  await s.waitFor("document.querySelector('.virtual-strip input[type=range]')", 170_000);
  const turn = (value) =>
    s.exec(`const knob = document.querySelector('.virtual-strip input[type=range]');
            knob.value = '${value}';
            knob.dispatchEvent(new Event('input', { bubbles: true }));
            knob.dispatchEvent(new Event('change', { bubbles: true }));`);
  if (!(await s.exec("return !!document.querySelector('.monitor.open')"))) await s.click(".monitor-toggle");
  await s.exec("[...document.querySelectorAll('.strip-tab')].find((t) => t.textContent.includes('Plotter')).click()");
  await s.waitFor("document.querySelector('.plot-key')?.textContent === 'value 1'");
  // Pointing at the newest moment shows the value the sketch printed last.
  const newest = () =>
    s.execAsync(`const done = arguments[0];
            const c = document.querySelector('.plot-canvas');
            const r = c.getBoundingClientRect();
            c.dispatchEvent(new MouseEvent('mousemove', { clientX: r.right - 9, clientY: r.top + r.height / 2, bubbles: true }));
            requestAnimationFrame(() => done(Number(document.querySelector('.plot-value')?.textContent ?? 'NaN')));`);
  for (const [place, near] of [[1023, 1023], [0, 0]]) {
    await turn(place);
    const deadline = Date.now() + 10_000;
    let seen = NaN;
    while (Date.now() < deadline && !(Math.abs(seen - near) <= 2)) {
      await sleep(200);
      seen = await newest();
    }
    assert.ok(Math.abs(seen - near) <= 2, `the knob at ${place} is plotted at ${seen}`);
  }
});
