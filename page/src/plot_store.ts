// The plotter's points as the host sends them: kept here in place (the arrays grow at the end and
// drop from the front), so a batch of new points costs its own length, not a copy of the history.

/** A line over time: points from `head` on, oldest first. */
export type Trace = { label: string; parts: string; ms: number[]; v: number[]; head: number };
type Added = [row: number, ms: number, value: number][];

/** What the host sends: everything (`reset`) or the points since the last patch. */
export type PlotPatch = {
  reset: boolean;
  labels: string[];
  /** How many more series the lines named than the plotter draws. */
  dropped: number;
  add: Added;
  pins: { reset: boolean; now: number; rows: { name: string; parts: string }[]; add: Added };
};

/** The page's copy; `version` grows with every patch, so views know to draw again. */
export type PlotView = { series: Trace[]; pins: Trace[]; pinsNow: number; dropped: number; version: number };

/** How much is kept: the series at least their last ten minutes or 50,000 points; a pin its last
 *  minute. */
const kSeries = { keepMs: 10 * 60 * 1000, min: 50_000, max: 120_000 };
const kPins = { keepMs: 60_000, min: 2, max: 20_000 };

function trace(label: string, parts = ""): Trace {
  return { label, parts, ms: [], v: [], head: 0 };
}

function trim(t: Trace, keep: typeof kSeries) {
  const n = t.ms.length;
  if (n === 0) return;
  const newest = t.ms[n - 1];
  while (n - t.head > keep.max || (n - t.head > keep.min && t.ms[t.head] < newest - keep.keepMs)) t.head++;
  // Now and then the dropped front goes for good.
  if (t.head > 4096 && t.head * 2 > n) {
    t.ms.splice(0, t.head);
    t.v.splice(0, t.head);
    t.head = 0;
  }
}

function take(rows: Trace[], add: Added, keep: typeof kSeries) {
  const touched = new Set<Trace>();
  for (const [row, ms, value] of add) {
    const t = rows[row];
    if (!t) continue;
    t.ms.push(ms);
    t.v.push(value);
    touched.add(t);
  }
  for (const t of touched) trim(t, keep);
}

export function applyPlot(view: PlotView | undefined, patch: PlotPatch): PlotView {
  const next: PlotView = view ? { ...view } : { series: [], pins: [], pinsNow: 0, dropped: 0, version: 0 };
  next.dropped = patch.dropped ?? 0;
  if (patch.reset || !view) next.series = [];
  patch.labels.forEach((label, i) => {
    if (!next.series[i]) next.series[i] = trace(label);
  });
  take(next.series, patch.add, kSeries);
  const pins = patch.pins;
  if (pins.reset || !view) next.pins = [];
  pins.rows.forEach((row, i) => {
    if (!next.pins[i]) next.pins[i] = trace(row.name, row.parts);
    else next.pins[i].parts = row.parts;
  });
  take(next.pins, pins.add, kPins);
  next.pinsNow = pins.now;
  next.version = (view?.version ?? 0) + 1;
  return next;
}

/** The first point at or after `ms` (binary search from the trace's head). */
export function firstFrom(t: Trace, ms: number): number {
  let lo = t.head;
  let hi = t.ms.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (t.ms[mid] < ms) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/** The value of a trace's point nearest to `ms`. */
export function valueAt(t: Trace, ms: number): number | undefined {
  const i = firstFrom(t, ms);
  if (i >= t.ms.length) return i > t.head ? t.v[i - 1] : undefined;
  return i > t.head && ms - t.ms[i - 1] < t.ms[i] - ms ? t.v[i - 1] : t.v[i];
}
