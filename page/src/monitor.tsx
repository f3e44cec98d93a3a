// The serial monitor strip under the code editor: what the board prints, line by line, and a
// line to send it. Its lines are kept outside the view model's rendering: each patch appends to
// the list on screen and drops the oldest, so 5,000 lines cost no more to update than five.
import { useLayoutEffect, useRef, useState } from "preact/hooks";
import { send } from "./intents";
import type { MonitorLog, ViewModel } from "./view_model";

function LogLines({ log }: { log: MonitorLog }) {
  const box = useRef<HTMLDivElement>(null);
  // What is on screen: the log it came from and how many lines of it had arrived.
  const shown = useRef({ epoch: -1, total: 0 });
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    // Follow the end unless the child has scrolled up to read.
    const atEnd = el.scrollHeight - el.scrollTop - el.clientHeight < 8;
    const fresh = log.total - shown.current.total;
    if (log.epoch !== shown.current.epoch || fresh > log.lines.length || fresh < 0) {
      el.replaceChildren();
      appendLines(el, log.lines);
    } else if (fresh > 0) {
      appendLines(el, log.lines.slice(log.lines.length - fresh));
    }
    while (el.childElementCount > log.lines.length) el.firstElementChild!.remove();
    shown.current = { epoch: log.epoch, total: log.total };
    if (atEnd) el.scrollTop = el.scrollHeight;
  }, [log]);
  return <div class="monitor-log" ref={box} role="log" aria-live="off" />;
}

function appendLines(el: HTMLElement, lines: MonitorLog["lines"]) {
  const batch = document.createDocumentFragment();
  for (const line of lines) {
    const row = document.createElement("div");
    if (typeof line === "string") {
      row.textContent = line || "\u200b";
    } else {
      row.className = "note";
      row.textContent = `— ${line.note} —`;
    }
    batch.append(row);
  }
  el.append(batch);
}

export function MonitorStrip({ vm }: { vm: ViewModel }) {
  const t = vm.texts;
  const m = vm.monitor;
  const [typed, setTyped] = useState("");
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
      {m.open && (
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
              onChange={(e) => send("ui.monitor.ending", { ending: (e.currentTarget as HTMLSelectElement).value })}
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
