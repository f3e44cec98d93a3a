// The plotter in the real window under Xvfb: a board on a pseudo-terminal printing 100 lines a
// second of eight labelled numbers for SECONDS (default 300), the plotter's tab open. Prints the
// CPU the app and its web processes used, the plot's frames per second, and their memory (PSS)
// along the way: it should be flat once the last ten minutes are full.
//
//   node bench/plotter.mjs BUILD_DIR [SECONDS]
import { resolve } from "node:path";
import { sleep } from "../tests/support/wirelet_session.mjs";
import { openBoardSession } from "./board_session.mjs";
import { appProcesses, cpuSeconds, pss } from "./process_stats.mjs";

const build = resolve(process.argv[2] ?? "build");
const seconds = Number(process.argv[3] ?? 300);
const { s, port, close } = await openBoardSession(build, "plotter", ["100", "plot"]);

try {
  await s.click(".tab-btn:nth-child(2)");
  await s.waitFor(`document.querySelector('.port-sel')?.value === ${JSON.stringify(port)}`);
  await s.exec("document.querySelector('.monitor-toggle').click()");
  await s.waitFor("document.querySelector('.monitor-status.connected')");
  await s.exec("[...document.querySelectorAll('.strip-tab')].find((t) => t.textContent.includes('📈')).click()");
  await s.waitFor("document.querySelectorAll('.plot-key').length === 8");
  // PLOT_TAB=lines measures the same lines shown as text, for comparison.
  if (process.env.PLOT_TAB === "lines") await s.exec("document.querySelector('.strip-tab').click()");
  if (process.env.PLOT_TAB === "paused") await s.exec("document.querySelector('.plot-pause').click()");
  // Frames of the plot, counted where each one begins.
  await s.exec(`
    window.__plotFrames = 0;
    const clear = CanvasRenderingContext2D.prototype.clearRect;
    CanvasRenderingContext2D.prototype.clearRect = function (...args) {
      if (this.canvas.classList.contains('plot-canvas')) window.__plotFrames++;
      return clear.apply(this, args);
    };`);
  const pids = appProcesses(s);
  const start = Date.now();
  const cpu0 = cpuSeconds(pids);
  const samples = [];
  const fps = [];
  let frames0 = 0;
  let last = start;
  while (Date.now() - start < seconds * 1000) {
    await sleep(1000);
    const now = Date.now();
    const frames = await s.exec("return window.__plotFrames");
    fps.push(((frames - frames0) * 1000) / (now - last));
    frames0 = frames;
    last = now;
    if ((now - start) % 30_000 < 1000) samples.push(`${Math.round((now - start) / 1000)} s: ${pss(pids).total}`);
  }
  const elapsed = (Date.now() - start) / 1000;
  const cpu1 = cpuSeconds(pids);
  const cpuBy = Object.keys(cpu1).map((name) => [name, cpu1[name] - (cpu0[name] ?? 0)]);
  const cpu = cpuBy.reduce((sum, [, v]) => sum + v, 0);
  const share = (v) => `${((v / elapsed) * 100).toFixed(1)} %`;
  fps.sort((a, b) => a - b);
  if (process.env.PLOT_TAB) console.log(`(${process.env.PLOT_TAB === "lines" ? "the lines' tab shown, not the plot" : "the plot paused"})`);
  console.log(`plotter, 8 series at 100 lines/s for ${Math.round(elapsed)} s: ${fps[Math.floor(fps.length / 2)].toFixed(1)} frames/s (median; lowest ${fps[0].toFixed(1)})`);
  console.log(`  CPU of app + web processes: ${share(cpu)} of one core (${cpuBy.map(([n, v]) => `${n} ${share(v)}`).join(", ")})`);
  console.log(`  PSS (MiB) along the way: ${samples.join(", ")}; at the end ${pss(pids).total} (${pss(pids).rows})`);
} finally {
  await close();
}
