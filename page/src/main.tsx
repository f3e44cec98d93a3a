import { Component, render } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";
import { connect, hasHost, invoke, isDesktopHost, onClosed, onNoHost, onPatch } from "./bridge";
import { Chat } from "./chat";
import { LoadDialog, SettingsDialog } from "./dialogs";
import { GateScreen } from "./gate";
import { receiveHandOver } from "./hand_over";
import { Closed, SignIn, whoIsSignedIn } from "./sign_in";
import { TeacherPage } from "./teacher";
import { forgetCode, Workbench } from "./workbench";
import { applyPatch, isComplete, onlyGrows, type Patch, type ViewModel } from "./view_model";

function Outside() {
  return (
    <div class="outside" data-host="outside">
      🌐 Wirelet runs inside its own window. · Wirelet 需要在它自己的窗口里运行。
    </div>
  );
}

/** The slices the chat column draws: a patch of anything else (the monitor's lines, the plot's
 *  points, a glowing LED) leaves the chat as it is. */
const chatSlices = ["busy", "confirm", "header", "input", "lang", "messages", "quickActions", "runBar", "running", "texts", "thinking", "updateBar"] as const;
class ChatColumn extends Component<{ vm: ViewModel }> {
  shouldComponentUpdate(next: { vm: ViewModel }) {
    return chatSlices.some((key) => next.vm[key] !== this.props.vm[key]);
  }
  render() {
    return <Chat vm={this.props.vm} />;
  }
}

function Workspace({ vm }: { vm: ViewModel }) {
  return (
    <div class="app" lang={vm.lang === "zh" ? "zh-CN" : "en"}>
      <ChatColumn vm={vm} />
      <Workbench vm={vm} />
      {vm.settings && <SettingsDialog key="settings" vm={vm} />}
      {vm.load && <LoadDialog key="load" vm={vm} />}
    </div>
  );
}

function App() {
  const [vm, setVm] = useState<Partial<ViewModel>>({});
  const reported = useRef(false);

  useEffect(() => {
    // Pieces of a streaming reply wait for the next frame, so a burst of them is drawn once;
    // any other patch takes the waiting ones along at once, in order.
    let waiting: Patch[] = [];
    let scheduled = false;
    const flush = () => {
      scheduled = false;
      if (waiting.length === 0) return;
      const batch = waiting;
      waiting = [];
      setVm((current) => batch.reduce(applyPatch, current));
    };
    const stop = onPatch((raw) => {
      const patch = raw as Patch;
      if (patch.gate && patch.gate.screen !== "workspace") forgetCode();
      if ("handOver" in patch) receiveHandOver(patch.handOver ?? null);
      waiting.push(patch);
      if (!onlyGrows(patch)) return flush();
      if (scheduled) return;
      scheduled = true;
      requestAnimationFrame(flush);
      // A window that is not drawing frames (minimised) still catches up.
      setTimeout(flush, 250);
    });
    // A page that has just loaded holds nothing: the host answers with the whole view model.
    invoke("ui.attach").catch((reason: string) => console.warn(`ui.attach: ${reason}`));
    return stop;
  }, []);

  const gate = vm.gate && vm.gate.screen !== "workspace" ? vm.gate : null;
  const complete = gate !== null || isComplete(vm);
  // What is on screen, for the first drawn report and for anyone timing a sign-in.
  const drawn = gate ? gate.screen : complete ? "workspace" : "";
  useEffect(() => {
    if (drawn === "") return;
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        document.body.dataset.drawn = drawn;
        if (reported.current) return;
        reported.current = true;
        // Two frames: the first schedules the paint of this state, the second runs after it.
        const messages = drawn === "workspace" ? (vm as ViewModel).messages.length : 0;
        invoke("ui.ready", { host: "reached", screen: drawn, messages }).catch(() => {});
      }),
    );
  }, [drawn]);

  if (gate) return <GateScreen gate={gate} />;
  return complete ? <Workspace vm={vm as ViewModel} /> : <div class="app loading" />;
}

const root = document.getElementById("root")!;
if (!hasHost) {
  render(<Outside />, root);
} else if (isDesktopHost) {
  render(<App />, root);
} else {
  // Served over the web: a Wirelet server's page signs in first; any other server is no host.
  void whoIsSignedIn().then((who) => {
    if (who === undefined) return render(<Outside />, root);
    if (who === null) return render(<SignIn />, root);
    if (who.role === "teacher") return render(<TeacherPage />, root);
    connect();
    render(<App />, root);
  });
}
onNoHost(() => render(<Outside />, root));
onClosed((why) => render(<Closed why={why} />, root));
