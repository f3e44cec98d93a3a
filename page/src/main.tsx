import { render } from "preact";
import { useEffect, useState } from "preact/hooks";
import { invoke, isDesktopHost } from "./bridge";

type PortInfo = { address: string; label: string; board: string | null; fqbn: string | null };
type HostState =
  | { kind: "waiting" }
  | { kind: "reached"; ports: PortInfo[] }
  | { kind: "failed"; reason: string }
  | { kind: "outside" };

function HostBadge({ state }: { state: HostState }) {
  switch (state.kind) {
    case "waiting":
      return <span class="host wait" data-host="waiting">⏳ 正在连接… Connecting…</span>;
    case "reached":
      return (
        <span class="host ok" data-host="reached">
          🔌 已连接 Connected · {state.ports.length === 0 ? "没有找到开发板 no board yet" : `${state.ports.length} 个端口 ports`}
        </span>
      );
    case "failed":
      return <span class="host off" data-host="failed">⚠️ {state.reason}</span>;
    case "outside":
      return <span class="host off" data-host="outside">🌐 不在 Wirelet 窗口中 Not inside the Wirelet window</span>;
  }
}

function App() {
  const [host, setHost] = useState<HostState>(isDesktopHost ? { kind: "waiting" } : { kind: "outside" });

  useEffect(() => {
    if (!isDesktopHost) return;
    invoke<PortInfo[]>("list_ports")
      .then((ports) => setHost({ kind: "reached", ports }))
      .catch((reason: string) => setHost({ kind: "failed", reason }));
  }, []);

  useEffect(() => {
    if (!isDesktopHost || host.kind === "waiting") return;
    // Two frames: the first schedules the paint of this state, the second runs after it.
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        invoke("ui.ready", { host: host.kind, ports: host.kind === "reached" ? host.ports.length : 0 }).catch(
          () => {},
        );
      }),
    );
  }, [host.kind]);

  return (
    <div class="shell">
      <section class="panel">
        <div class="brand">
          <span class="logo">🤖</span> Wirelet
        </div>
        <p class="hello">👋 你好！Hello! 我是你的电路小老师。Let's build a blinking light together 💡</p>
        <HostBadge state={host} />
      </section>
      <section class="panel">
        <div class="placeholder">
          <div>
            <div class="big">🔧⚡</div>
            电路和代码很快就来！
            <br />
            Circuits and code are on their way!
          </div>
        </div>
      </section>
    </div>
  );
}

render(<App />, document.getElementById("root")!);
