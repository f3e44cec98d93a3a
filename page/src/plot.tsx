// The plotter and the pin timeline in the monitor strip: lines over time drawn on a canvas at most
// once a frame, from the points the host sends (plot_store). Both follow the newest time unless
// paused or zoomed; dragging across the canvas zooms to that stretch; "+", "−" and Escape do the
// same from the keyboard.
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { send } from "./intents";
import { firstFrom, valueAt, type PlotView, type Trace } from "./plot_store";
import type { ViewModel } from "./view_model";

/** One colour per series, told apart on the dark strip. */
export const kColours = [
  "#ff6b6b", "#4dabf7", "#51cf66", "#fcc419", "#cc5de8", "#ff922b", "#22b8cf", "#f06595",
  "#94d82d", "#845ef7", "#ffd8a8", "#63e6be", "#e599f7", "#adb5bd", "#ffa8a8", "#74c0fc",
];
const kWindows = [5_000, 10_000, 30_000, 60_000, 120_000, 300_000, 600_000, 0];
const kLeft = 52; // room for the scale's numbers
const kRowHeight = 26;

type Range = { from: number; to: number };

/** What both views share: how much time they show, whether they follow, where they are zoomed,
 *  where the pointer is. */
function useTimeView(defaultWindow: number) {
  const [windowMs, setWindowMs] = useState(defaultWindow);
  const [pausedAt, setPausedAt] = useState<number | null>(null);
  const [zoom, setZoom] = useState<Range | null>(null);
  const [hover, setHover] = useState<number | null>(null);
  const [drag, setDrag] = useState<{ from: number; to: number } | null>(null);
  /** The stretch of time on screen, given the newest time and the oldest kept. */
  const range = (newest: number, oldest: number): Range => {
    if (zoom) return zoom;
    const to = pausedAt ?? newest;
    const from = windowMs === 0 ? Math.min(oldest, to - 1) : to - windowMs;
    return { from, to: Math.max(to, from + 1) };
  };
  return { windowMs, setWindowMs, pausedAt, setPausedAt, zoom, setZoom, hover, setHover, drag, setDrag, range };
}
type TimeView = ReturnType<typeof useTimeView>;

function seconds(ms: number): string {
  const s = ms / 1000;
  return `${Math.abs(s) >= 100 ? s.toFixed(0) : s.toFixed(1)} s`;
}

function shown(value: number): string {
  return Number.isInteger(value) ? String(value) : String(Number(value.toPrecision(4)));
}

/** A canvas the size of its box, in device pixels; draws `paint` at most once a frame, with what
 *  is current when the frame comes. */
function useCanvas(paint: (ctx: CanvasRenderingContext2D, w: number, h: number) => void, deps: unknown[]) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const frame = useRef(0);
  const painter = useRef(paint);
  painter.current = paint;
  const [size, setSize] = useState({ w: 0, h: 0 });
  useLayoutEffect(() => {
    const el = canvas.current;
    if (!el) return;
    const measure = () => setSize({ w: el.clientWidth, h: el.clientHeight });
    measure();
    const watch = new ResizeObserver(measure);
    watch.observe(el);
    return () => watch.disconnect();
  }, []);
  useEffect(() => {
    if (frame.current) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = 0;
      const el = canvas.current;
      if (!el) return;
      const w = el.clientWidth;
      const h = el.clientHeight;
      if (w === 0 || h === 0) return;
      const ratio = window.devicePixelRatio || 1;
      // A new size costs a new backing store: only when the box changed.
      if (el.width !== Math.round(w * ratio) || el.height !== Math.round(h * ratio)) {
        el.width = Math.round(w * ratio);
        el.height = Math.round(h * ratio);
      }
      const ctx = el.getContext("2d");
      if (!ctx) return;
      ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
      ctx.clearRect(0, 0, w, h);
      painter.current(ctx, w, h);
    });
  }, [...deps, size]);
  useEffect(() => () => cancelAnimationFrame(frame.current), []);
  return canvas;
}

