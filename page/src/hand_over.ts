// Copy and save carried out by the page itself, for a browser away from the host: the host hands
// the text over in the view model and the page puts it on this machine's clipboard or offers it
// as a download. A page that has just loaded only notes the last hand-over, so opening the page
// again never repeats a copy or a download.

export type HandOver = { seq: number; kind: "copy" | "save"; name: string; text: string };

let seen: number | undefined;

/** Carries out `handOver` once, unless it is the one the page found on loading. */
export function receiveHandOver(handOver: HandOver | null) {
  const first = seen === undefined;
  if (handOver === null || (seen !== undefined && handOver.seq <= seen)) {
    if (first) seen = handOver?.seq ?? 0;
    return;
  }
  seen = handOver.seq;
  if (first) return;
  if (handOver.kind === "copy") copy(handOver.text);
  else download(handOver.name, handOver.text);
}

function copy(text: string) {
  // The clipboard API is there only on https and on this machine's own addresses.
  if (navigator.clipboard?.writeText) {
    navigator.clipboard.writeText(text).catch(() => copyBySelection(text));
    return;
  }
  copyBySelection(text);
}

function copyBySelection(text: string) {
  const area = document.createElement("textarea");
  area.value = text;
  area.setAttribute("readonly", "");
  area.style.position = "fixed";
  area.style.opacity = "0";
  document.body.appendChild(area);
  area.select();
  try {
    document.execCommand("copy");
  } finally {
    area.remove();
  }
}

function download(name: string, text: string) {
  const type = name.endsWith(".csv") ? "text/csv" : "text/plain";
  const url = URL.createObjectURL(new Blob([text], { type: `${type};charset=utf-8` }));
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  link.style.display = "none";
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
}
