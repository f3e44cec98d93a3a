// The page's side of the bridge: calls go to the host as {"id","cmd","args"}; the host settles
// each id exactly once and pushes view-model patches. The way there is chosen once, at start:
// inside the Wirelet window the web view's bridge handler (the host answers by calling
// window.__wirelet.settle and .patch); in a browser served by a Wirelet server a WebSocket to
// /bridge on the same host, opened once the child has signed in (the host answers with
// {"settle": {"id", "ok", "value"}} and {"patch": {...}} frames); anywhere else nothing.

type Settle = { resolve: (value: unknown) => void; reject: (reason: string) => void };
type PatchListener = (patch: Record<string, unknown>) => void;

interface BridgeHandler {
  postMessage(message: string): void;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { bridge?: BridgeHandler } };
    __wirelet?: {
      settle(id: number, ok: boolean, value: unknown): void;
      patch(patch: Record<string, unknown>): void;
    };
  }
}

/** Carries a call's JSON text to the host. */
interface Transport {
  send(text: string): void;
}

const pending = new Map<number, Settle>();
const listeners = new Set<PatchListener>();
const lostListeners = new Set<() => void>();
const closedListeners = new Set<(why: string) => void>();
let nextId = 1;

function settle(id: number, ok: boolean, value: unknown) {
  const call = pending.get(id);
  if (!call) return;
  pending.delete(id);
  if (ok) call.resolve(value);
  else call.reject(typeof value === "string" ? value : String(value));
}

function patch(changed: Record<string, unknown>) {
  for (const listener of listeners) listener(changed);
}

window.__wirelet = { settle, patch };

function windowTransport(): Transport | undefined {
  const handler = window.webkit?.messageHandlers?.bridge;
  if (typeof handler?.postMessage !== "function") return undefined;
  return { send: (text) => handler.postMessage(text) };
}

/** Whether this page came from a web server (a Wirelet server, or anything else). */
const servedOverHttp =
  (location.protocol === "http:" || location.protocol === "https:") && typeof WebSocket === "function";

/** A Wirelet server's page: one WebSocket, calls sent once it is open, in order. */
function socketTransport(): Transport | undefined {
  let socket: WebSocket;
  try {
    socket = new WebSocket(`${location.protocol === "https:" ? "wss:" : "ws:"}//${location.host}/bridge`);
  } catch {
    return undefined;  // refused outright (the page's own policy)
  }
  const waiting: string[] = [];
  let opened = false;
  socket.onopen = () => {
    opened = true;
    for (const text of waiting.splice(0)) socket.send(text);
  };
  socket.onmessage = (event) => {
    let message: { settle?: { id: number; ok: boolean; value: unknown }; patch?: Record<string, unknown> };
    try {
      message = JSON.parse(String(event.data));
    } catch {
      return;
    }
    if (message.settle) settle(message.settle.id, message.settle.ok, message.settle.value);
    else if (message.patch) patch(message.patch);
  };
  // Nothing more will be answered once the connection closes or fails; one that never opened had
  // no host. A browser tells a page nothing of a refused upgrade, so the server opens the socket to
  // close it with a reason ("full", "tabs", "unavailable"); 1009 is a message too big for it.
  let gone = false;
  let leaving = false;
  addEventListener("pagehide", () => (leaving = true));
  addEventListener("beforeunload", () => (leaving = true));
  socket.onclose = (event) => {
    if (gone) return;
    gone = true;
    for (const id of [...pending.keys()]) settle(id, false, "the connection to Wirelet closed");
    if (!opened) for (const listener of lostListeners) listener();
    else if (!leaving) {
      const why = event.reason || (event.code === 1009 ? "big" : "lost");
      for (const listener of closedListeners) listener(why);
    }
  };
  return {
    send(text) {
      if (socket.readyState === WebSocket.OPEN) socket.send(text);
      else if (socket.readyState === WebSocket.CONNECTING) waiting.push(text);
    },
  };
}

const inWindow = windowTransport();
let transport: Transport | undefined = inWindow;

/** Decided once, when this code loads: are we inside the Wirelet window? */
export const isDesktopHost: boolean = inWindow !== undefined;
/** … or may a Wirelet host answer this page at all (the window, or a server once signed in)? */
export const hasHost: boolean = isDesktopHost || servedOverHttp;

/** A server's page, signed in: opens the socket to the server's bridge. */
export function connect(): void {
  if (!transport && servedOverHttp) transport = socketTransport();
}

/** Calls a host command; rejects with the host's plain-string reason. */
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const to = transport;
  if (!to) return Promise.reject("not running inside the Wirelet window");
  const id = nextId++;
  return new Promise<T>((resolve, reject) => {
    pending.set(id, { resolve: resolve as (value: unknown) => void, reject });
    to.send(JSON.stringify({ id, cmd, args }));
  });
}

/** Hears once that the server closed this page's connection, and why: "full", "tabs",
 *  "unavailable", "big" or "lost". */
export function onClosed(listener: (why: string) => void): void {
  closedListeners.add(listener);
}

/** Hears once that no host answers this page after all (a server that cannot be reached). */
export function onNoHost(listener: () => void): void {
  lostListeners.add(listener);
}

/** Listens for the host's view-model patches; returns the function that stops listening. */
export function onPatch(listener: PatchListener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