/** Pointer and keys on a canvas: hover, drag to zoom, "+", "−", Escape. */
function pointerHandlers(view: TimeView, range: Range, width: () => number) {
  const at = (e: MouseEvent) => {
    const el = e.currentTarget as HTMLElement;
    const x = e.clientX - el.getBoundingClientRect().left;
    const w = Math.max(1, width() - kLeft - 8);
    return range.from + ((x - kLeft) / w) * (range.to - range.from);
  };
  return {
    onMouseMove: (e: MouseEvent) => {
      const ms = at(e);
      view.setHover(ms);
      if (view.drag) view.setDrag({ ...view.drag, to: ms });
    },
    onMouseLeave: () => {
      view.setHover(null);
      view.setDrag(null);
    },
    onMouseDown: (e: MouseEvent) => {
      const ms = at(e);
      view.setDrag({ from: ms, to: ms });
    },
    onMouseUp: () => {
      const d = view.drag;
      view.setDrag(null);
      if (!d) return;
      const from = Math.min(d.from, d.to);
      const to = Math.max(d.from, d.to);
      // A click is not a zoom: at least a fiftieth of what is shown.
      if (to - from > (range.to - range.from) / 50) view.setZoom({ from, to });
    },
    onKeyDown: (e: KeyboardEvent) => {
      const mid = (range.from + range.to) / 2;
      const half = (range.to - range.from) / 2;
      if (e.key === "+" || e.key === "=") view.setZoom({ from: mid - half / 2, to: mid + half / 2 });
      else if (e.key === "-" || e.key === "−") view.setZoom({ from: mid - half * 2, to: mid + half * 2 });
      else if (e.key === "Escape") view.setZoom(null);
      else return;
      e.preventDefault();
    },
  };
}

function Controls({ vm, view, range, extra }: { vm: ViewModel; view: TimeView; range: Range; extra?: preact.ComponentChildren }) {
  const t = vm.texts;
  const paused = view.pausedAt !== null || view.zoom !== null;
  return (
    <div class="plot-controls">
      <label>
        {t.plotShow}{" "}
        <select
          class="plot-window"
          value={String(view.windowMs)}
          onChange={(e) => {
            view.setWindowMs(Number((e.currentTarget as HTMLSelectElement).value));
            view.setZoom(null);
          }}
        >
          {kWindows.map((ms) => (
            <option key={ms} value={String(ms)}>
              {ms === 0 ? t.plotAll : ms < 60_000 ? t.plotSeconds.replace("{n}", String(ms / 1000)) : t.plotMinutes.replace("{n}", String(ms / 60_000))}
            </option>
          ))}
        </select>
      </label>
      <button
        class="btn-ghost plot-pause"
        aria-pressed={paused}
        onClick={() => {
          view.setZoom(null);
          view.setPausedAt(paused ? null : range.to);
        }}
      >
        {paused ? t.plotResume : t.plotPause}
      </button>
      {extra}
      <button
        class="btn-ghost plot-reset"
        onClick={() => {
          view.setZoom(null);
          view.setPausedAt(null);
        }}
      >
        {t.plotReset}
      </button>
    </div>
  );
}

/** The newest and oldest time across `traces`. */
function span(traces: Trace[], now = -Infinity): [number, number] {
  let newest = now;
  let oldest = Infinity;
  for (const tr of traces) {
    if (tr.ms.length > tr.head) {
      newest = Math.max(newest, tr.ms[tr.ms.length - 1]);
      oldest = Math.min(oldest, tr.ms[tr.head]);
    }
  }
  return [Number.isFinite(newest) ? newest : 0, Number.isFinite(oldest) ? oldest : 0];
}

function timeAxis(ctx: CanvasRenderingContext2D, range: Range, w: number, h: number, origin: number) {
  ctx.fillStyle = "#8b949e";
  ctx.font = "11px sans-serif";
  ctx.textAlign = "center";
  for (let i = 0; i <= 4; i++) {
    const x = kLeft + ((w - kLeft - 8) * i) / 4;
    const ms = range.from + ((range.to - range.from) * i) / 4 - origin;
    // Before the first point there is no time to name.
    if (ms < 0) continue;
    ctx.textAlign = i === 4 ? "right" : "center";
    ctx.fillText(seconds(ms), i === 4 ? w - 8 : x, h - 4);
  }
}

function dragBand(ctx: CanvasRenderingContext2D, view: TimeView, x: (ms: number) => number, h: number) {
  if (!view.drag) return;
  ctx.fillStyle = "rgba(77, 171, 247, 0.2)";
  const a = x(view.drag.from);
  const b = x(view.drag.to);
  ctx.fillRect(Math.min(a, b), 0, Math.abs(b - a), h);
}

