// The view model the host pushes, and how its patches are applied.
import type { Gate } from "./gate";
import type { HandOver } from "./hand_over";
import type { SliceName } from "./generated/contract";
import { applyPlot, type PlotPatch, type PlotView } from "./plot_store";

export type Role = "ai" | "user" | "system";
/** `live`: a reply still streaming in. */
export type Message = { id: number; role: Role; text: string; md: boolean; apply: boolean; live?: boolean };
export type Option = { value: string; text: string };

/** A line the board printed, or the monitor's own note ("board disconnected"). */
export type MonitorLine = string | { note: string };
/** The monitor's newest lines; `total` counts every line since `epoch` began (a clear or a
 *  reload starts a new one), so the strip can tell which lines are new. */
export type MonitorLog = { lines: MonitorLine[]; total: number; epoch: number };
export const kMonitorLines = 5000;

/** How each LED and buzzer of the circuit looks while the virtual board runs, by part index. */
/** What a part shows while the virtual board runs; the fields beyond glow and sound only for the
 *  parts that show them. */
export type LiveLook = {
  glow: number;
  sound: boolean;
  rgb?: [number, number, number];
  segments?: string;
  /** The digit the lit segments make, when they make one. */
  digit?: number;
  speed?: number;
  pitch?: number;
  angle?: number;
  text?: [string, string];
  on?: boolean;
  contrast?: boolean;
  cursor?: [number, number] | null;
  blink?: boolean;
  glyphs?: Record<string, number[]>;
  /** An LED matrix's rows from the top, each eight "0"/"1" from the left. */
  rows?: string[];
  /** What the child set on the virtual board. */
  flipped?: boolean;
  tilted?: boolean;
  motion?: boolean;
  pressed?: boolean;
  x?: number;
  y?: number;
  celsius?: number;
  cm?: number;
};
export type LiveParts = Record<string, LiveLook>;
/** The strip under the drawing while the virtual board runs. */
export type VirtualBoard = {
  title: string;
  boardLed: { text: string; glow: number };
  buttons: { part: number; icon?: string; text: string; pressed: boolean }[];
  /** `part` is the control's number (a joystick's y axis: its part plus 65536); `value` the
   *  place 0–1023 across the part's range; `shown` what that stands for ("25 °C"), if anything. */
  sliders: { part: number; kind: "light" | "knob" | "temperature" | "distance" | "x" | "y"; text: string; value: number; shown?: string }[];
  /** Said while the board keeps well behind the clock. */
  slow?: string;
};

export type ViewModel = {
  lang: "en" | "zh";
  texts: Record<string, string>;
  header: { sub: string; boards: { id: string; name: string; short: string }[]; boardId: string };
  updateBar: null | { text: string; button: string; updating: boolean };
  confirm: null | { kind: string; text: string; no: string; yes: string };
  runBar: null | { hint: string; elapsed: string };
  messages: Message[];
  thinking: boolean;
  busy: boolean;
  running: boolean;
  quickActions: { icon: string; label: string; prompt: string }[];
  input: string;
  tab: "circuit" | "code";
  title: string;
  /** `steps`: how to build the breadboard picture, numbered, in the child's language; empty for the schematic. */
  circuitPanel: {
    view: "schematic" | "breadboard";
    drawing: string;
    steps: string[];
    parts: string | null;
    /** The open lesson holds the child's own work: "start this lesson over" is offered. */
    restart: boolean;
    loadDisabled: boolean;
  };
  code: { revision: number; text: string };
  copied: boolean;
  /** Copy or save the page carries out itself (a browser away from the host); `seq` grows with each. */
  handOver: HandOver | null;
  toolbar: { options: Option[]; port: string; refresh: boolean; board: string; fqbn: string; run: string; runDisabled: boolean };
  runLog: string;
  /** The sketch's lines a failed compile names, to mark in the editor. */
  errorLines: number[];
  virtualBoard: VirtualBoard | null;
  liveParts: LiveParts;
  monitor: {
    open: boolean;
    state: "closed" | "noPort" | "connected" | "paused" | "lost" | "failed";
    status: string;
    baud: number;
    bauds: number[];
    ending: string;
    endings: Option[];
  };
  monitorLines: MonitorLog;
  /** The plotter's series and the virtual board's pins over time, kept on the page. */
  plot?: PlotView;
  settings: null | {
    providers: { id: string; label: string }[];
    provider: string;
    model: string;
    key: string;
    keyPlaceholder: string;
    hint: string;
    test: "idle" | "running" | "ok" | "failed";
    testText: string;
    error: string;
    canUpdate: boolean;
    /** Set when the system's package manager updates this copy: the words for a grown-up. */
    updateNote: string | null;
    /** Shown once a key is typed: why the desktop may ask for a keyring password. */
    keyringNote: string | null;
    /** The lessons done, for a grown-up: title, the day, which board. */
    progress: { title: string; at: string; board: string }[];
  };
  load: null | {
    lessons: { title: string; stars: string; active: boolean; done: boolean }[];
    lessonProblems?: string[];
    /** `deleteAsk`: the question shown in place of ✕ while deleting this course is asked about. */
    courses: { id: string; name: string; deleteAsk?: string }[];
  };
  /** What the window shows; the workspace when absent. */
  gate?: Gate;
};

