// The serial monitor in the real window under Xvfb: a board on a pseudo-terminal printing
// "light: N" lines as fast as 115,200 baud allows, for SECONDS (default 300). Prints the lines per
// second the strip showed, the CPU the app and its web processes used, and their memory (PSS)
// after the first 30 s and at the end.
//
//   node bench/serial_monitor.mjs BUILD_DIR [SECONDS]
import { resolve } from "node:path";
import { sleep } from "../tests/support/wirelet_session.mjs";
import { openBoardSession } from "./board_session.mjs";
import { appProcesses, cpuSeconds, pss } from "./process_stats.mjs";

const build = resolve(process.argv[2] ?? "build");
const seconds = Number(process.argv[3] ?? 300);
const { s, port, close } = await openBoardSession(build, "monitor", [String(115200 / 10)]);

const processes = () => appProcesses(s);
// Lines the strip has drawn, counted by the page as they are added.
const shown = () => s.exec("return window.__monitorRows ?? 0");

try {
  await s.click(".tab-btn:nth-child(2)");
  await s.waitFor(`document.querySelector('.port-sel')?.value === ${JSON.stringify(port)}`);
  await s.exec(`
    window.__monitorRows = 0;
    const watch = () => {
      const log = document.querySelector('.monitor-log');
      if (!log) return setTimeout(watch, 20);
      new MutationObserver((records) => {
        // A block holds one line per line break; a note is one line.
        for (const r of records)
          for (const n of r.addedNodes) window.__monitorRows += n.textContent.split("\\n").length;
      }).observe(log, { childList: true });
    };
    watch();
    document.querySelector('.monitor-toggle').click();`);
  await s.waitFor("document.querySelector('.monitor-status.connected')");
  const pids = processes();
  const start = Date.now();
  const cpu0 = cpuSeconds(pids);
  let early = null;
  let rows0 = await shown();
  let lastReport = start;
  const perSecond = [];
  const samples = [];
  while (Date.now() - start < seconds * 1000) {
    await sleep(1000);
    const now = Date.now();
    const rows = await shown();
    perSecond.push(((rows - rows0) * 1000) / (now - lastReport));
    rows0 = rows;
    lastReport = now;
    if (!early && now - start >= 30_000) early = pss(pids);
    if ((now - start) % 60_000 < 1000) samples.push(`${Math.round((now - start) / 1000)} s: ${pss(pids).total}`);
  }
  const elapsed = (Date.now() - start) / 1000;
  const cpu1 = cpuSeconds(pids);
  const cpuBy = Object.keys(cpu1).map((name) => [name, cpu1[name] - (cpu0[name] ?? 0)]);
  const cpu = cpuBy.reduce((sum, [, v]) => sum + v, 0);
  const end = pss(pids);
  perSecond.sort((a, b) => a - b);
  const median = perSecond[Math.floor(perSecond.length / 2)];
  // Most lines of a long run are "light: NNNNNN\r\n".
  const printed = 115200 / 10 / "light: 123456\r\n".length;
  console.log(`serial monitor at 115,200 baud for ${Math.round(elapsed)} s: ${Math.round(median)} lines/s shown (median of ${perSecond.length} seconds; the board prints about ${Math.round(printed)}/s)`);
  const share = (v) => `${((v / elapsed) * 100).toFixed(1)} %`;
  console.log(`  CPU of app + web processes: ${share(cpu)} of one core (${cpuBy.map(([n, v]) => `${n} ${share(v)}`).join(", ")})`);
  console.log(`  PSS after 30 s: ${early ? early.total : "n/a"} MiB (${early?.rows ?? ""}); after ${Math.round(elapsed)} s: ${end.total} MiB (${end.rows})`);
  console.log(`  PSS (MiB) along the way: ${samples.join(", ")}`);
  const lines = await s.exec("return [...document.querySelectorAll('.monitor-log > div')].reduce((n, b) => n + b.textContent.split('\\n').length, 0)");
  console.log(`  lines kept in the strip: ${lines}`);
} finally {
  await close();
}
