// The user's intents, forwarded to the host. They answer null; their effect comes back as patches.
import { useLayoutEffect, useRef, useState } from "preact/hooks";
import { invoke } from "./bridge";
import type { IntentName, Intents } from "./generated/contract";

export type { IntentName, Intents };

/** Sends one intent: only the host's intents, each with the arguments it takes. */
export function send<K extends IntentName>(name: K, ...args: Intents[K] extends Record<string, never> ? [] : [Intents[K]]): Promise<unknown> {
  return invoke(name, (args[0] ?? {}) as Record<string, unknown>).catch((reason: string) => {
    console.warn(`${name}: ${reason}`);
  });
}

/** A field whose value lives in the host (a text, a slider): changes are sent as they happen, and
 *  the host's value is taken over only when none of the field's own changes is still on its way,
 *  so an echo of older typing never overwrites newer keystrokes. */
export function useHostValue<T = string>(
  hostValue: T,
  intent: IntentName,
  key = "text",
  extra: Record<string, unknown> = {},
): [T, (value: T) => void] {
  const [local, setLocal] = useState(hostValue);
  const inFlight = useRef(0);
  useLayoutEffect(() => {
    if (inFlight.current === 0) setLocal(hostValue);
  }, [hostValue]);
  const change = (value: T) => {
    setLocal(value);
    inFlight.current++;
    const args = { ...extra, [key]: value };
    invoke(intent, args)
      .catch((reason: string) => console.warn(`${intent}: ${reason}`))
      .finally(() => inFlight.current--);
  };
  return [local, change];
}