/** Keep the first `from` messages and append `items`; or, with `grow`, add text to message `from`,
 *  the last one. */
export type MessageTail =
  | { from: number; items: Message[]; grow?: undefined }
  | { from: number; grow: { add: string; live: boolean; apply: boolean }; items?: undefined };
/** The monitor's new lines, or all of them (`reset`). */
export type MonitorTail = { reset: boolean; add: MonitorLine[] };
/** The parts whose look changed (null: gone), or all of them (`reset`). */
export type LivePartsPatch = { reset: boolean; set: Record<string, LiveLook | null> };
export type Patch = Partial<Omit<ViewModel, "messages" | "monitorLines" | "liveParts" | "plot">> & {
  messages?: MessageTail;
  plot?: PlotPatch;
  monitorLines?: MonitorTail;
  liveParts?: LivePartsPatch;
};

function mergeParts(parts: LiveParts | undefined, patch: LivePartsPatch | LiveParts): LiveParts {
  // A whole view model (as the host's dump writes it) carries the parts themselves.
  if (!("set" in patch) || typeof patch.reset !== "boolean") return { ...(patch as LiveParts) };
  const next: LiveParts = patch.reset ? {} : { ...parts };
  for (const [part, look] of Object.entries(patch.set)) {
    if (look === null) delete next[part];
    else next[part] = look;
  }
  return next;
}

let epochs = 0;

function appendLines(log: MonitorLog | undefined, tail: MonitorTail): MonitorLog {
  if (tail.reset || !log) return { lines: tail.add.slice(-kMonitorLines), total: tail.add.length, epoch: ++epochs };
  const lines = log.lines.concat(tail.add);
  return { lines: lines.length > kMonitorLines ? lines.slice(-kMonitorLines) : lines, total: log.total + tail.add.length, epoch: log.epoch };
}

/** The view model after `patch`: changed slices replaced, the chat cut at `from` and extended.
 *  Messages before `from` keep their identity, so their bubbles are not drawn again. */
export function applyPatch(vm: Partial<ViewModel>, patch: Patch): Partial<ViewModel> {
  // Leaving the workspace drops it whole: the next one arrives complete and starts afresh.
  if (patch.gate && patch.gate.screen !== "workspace") return { gate: patch.gate };
  const next: Partial<ViewModel> = { ...vm };
  for (const [key, value] of Object.entries(patch)) {
    if (key === "monitorLines") {
      next.monitorLines = appendLines(vm.monitorLines, value as MonitorTail);
    } else if (key === "plot") {
      next.plot = applyPlot(vm.plot, value as PlotPatch);
    } else if (key === "liveParts") {
      next.liveParts = mergeParts(vm.liveParts, value as LivePartsPatch | LiveParts);
    } else if (key === "messages") {
      const tail = value as MessageTail;
      const kept = (vm.messages ?? []).slice(0, tail.from);
      if (tail.grow) {
        const grown = (vm.messages ?? [])[tail.from];
        if (grown) {
          const { add, live, apply } = tail.grow;
          const message: Message = { ...grown, text: grown.text + add, apply };
          if (live) message.live = true;
          else delete message.live;
          kept.push(message);
        }
        next.messages = kept;
      } else {
        next.messages = kept.concat(tail.items);
      }
    } else {
      (next as Record<string, unknown>)[key] = value;
    }
  }
  return next;
}

// The page's view model has exactly the host's slices: a slice added or renamed on one side only
// does not type-check.
type MissingSlices = Exclude<SliceName, keyof ViewModel>;
type UnknownSlices = Exclude<keyof ViewModel, SliceName>;
export const slicesMatchTheHost: [MissingSlices, UnknownSlices] extends [never, never] ? true : never = true;

const required: (keyof ViewModel)[] = ["lang", "texts", "header", "messages", "toolbar", "code", "circuitPanel", "monitor", "monitorLines"];

/** Whether the page has received enough to draw the workspace. */
export function isComplete(vm: Partial<ViewModel>): vm is ViewModel {
  return required.every((key) => vm[key] !== undefined);
}

/** Whether a patch only adds to a streaming reply or the monitor, so it can wait for the next
 *  frame. */
export function onlyGrows(patch: Patch): boolean {
  return Object.entries(patch).every(
    ([key, value]) => key === "monitorLines" || key === "plot" || (key === "messages" && (value as MessageTail).grow !== undefined),
  );
}
