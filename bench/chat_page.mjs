// The window with a long chat, driven through WebDriver under Xvfb: total memory (PSS) of the app
// and its web processes with 2 × TURNS messages, and the page's cost of drawing one streamed text
// event into that chat at three reply lengths.
//
//   node bench/chat_page.mjs BUILD_DIR [TURNS]
import { readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { idle, openSession } from "../tests/support/wirelet_session.mjs";

const build = resolve(process.argv[2] ?? "build");
const turns = Number(process.argv[3] ?? 99);
const s = await openSession({ bin: join(build, "wirelet"), fakeCli: join(build, "tests", "fake_arduino_cli"), gap: 0 });

try {
  // Each turn adds the child's bubble and the tutor's reply.
  for (let i = 0; i < turns; i++) {
    s.reply({ t: "text", v: `Reply number ${i}: ` }, { t: "text", v: "a **short** answer with `code` and a list:\n\n- one\n- two" });
    await s.waitFor(idle);
    await s.type(".chat-input input", `question ${i}\uE007`);
    await s.waitFor(`document.querySelectorAll('.msg').length >= ${i * 2 + 4} && ${idle}`);
  }
  const count = await s.exec("return document.querySelectorAll('.msg').length");
  await new Promise((r) => setTimeout(r, 2000));
  let total = 0;
  const rows = [];
  for (const pid of s.pids()) {
    const comm = readFileSync(`/proc/${pid}/comm`, "utf8").trim();
    if (comm === "WebKitWebDriver") continue;
    const kb = Number(/Pss:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"))[1]);
    rows.push(`  ${comm.padEnd(24)} ${String(kb).padStart(8)} KiB`);
    total += kb;
  }
  console.log(rows.join("\n"));
  console.log(`memory: PSS of app + WebKit processes with ${count} chat messages: ${Math.round(total / 1024)} MiB (${total} KiB)`);

  // One streamed text event, page side, as the host sends it: only the new piece, drawn in the next
  // frame; 200 pieces at each of three reply lengths. The goal is the same cost at each.
  // One script per length: the driver gives a script 30 s.
  const times = [];
  for (const kb of [1, 16, 64]) times.push(await s.execAsync(`
    const done = arguments[arguments.length - 1];
    const kb = ${kb};
    const last = document.querySelectorAll('.msg').length;
    const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
    // The page draws the waiting piece in the first frame callback; this one runs after it, lays
    // the chat out and reads how long the frame's work took so far.
    const frameCost = () => new Promise((r) => requestAnimationFrame((start) => {
      void document.querySelector('.messages').scrollHeight;
      r(performance.now() - start);
    }));
    const piece = (i) => "more words **bold** " + i + (i % 8 === 7 ? "\\n\\n" : " ");
    (async () => {
      {
        let text = "";
        while (text.length < kb * 1024 - 200) text += piece(text.length);
        const id = 900000 + kb;
        window.__wirelet.patch({ messages: { from: last, items: [{ id, role: "ai", text, md: true, apply: false, live: true }] } });
        await frame();
        await frame();
        let total = 0;
        for (let i = 0; i < 200; i++) {
          window.__wirelet.patch({ messages: { from: last, grow: { add: piece(i), live: true, apply: false } } });
          total += await frameCost();
        }
        window.__wirelet.patch({ messages: { from: last, grow: { add: "", live: false, apply: false } } });
        await frame();
        window.__wirelet.patch({ messages: { from: last, items: [] } });
        await frame();
        done({ kb, ms: total / 200 });
      }
    })();
  `));
  for (const { kb, ms } of times)
    console.log(`page: one streamed text event into a ${kb} KB reply (chat of ${count} messages): ${ms.toFixed(2)} ms of the frame's work to draw it and lay the chat out (mean of 200)`);
} finally {
  await s.close();
}
