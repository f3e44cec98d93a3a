// The virtual board in the real window under Xvfb: runs a lesson's sketch on the simulated Mega
// with the circuit tab in view for SECONDS each (default 30), and prints the CPU the app and its
// web processes used and how many view-model patches a second reached the page.
//
//   node bench/virtual_board.mjs BUILD_DIR [SECONDS]
import { join, resolve } from "node:path";
import { openSession, sleep } from "../tests/support/wirelet_session.mjs";
import { appProcesses, cpuSeconds } from "./process_stats.mjs";

const build = resolve(process.argv[2] ?? "build");
const seconds = Number(process.argv[3] ?? 30);
const s = await openSession({
  bin: join(build, "wirelet"),
  fakeCli: join(build, "tests", "fake_arduino_cli"),
  gap: 0,
  scenario: [{ args: ["board", "list"], stdout: JSON.stringify({ detected_ports: [] }) }],
});

const processes = () => appProcesses(s);

async function measure(lessonIndex, name) {
  await s.click(".tab-btn:nth-child(1)");
  await s.click(".load-btn");
  await s.waitFor("document.querySelectorAll('.load-item').length >= 4");
  await s.exec(`document.querySelectorAll('.load-item')[${lessonIndex}].click()`);
  await s.click(".tab-btn:nth-child(2)");
  await s.waitFor("document.querySelector('.port-sel')?.value === 'virtual'");
  await s.click(".btn-run");
  await s.waitFor("document.querySelector('.console')?.textContent.includes('▶ Running on the virtual board')", 170_000);
  await s.click(".tab-btn:nth-child(1)");
  await sleep(2000);
  await s.exec(`
    if (!window.__counting) {
      window.__counting = true;
      const patch = window.__wirelet.patch;
      window.__patches = { all: 0, live: 0 };
      window.__wirelet.patch = (p) => { window.__patches.all++; if (p.liveParts || p.virtualBoard) window.__patches.live++; return patch(p); };
    }
    window.__patches.all = 0; window.__patches.live = 0;`);
  const pids = processes();
  const cpu0 = cpuSeconds(pids);
  const start = Date.now();
  await sleep(seconds * 1000);
  const elapsed = (Date.now() - start) / 1000;
  const cpu1 = cpuSeconds(pids);
  const patches = await s.exec("return window.__patches");
  const by = Object.keys(cpu1).map((n) => [n, cpu1[n] - (cpu0[n] ?? 0)]);
  const total = by.reduce((sum, [, v]) => sum + v, 0);
  const share = (v) => `${((v / elapsed) * 100).toFixed(1)} %`;
  console.log(`virtual board, ${name}, paced, circuit in view for ${Math.round(elapsed)} s:`);
  console.log(`  CPU of app + web processes: ${share(total)} of one core (${by.map(([n, v]) => `${n} ${share(v)}`).join(", ")})`);
  console.log(`  patches to the page: ${(patches.all / elapsed).toFixed(1)}/s (${(patches.live / elapsed).toFixed(1)}/s carrying the circuit's life)`);
}

try {
  await measure(0, "blink");
  await measure(2, "fade");
} finally {
  await s.close();
}
