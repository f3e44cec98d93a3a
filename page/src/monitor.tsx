// The serial monitor strip under the code editor: what the board prints, line by line, and a
// line to send it. Its lines are kept outside the view model's rendering: each batch of lines
// becomes one block of text at the end and the oldest text is cut from the front, so a board that
// prints hundreds of lines a second costs a few nodes per update, not one per line.
import { useLayoutEffect, useRef, useState } from "preact/hooks";
import { send, type Intents } from "./intents";
import { PinTimelineView, PlotterView } from "./plot";
import type { MonitorLine, MonitorLog, ViewModel } from "./view_model";

/** A line ending the host knows. */
type Ending = Intents["ui.monitor.ending"]["ending"];

/** Lines shown in one block: lines of text joined, or a note of the monitor's own. */
type Block = HTMLDivElement & { lines: number };

function LogLines({ log }: { log: MonitorLog }) {
  const box = useRef<HTMLDivElement>(null);
  // What is on screen: the log it came from, how many lines of it had arrived, how many it shows.
  const shown = useRef({ epoch: -1, total: 0, count: 0 });
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    // Follow the end unless the child has scrolled up to read.
    const atEnd = el.scrollHeight - el.scrollTop - el.clientHeight < 8;
    const fresh = log.total - shown.current.total;
    let count = shown.current.count;
    if (log.epoch !== shown.current.epoch || fresh > log.lines.length || fresh < 0) {
      el.replaceChildren(...blocks(log.lines));
      count = log.lines.length;
    } else if (fresh > 0) {
      el.append(...blocks(log.lines.slice(log.lines.length - fresh)));
      count += fresh;
    }
    // The oldest go: whole blocks first, then the first lines of the next one.
    while (count > log.lines.length) {
      const first = el.firstElementChild as Block;
      const excess = count - log.lines.length;
      if (first.lines <= excess) {
        first.remove();
        count -= first.lines;
      } else {
        const text = first.textContent ?? "";
        let cut = 0;
        for (let i = 0; i < excess; i++) cut = text.indexOf("\n", cut) + 1;
        first.textContent = text.slice(cut);
        first.lines -= excess;
        count -= excess;
      }
    }
    shown.current = { epoch: log.epoch, total: log.total, count };
    if (atEnd) el.scrollTop = el.scrollHeight;
  }, [log]);
  return <div class="monitor-log" ref={box} role="log" aria-live="off" />;
}

function blocks(lines: MonitorLine[]): Block[] {
  const out: Block[] = [];
  let text: string[] = [];
  const flush = () => {
    if (text.length === 0) return;
    const block = document.createElement("div") as Block;
    // A blank line keeps its height.
    block.textContent = text.map((line) => line || " ").join("\n");
    block.lines = text.length;
    out.push(block);
    text = [];
  };
  for (const line of lines) {
    if (typeof line === "string") {
      text.push(line);
      continue;
    }
    flush();
    const note = document.createElement("div") as Block;
    note.className = "note";
    note.textContent = `— ${line.note} —`;
    note.lines = 1;
    out.push(note);
  }
  flush();
  return out;
}

type StripTab = "lines" | "plot" | "pins";

export function MonitorStrip({ vm }: { vm: ViewModel }) {
  const t = vm.texts;
  const m = vm.monitor;
  const [typed, setTyped] = useState("");
  const [tab, setTab] = useState<StripTab>("lines");
  // The pins' timeline is the virtual board's: offered while it runs or has run.
  const pinsOffered = vm.virtualBoard !== null || (vm.plot?.pins.length ?? 0) > 0;
  const shownTab = tab === "pins" && !pinsOffered ? "lines" : tab;
  const tabs: [StripTab, string][] = [["lines", t.monitorLines], ["plot", t.plotter]];
  if (pinsOffered) tabs.push(["pins", t.pinTimeline]);
  const connected = m.state === "connected";
  const submit = (e: Event) => {
    e.preventDefault();
    if (!connected) return;
    send("ui.monitor.send", { text: typed });
    setTyped("");
  };
  return (
    <section class={`monitor${m.open ? " open" : ""}`}>
      <div class="monitor-head">
        <button
          class="monitor-toggle"
          aria-expanded={m.open}
          onClick={() => send("ui.monitor.open", { open: !m.open })}
        >
          {`${m.open ? "▾" : "▸"} 📟 ${t.monitor}`}
        </button>
        {m.open && (
          <>
            <div class="strip-tabs" role="tablist">
              {tabs.map(([id, text]) => (
                <button
                  key={id}
                  role="tab"
                  class={`strip-tab${shownTab === id ? " active" : ""}`}
                  aria-selected={shownTab === id}
                  onClick={() => setTab(id)}
                >
                  {text}
                </button>
              ))}
            </div>
            <span class={`monitor-status ${m.state}`} title={m.status}>
              {m.status}
            </span>
            <select
              class="monitor-baud"
              title={t.monitorSpeed}
              value={String(m.baud)}
              onChange={(e) => send("ui.monitor.baud", { baud: Number((e.currentTarget as HTMLSelectElement).value) })}
            >
              {m.bauds.map((b) => (
                <option key={b} value={String(b)}>
                  {`${b} ${t.baudUnit}`}
                </option>
              ))}
            </select>
            <button class="btn-ghost monitor-clear" onClick={() => send("ui.monitor.clear")}>
              {t.monitorClear}
            </button>
          </>
        )}
      </div>
      {m.open && shownTab === "plot" && <PlotterView vm={vm} />}
      {m.open && shownTab === "pins" && <PinTimelineView vm={vm} />}
      {m.open && shownTab === "lines" && (
        <>
          <LogLines log={vm.monitorLines} />
          <form class="monitor-send" onSubmit={submit}>
            <input
              type="text"
              value={typed}
              placeholder={t.monitorPlaceholder}
              disabled={!connected}
              onInput={(e) => setTyped((e.currentTarget as HTMLInputElement).value)}
            />
            <select
              class="monitor-ending"
              title={t.monitorEnding}
              value={m.ending}
              onChange={(e) =>
                send("ui.monitor.ending", { ending: (e.currentTarget as HTMLSelectElement).value as Ending })
              }
            >
              {m.endings.map((o) => (
                <option key={o.value} value={o.value}>
                  {o.text}
                </option>
              ))}
            </select>
            <button class="btn-ghost" type="submit" disabled={!connected}>
              {t.monitorSend}
            </button>
          </form>
        </>
      )}
    </section>
  );
}
