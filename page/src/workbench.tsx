// The workbench (the right column): the tab bar with the port and ▶ Run (reachable from either
// tab), then the circuit view or the code view with its run log; the serial monitor sits under
// both, so printed lines can be read beside the glowing circuit.
import { useLayoutEffect, useRef } from "preact/hooks";
import { CodeEditor } from "./editor";
import { send } from "./intents";
import { useLiveDrawing, usePressHandlers, VirtualStrip } from "./live";
import { MonitorStrip } from "./monitor";
import type { ViewModel } from "./view_model";

function CircuitView({ vm }: { vm: ViewModel }) {
  const t = vm.texts;
  const panel = vm.circuitPanel;
  const drawing = useRef<HTMLDivElement>(null);
  useLiveDrawing(drawing, vm);
  const press = usePressHandlers(vm);
  return (
    <section class="panel circuit">
      <div class="panel-head">
        <span class="panel-sub">{vm.title}</span>
        <div class="panel-head-tools">
          <div class="view-toggle">
            {(["schematic", "breadboard"] as const).map((view) => (
              <button key={view} class={panel.view === view ? "active" : ""} onClick={() => send("ui.view", { view })}>
                {view === "schematic" ? t.viewSchematic : t.viewBreadboard}
              </button>
            ))}
          </div>
          <RestartButton vm={vm} />
          <LoadButton vm={vm} />
        </div>
      </div>
      {/* While the virtual board runs, the whole drawing fits the panel: what the sketch does is
          in view without scrolling, the build steps wait below the fold until it stops. */}
      <div class={vm.virtualBoard ? "circuit-body fit" : "circuit-body"}>
        <div class="circuit-svg" ref={drawing} dangerouslySetInnerHTML={{ __html: panel.drawing }} {...press} />
        {!vm.virtualBoard && panel.steps.length > 0 && (
          <ol class="build-steps">
            {panel.steps.map((step, i) => (
              <li key={i}>{step}</li>
            ))}
          </ol>
        )}
        {!vm.virtualBoard && panel.parts !== null && <div class="parts">{panel.parts}</div>}
      </div>
      {/* Outside the scrolling drawing, so the controls stay in reach however tall it is. */}
      <VirtualStrip vm={vm} />
      <MonitorStrip vm={vm} />
    </section>
  );
}

/** "📂 Load", on both tabs: a lesson or a saved course. */
function LoadButton({ vm }: { vm: ViewModel }) {
  return (
    <button class="load-btn" title={vm.texts.loadTitle} disabled={vm.circuitPanel.loadDisabled} onClick={() => send("ui.load.open")}>
      {vm.texts.load}
    </button>
  );
}

/** "↺ Start this lesson over", while the open lesson holds the child's own work. */
function RestartButton({ vm }: { vm: ViewModel }) {
  if (!vm.circuitPanel.restart) return null;
  return (
    <button class="load-btn restart-btn" disabled={vm.circuitPanel.loadDisabled} onClick={() => send("ui.lesson.restart")}>
      {vm.texts.restartLesson}
    </button>
  );
}

function Toolbar({ vm }: { vm: ViewModel }) {
  const bar = vm.toolbar;
  return (
    <div class="toolbar">
      <select
        class="port-sel"
        title="Port"
        value={bar.port}
        onChange={(e) => send("ui.port", { address: (e.currentTarget as HTMLSelectElement).value })}
      >
        {bar.options.map((o) => (
          <option key={o.value} value={o.value}>
            {o.text}
          </option>
        ))}
      </select>
      {bar.refresh && (
        <button class="btn-ghost" title={vm.texts.refresh} onClick={() => send("ui.refresh")}>
          ↻
        </button>
      )}
      <span class="fqbn" title={bar.fqbn}>
        {bar.board}
      </span>
      <button class="btn-run" disabled={bar.runDisabled} onClick={() => send("ui.run")}>
        {bar.run}
      </button>
    </div>
  );
}

function RunLog({ text }: { text: string }) {
  const log = useRef<HTMLPreElement>(null);
  useLayoutEffect(() => {
    if (log.current) log.current.scrollTop = log.current.scrollHeight;
  }, [text]);
  return (
    <pre class="console" ref={log}>
      {text}
    </pre>
  );
}

// The newest text the page knows, its own edits included, so an editor made after a tab switch
// starts from it even though the host does not echo the editor's typing back.
let latestCode = { revision: -1, text: "" };

/** Drops the text of a workspace that has gone, so the next one starts from its own. */
export function forgetCode() {
  latestCode = { revision: -1, text: "" };
}

function CodeView({ vm }: { vm: ViewModel }) {
  const t = vm.texts;
  if (vm.code.revision !== latestCode.revision) latestCode = { ...vm.code };
  return (
    <section class="panel code">
      <div class="panel-head">
        <span class="panel-sub">{vm.title}</span>
        <div class="panel-head-tools">
          <RestartButton vm={vm} />
          <button class="load-btn copy-btn" title={t.copy} onClick={() => send("ui.copy")}>
            {vm.copied ? `✓ ${t.copied}` : `📋 ${t.copy}`}
          </button>
          {/* A file of the sketch, not a course ("💾 Save it" asks the tutor for one of those). */}
          <button class="load-btn save-btn" title={t.saveAs} onClick={() => send("ui.save")}>
            {`📄 ${t.saveAs}`}
          </button>
          <LoadButton vm={vm} />
        </div>
      </div>
      <div class="editor-wrap">
        <CodeEditor
          value={latestCode.text}
          revision={vm.code.revision}
          errorLines={vm.errorLines ?? []}
          onChange={(text) => {
            latestCode = { revision: latestCode.revision, text };
            send("ui.codeChanged", { text });
          }}
        />
      </div>
      {vm.runLog !== "" && <RunLog text={vm.runLog} />}
      <MonitorStrip vm={vm} />
    </section>
  );
}

export function Workbench({ vm }: { vm: ViewModel }) {
  const t = vm.texts;
  return (
    <main class="right">
      <nav class="tab-bar">
        {(["circuit", "code"] as const).map((tab) => (
          <button key={tab} class={`tab-btn${vm.tab === tab ? " active" : ""}`} onClick={() => send("ui.tab", { tab })}>
            {tab === "circuit" ? `🔌 ${t.circuit}` : `💻 ${t.code}`}
          </button>
        ))}
        <Toolbar vm={vm} />
      </nav>
      {vm.tab === "circuit" ? <CircuitView vm={vm} /> : <CodeView vm={vm} />}
    </main>
  );
}
