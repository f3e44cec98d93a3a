// What the window's processes use, read from /proc: shared by the window benchmarks.
import { readFileSync } from "node:fs";

const ticks = 100;  // USER_HZ on Linux

/** The app and its web processes of session `s` (the WebDriver itself left out). */
export function appProcesses(s) {
  return s.pids().filter((pid) => {
    try { return readFileSync(`/proc/${pid}/comm`, "utf8").trim() !== "WebKitWebDriver"; } catch { return false; }
  });
}

/** CPU seconds so far, by process name. */
export function cpuSeconds(pids) {
  const by = {};
  for (const pid of pids) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      const name = readFileSync(`/proc/${pid}/comm`, "utf8").trim();
      by[name] = (by[name] ?? 0) + (Number(fields[11]) + Number(fields[12])) / ticks;
    } catch {}
  }
  return by;
}

/** Proportional set size of `pids` in MiB: the total, and "name MiB" for each. */
export function pss(pids) {
  let total = 0;
  const rows = [];
  for (const pid of pids) {
    try {
      const kb = Number(/Pss:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"))[1]);
      rows.push(`${readFileSync(`/proc/${pid}/comm`, "utf8").trim()} ${Math.round(kb / 1024)}`);
      total += kb;
    } catch {}
  }
  return { total: Math.round(total / 1024), rows: rows.join(", ") };
}
