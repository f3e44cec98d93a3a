// The live looks of the parts that do more than glow: an RGB LED's mixed colour, a digit's lit
// segments, a motor's fan spinning with its speed, a servo's horn at its angle, a piezo's note and
// a 16×2 display's screen. The breadboard drawing marks the elements to change (data-glow="rgb",
// data-segment, data-motor-rotor, data-servo-horn, data-lcd-line); where a drawing has none (the
// schematic), a small caption beside the part says the same.
import type { LiveLook } from "./view_model";

const SVG = "http://www.w3.org/2000/svg";
const SEGMENT_ON = "#ef4444";
const SEGMENT_OFF = "#4b1d1d";
const DOME = "#eef2f7";

function hex(channels: number[]): string {
  return "#" + channels.map((c) => Math.round(Math.max(0, Math.min(1, c)) * 255).toString(16).padStart(2, "0")).join("");
}

/** The colour an RGB LED shows: its channels mixed, over the milky dome when dim. */
export function rgbColour(rgb: [number, number, number]): string {
  const strongest = Math.max(...rgb);
  if (strongest <= 0) return DOME;
  const lit = rgb.map((c) => c / strongest);
  const dome = [0xee, 0xf2, 0xf7].map((c) => c / 255);
  return hex(lit.map((c, i) => dome[i] + (c - dome[i]) * (0.35 + 0.65 * strongest)));
}

/** A digit's segments, lit or dark. */
function showSegments(part: Element, lit: string | null) {
  part.querySelectorAll<SVGElement>("[data-segment]").forEach((segment) => {
    const name = segment.dataset.segment ?? "";
    // "dp" is one segment; the letters a–g one each.
    const on = lit !== null && (name === "dp" ? lit.includes("dp") : lit.replace("dp", "").includes(name));
    segment.setAttribute("fill", on ? SEGMENT_ON : SEGMENT_OFF);
    segment.toggleAttribute("data-lit", on);
  });
}

/** The display's screen: two lines of text, custom characters as their dots, the cursor. */
function showDisplay(part: Element, look: LiveLook | null) {
  const visible = look !== null && look.on === true && look.contrast !== false;
  part.querySelectorAll<SVGTextElement>("[data-lcd-line]").forEach((line) => {
    const row = Number(line.dataset.lcdLine);
    const text = visible ? look.text?.[row] ?? "" : "";
    // Custom characters (codes 0–7) are drawn as dots over the blank they leave.
    const plain = text.replace(/[\u0000-\u0007]/g, " ");
    if (line.textContent !== plain) line.textContent = plain;
    line.setAttribute("data-text", plain);
    let dots = line.nextElementSibling;
    if (!(dots instanceof SVGGElement) || !dots.classList.contains("lcd-dots")) {
      dots = document.createElementNS(SVG, "g");
      dots.classList.add("lcd-dots");
      line.after(dots);
    }
    dots.replaceChildren();
    if (!visible) return;
    const x = Number(line.getAttribute("x")), y = Number(line.getAttribute("y"));
    const cell = 0.6 * Number(line.getAttribute("font-size"));
    const left = x - (16 * cell) / 2;
    [...text].forEach((ch, col) => {
      const code = ch.charCodeAt(0);
      if (code > 7) return;
      const rows = look.glyphs?.[String(code)] ?? [];
      rows.forEach((bits, r) => {
        for (let c = 0; c < 5; c++) {
          if (!((bits >> (4 - c)) & 1)) continue;
          const dot = document.createElementNS(SVG, "rect");
          dot.setAttribute("x", String(left + col * cell + c * 2));
          dot.setAttribute("y", String(y - 14 + r * 2));
          dot.setAttribute("width", "1.8");
          dot.setAttribute("height", "1.8");
          dot.setAttribute("fill", "#1a2e05");
          dots!.append(dot);
        }
      });
    });
    if (look.cursor && look.cursor[0] === row) {
      const mark = document.createElementNS(SVG, "rect");
      mark.classList.add(look.blink ? "lcd-cursor blink" : "lcd-cursor");
      mark.setAttribute("x", String(left + look.cursor[1] * cell));
      mark.setAttribute("y", String(look.blink ? y - 14 : y + 1));
      mark.setAttribute("width", String(cell - 1));
      mark.setAttribute("height", look.blink ? "16" : "2");
      mark.setAttribute("fill", "#1a2e05");
      dots.append(mark);
    }
  });
  const screen = part.querySelector<SVGElement>("[data-lcd-screen]");
  if (screen) screen.setAttribute("fill", look !== null && look.on ? "#84cc16" : "#65a30d");
}

