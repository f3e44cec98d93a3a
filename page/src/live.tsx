// The circuit drawing while the virtual board runs: LEDs glow with their pins, buzzers show when
// they sound, the other parts show what they do (live_parts.ts), buttons in the drawing can be
// held down, and a strip under it carries the board's
// own LED, the buttons and the light and knob sliders. The drawing itself is the host's SVG; its
// parts are found by their data-part attribute and changed in place, so a glow costs no redraw.
import type { ComponentChildren, RefObject } from "preact";
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { send, useHostValue } from "./intents";
import { NotePlayer, showDoing, showNote } from "./live_parts";
import type { LiveParts, ViewModel, VirtualBoard } from "./view_model";

const SVG = "http://www.w3.org/2000/svg";

/** A soft glow of `colour`, fading out from the middle: one radial gradient per colour, added
 *  to the drawing the first time (far cheaper to draw than a blur). */
function glowFill(svg: SVGSVGElement, colour: string): string {
  const id = `live-glow-${colour.replace(/[^0-9a-zA-Z]/g, "")}`;
  if (!svg.querySelector(`#${id}`)) {
    let defs = svg.querySelector("defs.live");
    if (!defs) {
      defs = document.createElementNS(SVG, "defs");
      defs.classList.add("live");
      svg.prepend(defs);
    }
    const gradient = document.createElementNS(SVG, "radialGradient");
    gradient.id = id;
    for (const [offset, opacity] of [["0", "0.9"], ["0.45", "0.6"], ["1", "0"]]) {
      const stop = document.createElementNS(SVG, "stop");
      stop.setAttribute("offset", offset);
      stop.setAttribute("stop-color", colour);
      stop.setAttribute("stop-opacity", opacity);
      gradient.append(stop);
    }
    defs.append(gradient);
  }
  return `url(#${id})`;
}

/** `a` → `b` by `t` (0 … 1), both "#rrggbb". */
function mix(a: string, b: string, t: number): string {
  const channel = (hex: string, i: number) => parseInt(hex.slice(1 + 2 * i, 3 + 2 * i), 16);
  let out = "#";
  for (let i = 0; i < 3; i++)
    out += Math.round(channel(a, i) + (channel(b, i) - channel(a, i)) * t).toString(16).padStart(2, "0");
  return out;
}

/** The colour an LED has when lit: as the host drew it. */
function litColour(led: SVGGraphicsElement): string {
  if (!led.dataset.litFill) {
    const fill = led.getAttribute("fill") ?? "";
    led.dataset.litFill = /^#[0-9a-fA-F]{6}$/.test(fill) ? fill : "#fca5a5";
  }
  return led.dataset.litFill;
}

/** An LED that is off: a pale grey with a hint of its colour, solid so nothing shows through. */
const OFF = "#cbd5e1";

/** The halo behind an LED, made the first time it is needed. */
function haloOf(led: SVGGraphicsElement): SVGEllipseElement {
  const prev = led.previousElementSibling;
  if (prev instanceof SVGEllipseElement && prev.classList.contains("led-halo")) return prev;
  const box = led.getBBox();
  const halo = document.createElementNS(SVG, "ellipse");
  halo.classList.add("led-halo");
  halo.setAttribute("cx", String(box.x + box.width / 2));
  halo.setAttribute("cy", String(box.y + box.height / 2));
  halo.setAttribute("rx", String(box.width / 2 + 14));
  halo.setAttribute("ry", String(box.height / 2 + 14));
  halo.setAttribute("fill", glowFill(led.ownerSVGElement!, litColour(led)));
  halo.setAttribute("pointer-events", "none");
  led.before(halo);
  return halo;
}

/** Shows `glow` (0 dark … 1 fully lit) on every LED element inside `scope`; null while nothing
 *  runs, when every LED looks off. */
function showGlow(scope: Element, glow: number | null) {
  scope.querySelectorAll<SVGGraphicsElement>('[data-glow="led"], [data-board-led]').forEach((led) => {
    const lit = litColour(led);
    led.setAttribute("fill", mix(OFF, lit, 0.25 + 0.75 * (glow ?? 0)));
    led.setAttribute("data-glow-level", glow === null ? "off" : String(glow));
    if (glow === null) {
      const prev = led.previousElementSibling;
      if (prev?.classList.contains("led-halo")) prev.remove();
      return;
    }
    haloOf(led).setAttribute("opacity", String(0.9 * glow));
  });
}

/** Shows a buzzer sounding: a note beside it. */
function showSound(part: SVGGElement, sounding: boolean) {
  showNote(part, "buzz-note", sounding ? "🔊" : null, 16);
}

/** Brings the drawing in `box` to the state of `live`; a drawing replaced by the host is taken
 *  afresh. */