export function PlotterView({ vm }: { vm: ViewModel }) {
  const t = vm.texts;
  const plot = vm.plot;
  const series = plot?.series ?? [];
  const view = useTimeView(30_000);
  const [hidden, setHidden] = useState<Set<string>>(new Set());
  const [auto, setAuto] = useState(true);
  const [low, setLow] = useState("0");
  const [high, setHigh] = useState("1023");
  const [newest, oldest] = span(series);
  const range = view.range(newest, oldest);
  const widthRef = useRef(0);

  const paint = (ctx: CanvasRenderingContext2D, w: number, h: number) => {
    widthRef.current = w;
    const plotH = h - 18;
    const x = (ms: number) => kLeft + ((ms - range.from) / (range.to - range.from)) * (w - kLeft - 8);
    // The vertical scale: what is shown, or the child's own.
    let min = Infinity;
    let max = -Infinity;
    if (auto) {
      for (const s of series) {
        if (hidden.has(s.label)) continue;
        for (let i = Math.max(s.head, firstFrom(s, range.from) - 1); i < s.ms.length && s.ms[i] <= range.to; i++) {
          min = Math.min(min, s.v[i]);
          max = Math.max(max, s.v[i]);
        }
      }
      if (!Number.isFinite(min)) [min, max] = [0, 1];
      const positive = min >= 0;
      const pad = (max - min) * 0.05 || 1;
      min -= pad;
      max += pad;
      // Numbers that are never below zero get no scale below zero.
      if (positive) min = Math.max(min, 0);
    } else {
      min = Number(low);
      max = Number(high);
      if (!(max > min)) max = min + 1;
    }
    const y = (v: number) => 4 + (1 - (v - min) / (max - min)) * (plotH - 8);
    ctx.strokeStyle = "#30363d";
    ctx.fillStyle = "#8b949e";
    ctx.font = "11px sans-serif";
    ctx.textAlign = "right";
    // Round numbers on the scale, as many as fit the height without touching.
    for (const v of niceTicks(min, max, Math.max(1, Math.min(4, Math.floor((plotH - 8) / 26))))) {
      ctx.beginPath();
      ctx.moveTo(kLeft, y(v));
      ctx.lineTo(w - 8, y(v));
      ctx.stroke();
      ctx.fillText(shown(Number(v.toPrecision(3))), kLeft - 4, y(v) + 4);
    }
    timeAxis(ctx, range, w, h, oldest);
    ctx.save();
    ctx.beginPath();
    ctx.rect(kLeft, 0, w - kLeft - 8, plotH);
    ctx.clip();
    series.forEach((s, index) => {
      if (hidden.has(s.label)) return;
      ctx.strokeStyle = kColours[index % kColours.length];
      // A hairline: a thicker antialiased line costs Cairo three times as much to draw.
      ctx.lineWidth = 1;
      ctx.beginPath();
      // Many points to a pixel column: its lowest and highest, so no peak is lost.
      let column = -Infinity;
      let lo = 0;
      let hi = 0;
      let started = false;
      const end = firstFrom(s, range.to) + 1;
      for (let i = Math.max(s.head, firstFrom(s, range.from) - 1); i < Math.min(end, s.ms.length); i++) {
        const px = Math.round(x(s.ms[i])) + 0.5;
        const py = y(s.v[i]);
        if (px === column) {
          lo = Math.max(lo, py);
          hi = Math.min(hi, py);
          continue;
        }
        if (started && lo !== hi) {
          ctx.lineTo(column, lo);
          ctx.lineTo(column, hi);
        }
        if (started) ctx.lineTo(px, py);
        else ctx.moveTo(px, py);
        started = true;
        column = px;
        lo = hi = py;
      }
      ctx.stroke();
    });
    dragBand(ctx, view, x, plotH);
    if (view.hover !== null && view.hover >= range.from && view.hover <= range.to) {
      ctx.strokeStyle = "#c9d1d9";
      ctx.beginPath();
      ctx.moveTo(x(view.hover), 0);
      ctx.lineTo(x(view.hover), plotH);
      ctx.stroke();
    }
    ctx.restore();
  };
  const canvas = useCanvas(paint, [plot?.version, range.from, range.to, hidden, auto, low, high, view.hover, view.drag]);
  const handlers = pointerHandlers(view, range, () => widthRef.current);
  const hovered = view.hover !== null && view.hover >= range.from && view.hover <= range.to ? view.hover : null;

  return (
    <div class="plotter">
      <Controls
        vm={vm}
        view={view}
        range={range}
        extra={
          <>
            <label class="plot-auto">
              <input type="checkbox" checked={auto} onChange={(e) => setAuto((e.currentTarget as HTMLInputElement).checked)} />
              {t.plotAuto}
            </label>
            {!auto && (
              <>
                <input class="plot-min" type="number" aria-label={t.plotMin} title={t.plotMin} value={low}
                  onInput={(e) => setLow((e.currentTarget as HTMLInputElement).value)} />
                <input class="plot-max" type="number" aria-label={t.plotMax} title={t.plotMax} value={high}
                  onInput={(e) => setHigh((e.currentTarget as HTMLInputElement).value)} />
              </>
            )}
            <button class="btn-ghost plot-export" disabled={series.length === 0} onClick={() => send("ui.plot.export")}>
              {t.plotExport}
            </button>
          </>
        }
      />
      {series.length === 0 ? (
        <p class="plot-empty">{t.plotEmpty}</p>
      ) : (
        <>
          <div class="plot-legend" title={t.plotLegend}>
            {series.map((s, index) => (
              <button
                key={s.label}
                class="plot-key"
                aria-pressed={!hidden.has(s.label)}
                onClick={() => {
                  const next = new Set(hidden);
                  if (!next.delete(s.label)) next.add(s.label);
                  setHidden(next);
                }}
              >
                <span class="swatch" style={{ background: kColours[index % kColours.length] }} />
                {s.label}
                {hovered !== null && !hidden.has(s.label) && valueAt(s, hovered) !== undefined && (
                  <span class="plot-value">{` ${shown(valueAt(s, hovered) as number)}`}</span>
                )}
              </button>
            ))}
            {hovered !== null && <span class="plot-time">{seconds(hovered - oldest)}</span>}
          </div>
          {(plot?.dropped ?? 0) > 0 && <p class="plot-dropped">{t.plotDropped.replace("{n}", String(plot?.dropped))}</p>}
          <canvas class="plot-canvas" ref={canvas} tabIndex={0} aria-label={t.plotter} {...handlers} />
        </>
      )}
    </div>
  );
}