/** Moves `note` (drawn right of `part`, whose own box is `box`, `at` on screen) to the first place beside the part
 *  where it covers no wire, rail or other part: right, left, above or below; where none is free,
 *  the one that covers least. */
function placeClear(part: SVGGElement, at: DOMRect, note: SVGTextElement, box: DOMRect, size: number) {
  const svg = part.ownerSVGElement;
  const own = note.getBoundingClientRect();
  if (!svg || at.width === 0 || box.width === 0 || own.width === 0) return;
  const whole = svg.getBoundingClientRect();
  const scale = at.width / box.width;
  // What the note must not cover: every shape outside the part, but the drawing's backgrounds.
  const obstacles: DOMRect[] = [];
  svg.querySelectorAll<SVGGraphicsElement>("line, path, polyline, rect, circle, text").forEach((shape) => {
    if (part.contains(shape)) return;
    const r = shape.getBoundingClientRect();
    if (r.width * r.height < 0.25 * whole.width * whole.height) obstacles.push(r);
  });
  const gap = 3;
  const candidates = [
    { left: at.right + gap, top: at.top },
    { left: at.left - gap - own.width, top: at.top },
    { left: at.left, top: at.top - gap - own.height },
    { left: at.left, top: at.bottom + gap },
    { left: at.right + gap, top: at.bottom - own.height },
  ];
  const covered = (c: { left: number; top: number }) => {
    const right = c.left + own.width;
    const bottom = c.top + own.height;
    if (c.left < whole.left || c.top < whole.top || right > whole.right || bottom > whole.bottom) return Infinity;
    return obstacles.filter((o) => o.left < right && o.right > c.left && o.top < bottom && o.bottom > c.top).length;
  };
  let best = candidates[0];
  let least = Infinity;
  for (const c of candidates) {
    const n = covered(c);
    if (n < least) [best, least] = [c, n];
    if (n === 0) break;
  }
  note.setAttribute("x", String(box.x + (best.left - at.left) / scale));
  note.setAttribute("y", String(box.y + (best.top - at.top) / scale + size - 2));
}

/** A note beside a part (`className` tells one kind from another), made the first time; null
 *  takes it away. */
export function showNote(part: SVGGElement, className: string, text: string | null, size = 12, colour = "#fde68a") {
  let note = part.querySelector<SVGTextElement>(`.${className}`);
  if (text === null) {
    note?.remove();
    return;
  }
  if (!note) {
    const box = part.getBBox();
    note = document.createElementNS(SVG, "text");
    note.classList.add(className);
    note.setAttribute("x", String(box.x + box.width + 2));
    note.setAttribute("y", String(box.y + size - 2));
    note.setAttribute("font-size", String(size));
    // A dark outline keeps the note readable on the pale breadboard as on the dark schematic.
    note.setAttribute("stroke", "#0f172a");
    note.setAttribute("stroke-width", "3");
    note.setAttribute("stroke-linejoin", "round");
    note.setAttribute("paint-order", "stroke");
    note.textContent = text;
    const at = part.getBoundingClientRect();
    part.append(note);
    placeClear(part, at, note, box, size);
  }
  if (note.textContent !== text) note.textContent = text;
  note.setAttribute("fill", colour);
}

/** The caption for what `look` shows, where the drawing has nothing else to show it with. */
function captionOf(part: SVGGElement, look: LiveLook): string | null {
  if (look.celsius !== undefined) return `🌡 ${look.celsius} °C`;
  if (look.cm !== undefined) return `📏 ${look.cm} cm`;
  if (look.motion) return "👋";
  if (look.rgb !== undefined && !part.querySelector('[data-glow="rgb"]')) return Math.max(...look.rgb) > 0 ? "●" : null;
  if (look.pitch !== undefined) return look.pitch > 0 ? `♪ ${Math.round(look.pitch)} Hz` : null;
  if (look.angle !== undefined && !part.querySelector("[data-servo-horn]")) return `${Math.round(look.angle)}°`;
  if (look.speed !== undefined && !part.querySelector("[data-motor-rotor]"))
    return look.speed > 0 ? `⟳ ${Math.round(look.speed * 100)}%` : null;
  if (look.segments !== undefined && !part.querySelector("[data-segment]"))
    return look.digit !== undefined ? String(look.digit) : look.segments ? look.segments : null;
  if (look.text !== undefined && !part.querySelector("[data-lcd-line]"))
    return look.on && look.contrast !== false ? look.text.map((l) => l.replace(/[\u0000-\u0007]/g, "▦").trimEnd()).join(" | ") : null;
  return null;
}