export function useLiveDrawing(box: RefObject<HTMLDivElement>, vm: ViewModel) {
  const live = vm.liveParts ?? {};
  const board = vm.virtualBoard;
  useLayoutEffect(() => {
    const svg = box.current?.querySelector("svg");
    if (!svg) return;
    const running = board !== null && board !== undefined;
    svg.querySelectorAll<SVGGElement>("g[data-part]").forEach((part) => {
      const look = (live as LiveParts)[part.dataset.part ?? ""];
      if (!running || !look) {
        part.removeAttribute("data-lit");
        showGlow(part, null);
        showSound(part, false);
        showDoing(part, null);
      } else {
        part.toggleAttribute("data-lit", look.glow > 0);
        showGlow(part, look.glow);
        showSound(part, look.sound && look.pitch === undefined);
        showDoing(part, look);
      }
      const button = running && board.buttons.find((b) => String(b.part) === part.dataset.part);
      part.toggleAttribute("data-pressable", Boolean(button));
      part.toggleAttribute("data-pressed", Boolean(button && button.pressed));
    });
    // The board's own LED, where the drawing shows it.
    const onBoard = svg.querySelector("[data-board-led]");
    if (onBoard) showGlow(onBoard.parentElement ?? svg, running ? board.boardLed.glow : null);
  }, [vm.circuitPanel.drawing, live, board]);
}

/** Holding a button in the drawing presses it; letting go (or leaving it) releases it. */
export function usePressHandlers(vm: ViewModel) {
  const held = useRef<number | null>(null);
  const release = () => {
    if (held.current === null) return;
    send("ui.virtual.press", { part: held.current, down: false });
    held.current = null;
  };
  return {
    onPointerDown: (e: PointerEvent) => {
      const part = (e.target as Element).closest<SVGGElement>("g[data-part][data-pressable]");
      if (!part || !vm.virtualBoard) return;
      e.preventDefault();
      held.current = Number(part.dataset.part);
      send("ui.virtual.press", { part: held.current, down: true });
    },
    onPointerUp: release,
    onPointerCancel: release,
    onPointerLeave: release,
  };
}

function HoldButton({ part, icon, text, pressed }: { part: number; icon?: string; text: string; pressed: boolean }) {
  const press = (down: boolean) => send("ui.virtual.press", { part, down });
  return (
    <button
      class={`hold-btn${pressed ? " pressed" : ""}`}
      aria-pressed={pressed}
      onPointerDown={(e) => {
        e.preventDefault();
        press(true);
      }}
      onPointerUp={() => press(false)}
      onPointerLeave={(e) => (e.buttons & 1) !== 0 && press(false)}
      onPointerCancel={() => press(false)}
      onKeyDown={(e) => (e.key === " " || e.key === "Enter") && !e.repeat && press(true)}
      onKeyUp={(e) => (e.key === " " || e.key === "Enter") && press(false)}
    >
      {icon ?? "🔘"} {text}
    </button>
  );
}

/** The icons at a slider's two ends, by what it sets. */
const SLIDER_ENDS: Record<string, [string, string]> = {
  light: ["🌙", "☀️"],
  knob: ["🎛", ""],
  temperature: ["🥶", "🔥"],
  distance: ["📏", ""],
  x: ["⬅️", "➡️"],
  y: ["⬇️", "⬆️"],
};

function Slider({ part, kind, text, value, shown }: { part: number; kind: string; text: string; value: number; shown?: string }) {
  const [local, setLocal] = useHostValue(value, "ui.virtual.slide", "value", { part });
  const [low, high] = SLIDER_ENDS[kind] ?? ["🎛", ""];
  const input = (
    <input
      type="range"
      min={0}
      max={1023}
      value={local}
      aria-label={text}
      onInput={(e) => setLocal(Number((e.currentTarget as HTMLInputElement).value))}
    />
  );
  return (
    <label class={`live-slider ${kind}`}>
      <span>{low}</span>
      {kind === "distance" ? <EchoTrack place={local}>{input}</EchoTrack> : input}
      {high && <span>{high}</span>}
      <span class="live-slider-text">{shown ? `${text} · ${shown}` : text}</span>
    </label>
  );
}

/** A distance slider with the thing the sensor sees drawn on it: a wall that stands where the
 *  thumb is, the sound's path running out to it. */
function EchoTrack({ place, children }: { place: number; children: ComponentChildren }) {
  // Where the thumb's middle sits on a 16 px thumb's track.
  const at = `calc(8px + (100% - 16px) * ${(place / 1023).toFixed(4)})`;
  return (
    <span class="echo-track">
      <span class="echo-path" style={{ width: at }} aria-hidden="true" />
      {children}
      <span class="echo-wall" style={{ left: at }} aria-hidden="true">🧱</span>
    </span>
  );
}

/** A joystick's y axis is its part number plus this, as the host numbers its sliders. */
const SECOND_AXIS = 1 << 16;