/** Round values between `min` and `max` (steps of 1, 2 or 5 times a power of ten), about `count`
 *  intervals of them. */
export function niceTicks(min: number, max: number, count: number): number[] {
  const raw = (max - min) / Math.max(1, count);
  if (!(raw > 0) || !Number.isFinite(raw)) return [min];
  const power = 10 ** Math.floor(Math.log10(raw));
  const step = [1, 2, 5, 10].map((m) => m * power).find((s) => s >= raw) ?? raw;
  const ticks: number[] = [];
  for (let v = Math.ceil(min / step) * step; v <= max + step * 1e-9 && ticks.length < 50; v += step)
    ticks.push(Number(v.toPrecision(12)));
  return ticks;
}

export function PinTimelineView({ vm }: { vm: ViewModel }) {
  const t = vm.texts;
  const plot = vm.plot;
  const pins = plot?.pins ?? [];
  const view = useTimeView(10_000);
  const [newest, oldest] = span(pins, plot?.pinsNow ?? 0);
  const range = view.range(newest, Math.min(oldest, newest));
  const widthRef = useRef(0);

  const paint = (ctx: CanvasRenderingContext2D, w: number, h: number) => {
    widthRef.current = w;
    const x = (ms: number) => kLeft + ((ms - range.from) / (range.to - range.from)) * (w - kLeft - 8);
    pins.forEach((pin, row) => {
      const top = row * kRowHeight + 4;
      const bottom = top + kRowHeight - 8;
      ctx.strokeStyle = "#30363d";
      ctx.beginPath();
      ctx.moveTo(kLeft, bottom + 0.5);
      ctx.lineTo(w - 8, bottom + 0.5);
      ctx.stroke();
      // Each level from its change to the next: high fills the row, a PWM duty fills its share.
      const colour = kColours[row % kColours.length];
      ctx.fillStyle = colour + "66";
      ctx.strokeStyle = colour;
      ctx.beginPath();
      const first = Math.max(pin.head, firstFrom(pin, range.from) - 1);
      for (let i = first; i < pin.ms.length && pin.ms[i] <= range.to; i++) {
        const x0 = Math.max(kLeft, x(pin.ms[i]));
        const x1 = Math.min(w - 8, x(i + 1 < pin.ms.length ? pin.ms[i + 1] : newest));
        if (x1 <= x0 - 1) continue;
        // On the half pixel, so a level is a sharp line.
        const yv = Math.round(bottom - pin.v[i] * (bottom - top)) + 0.5;
        if (pin.v[i] > 0) ctx.fillRect(x0, yv, Math.max(1, x1 - x0), bottom - yv);
        if (i === first) ctx.moveTo(x0, yv);
        else ctx.lineTo(x0, yv);
        ctx.lineTo(x1, yv);
      }
      ctx.stroke();
    });
    timeAxis(ctx, range, w, h, 0);
    dragBand(ctx, view, x, h - 18);
  };
  const canvas = useCanvas(paint, [plot?.version, range.from, range.to, view.drag]);
  const handlers = pointerHandlers(view, range, () => widthRef.current);

  return (
    <div class="pin-timeline">
      <Controls vm={vm} view={view} range={range} />
      {pins.length === 0 ? (
        <p class="plot-empty">{t.pinsEmpty}</p>
      ) : (
        <div class="pin-rows">
          <ul class="pin-names">
            {pins.map((pin) => (
              <li key={pin.label} style={{ height: `${kRowHeight}px` }}>
                <b>{pin.label}</b>
                {pin.parts && ` · ${pin.parts}`}
              </li>
            ))}
          </ul>
          <canvas
            class="pin-canvas"
            ref={canvas}
            tabIndex={0}
            aria-label={t.pinTimeline}
            style={{ height: `${pins.length * kRowHeight + 22}px` }}
            {...handlers}
          />
        </div>
      )}
    </div>
  );
}