/** How one kind of part shows its look: the mark its drawing carries, and what to do with it
 *  (`look` null: the board stopped, the part goes back to how it is drawn). A new kind that
 *  shows something on the virtual board adds its renderer here. */
interface Renderer {
  mark: string;
  every?: boolean;  // every element with the mark, not only the first
  render(element: SVGElement, look: LiveLook | null, part: SVGGElement): void;
}

const renderers: Renderer[] = [
  // An RGB LED's dome takes its colour.
  { mark: '[data-glow="rgb"]', every: true, render: (dome, look) => dome.setAttribute("fill", look?.rgb ? rgbColour(look.rgb) : DOME) },
  // A digit lights its segments; a display shows its lines.
  { mark: "[data-segment]", render: (_, look, part) => showSegments(part, look?.segments ?? null) },
  { mark: "[data-lcd-line]", render: (_, look, part) => showDisplay(part, look) },
  // A servo's horn turns to its angle.
  {
    mark: "[data-servo-horn]",
    render: (horn, look) => {
      const angle = look?.angle ?? 90;
      horn.style.transformOrigin = `${horn.dataset.cx}px ${horn.dataset.cy}px`;
      horn.style.transform = `rotate(${angle - 90}deg)`;
      horn.setAttribute("data-angle", String(angle));
    },
  },
  // A motor's fan spins: full speed five turns a second; below a twentieth it stands still.
  {
    mark: "[data-motor-rotor]",
    render: (rotor, look) => {
      const speed = look?.speed ?? 0;
      rotor.style.transformOrigin = `${rotor.dataset.cx}px ${rotor.dataset.cy}px`;
      rotor.style.animation = speed >= 0.05 ? `motor-spin ${(0.2 / speed).toFixed(2)}s linear infinite` : "";
      rotor.setAttribute("data-speed", String(speed));
    },
  },
  // A matrix lights its dots, row by row.
  {
    mark: "[data-dot]",
    every: true,
    render: (dot, look) => {
      const at = Number(dot.dataset.dot);
      const lit = look?.rows?.[Math.floor(at / 8)]?.[at % 8] === "1";
      dot.setAttribute("fill", lit ? "#ff3b3b" : "#450a0a");
    },
  },
  // What the child set, on the part itself: the slider's side, the ball, the dome, the stick.
  { mark: "[data-switch]", render: (slider, look) => { slider.style.transform = look?.flipped ? `translateX(${slider.dataset.travel}px)` : ""; } },
  { mark: "[data-tilt]", render: (ball, look) => { ball.style.transform = look?.tilted ? `translateX(${ball.dataset.travel}px)` : ""; } },
  { mark: "[data-pir]", render: (dome, look) => dome.setAttribute("fill", look?.motion ? "#fecaca" : "#f8fafc") },
  {
    mark: "[data-joystick-knob]",
    render: (knob, look) => {
      const x = look?.x ?? 0.5, y = look?.y ?? 0.5;
      knob.style.transform = `translate(${((x - 0.5) * 12).toFixed(1)}px, ${((0.5 - y) * 12).toFixed(1)}px)`;
      knob.setAttribute("fill", look?.pressed ? "#374151" : "#6b7280");
    },
  },
];

/** Brings one part of the drawing to `look`; null while the board does not run. */
export function showDoing(part: SVGGElement, look: LiveLook | null) {
  for (const renderer of renderers) {
    if (renderer.every) {
      part.querySelectorAll<SVGElement>(renderer.mark).forEach((element) => renderer.render(element, look, part));
    } else {
      const element = part.querySelector<SVGElement>(renderer.mark);
      if (element) renderer.render(element, look, part);
    }
  }
  showNote(part, "live-caption", look ? captionOf(part, look) : null, 12, look?.rgb ? rgbColour(look.rgb) : undefined);
}

/** Plays the piezos' notes while sound is on: one oscillator, at the highest note sounding. */
export class NotePlayer {
  private context: AudioContext | null = null;
  private oscillator: OscillatorNode | null = null;

  play(pitch: number) {
    if (pitch <= 0) return this.stop();
    if (!this.context) this.context = new AudioContext();
    if (!this.oscillator) {
      const gain = this.context.createGain();
      gain.gain.value = 0.08;  // a piezo is not loud, and neither are we
      gain.connect(this.context.destination);
      this.oscillator = this.context.createOscillator();
      this.oscillator.type = "square";
      this.oscillator.connect(gain);
      this.oscillator.start();
    }
    this.oscillator.frequency.setValueAtTime(pitch, this.context.currentTime);
  }

  stop() {
    this.oscillator?.stop();
    this.oscillator?.disconnect();
    this.oscillator = null;
  }
}
