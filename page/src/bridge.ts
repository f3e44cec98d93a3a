// The page's side of the bridge: calls go to the host as {"id","cmd","args"}; the host settles
// each id exactly once through window.__wirelet.settle and pushes view-model patches through
// window.__wirelet.patch.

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

const handler: BridgeHandler | undefined = window.webkit?.messageHandlers?.bridge;

/** Decided once, when this code loads: are we inside the Wirelet window? */
export const isDesktopHost: boolean = typeof handler?.postMessage === "function";

const pending = new Map<number, Settle>();
const listeners = new Set<PatchListener>();
let nextId = 1;

/** Calls a host command; rejects with the host's plain-string reason. */
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  if (!isDesktopHost || !handler) {
    return Promise.reject("not running inside the Wirelet window");
  }
  const id = nextId++;
  return new Promise<T>((resolve, reject) => {
    pending.set(id, { resolve: resolve as (value: unknown) => void, reject });
    handler.postMessage(JSON.stringify({ id, cmd, args }));
  });
}

/** Listens for the host's view-model patches; returns the function that stops listening. */
export function onPatch(listener: PatchListener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

window.__wirelet = {
  settle(id, ok, value) {
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    if (ok) call.resolve(value);
    else call.reject(typeof value === "string" ? value : String(value));
  },
  patch(patch) {
    for (const listener of listeners) listener(patch);
  },
};