type StripSlider = VirtualBoard["sliders"][number];

/** A joystick as a pad: drag the knob (or use the arrow keys); let go and it springs back to the
 *  middle, as the real stick does. */
function StickPad({ x, y, text }: { x: StripSlider; y?: StripSlider; text: string }) {
  const pad = useRef<HTMLDivElement>(null);
  const dragging = useRef(false);
  const send2 = (fx: number, fy: number) => {
    const place = (f: number) => Math.round(Math.max(0, Math.min(1, f)) * 1023);
    send("ui.virtual.slide", { part: x.part, value: place(fx) });
    if (y) send("ui.virtual.slide", { part: y.part, value: place(fy) });
  };
  const at = (e: PointerEvent) => {
    const box = pad.current!.getBoundingClientRect();
    send2((e.clientX - box.left) / box.width, 1 - (e.clientY - box.top) / box.height);
  };
  const centre = () => send2(0.5, 0.5);
  const fx = x.value / 1023, fy = (y?.value ?? 512) / 1023;
  return (
    <div class="stick">
      <div
        ref={pad}
        class="stick-pad"
        role="slider"
        tabIndex={0}
        aria-label={text}
        aria-valuetext={`${Math.round(fx * 100)}%, ${Math.round(fy * 100)}%`}
        onPointerDown={(e) => {
          e.preventDefault();
          dragging.current = true;
          (e.currentTarget as HTMLElement).setPointerCapture?.(e.pointerId);
          at(e);
        }}
        onPointerMove={(e) => dragging.current && at(e)}
        onPointerUp={() => {
          dragging.current = false;
          centre();
        }}
        onPointerCancel={() => {
          dragging.current = false;
          centre();
        }}
        onKeyDown={(e) => {
          const step = { ArrowLeft: [-0.5, 0], ArrowRight: [0.5, 0], ArrowUp: [0, 0.5], ArrowDown: [0, -0.5] }[e.key];
          if (!step) return;
          e.preventDefault();
          send2(0.5 + step[0], 0.5 + step[1]);
        }}
        onKeyUp={(e) => e.key.startsWith("Arrow") && centre()}
      >
        <span class="stick-knob" style={{ left: `${fx * 100}%`, top: `${(1 - fy) * 100}%` }} />
      </div>
      <span class="live-slider-text">{text}</span>
    </div>
  );
}

/** Off by default: when on, the page plays the note the piezos play. */
function SoundToggle({ text, pitch }: { text: string; pitch: number }) {
  const [on, setOn] = useState(false);
  const player = useRef<NotePlayer | null>(null);
  useEffect(() => {
    if (!player.current) player.current = new NotePlayer();
    if (on) player.current.play(pitch);
    else player.current.stop();
  }, [on, pitch]);
  useEffect(() => () => player.current?.stop(), []);
  return (
    <button class={`sound-toggle${on ? " on" : ""}`} aria-pressed={on} onClick={() => setOn(!on)}>
      {text}
    </button>
  );
}

/** The strip under the drawing while the virtual board runs. */
export function VirtualStrip({ vm }: { vm: ViewModel }) {
  const board = vm.virtualBoard;
  if (!board) return null;
  const looks = Object.values(vm.liveParts ?? {});
  const sounding = looks.some((look) => look.sound);
  const piezo = looks.some((look) => look.pitch !== undefined);
  const pitch = Math.max(0, ...looks.map((look) => look.pitch ?? 0));
  return (
    <div class="virtual-strip">
      <span class="virtual-title">{board.title}</span>
      <span class="board-led" title={board.boardLed.text}>
        <span class="board-led-dot" style={{ opacity: 0.25 + 0.75 * board.boardLed.glow }} data-glow-level={board.boardLed.glow} />
        {board.boardLed.text}
      </span>
      {sounding && <span class="buzzing">{vm.texts.simSounding}</span>}
      {board.slow && <span class="sim-slow">{board.slow}</span>}
      {piezo && <SoundToggle text={vm.texts.simSoundToggle} pitch={pitch} />}
      {board.buttons.map((b) => (
        <HoldButton key={b.part} part={b.part} icon={b.icon} text={b.text} pressed={b.pressed} />
      ))}
      {board.sliders.filter((s) => s.kind !== "x" && s.kind !== "y").map((s) => (
        <Slider key={s.part} part={s.part} kind={s.kind} text={s.text} value={s.value} shown={s.shown} />
      ))}
      {board.sliders.filter((s) => s.kind === "x").map((x) => {
        const y = board.sliders.find((s) => s.kind === "y" && s.part === x.part + SECOND_AXIS);
        return <StickPad key={x.part} x={x} y={y} text={x.text.replace(/ ↔$/, "")} />;
      })}
    </div>
  );
}
