// The window with a long chat, driven through WebDriver under Xvfb: total memory (PSS) of the app
// and its web processes with 200 messages, and the page's cost of drawing one streamed text
// event into that chat.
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

  // One streamed text event, page side: the patch carrying the grown reply is applied, the bubble
  // drawn and the chat laid out (it reads its height to scroll to the end). The page's clock ticks
  // in whole milliseconds, so 200 events are timed together; then, separately, one event to the
  // next painted frame.
  const times = await s.execAsync(`
    const done = arguments[arguments.length - 1];
    const last = document.querySelectorAll('.msg').length;
    const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
    let text = "Streaming: ";
    const event = async (i) => {
      text += "more words **bold** " + i + " ";
      window.__wirelet.patch({ messages: { from: last, items: [{ id: 999999, role: "ai", text, md: true, apply: false }] } });
      await Promise.resolve();
      await Promise.resolve();
    };
    (async () => {
      await frame();
      const t0 = performance.now();
      for (let i = 0; i < 200; i++) await event(i);
      const drawn = (performance.now() - t0) / 200;
      const painted = [];
      for (let i = 200; i < 230; i++) {
        await frame();
        const t1 = performance.now();
        await event(i);
        await frame();
        painted.push(performance.now() - t1);
      }
      done({ drawn, painted, length: text.length });
    })();
  `);
  const median = (a) => [...a].sort((x, y) => x - y)[Math.floor(a.length / 2)];
  console.log(`page: one streamed text event into a ${count}-message chat: ${times.drawn.toFixed(2)} ms to draw and lay out (mean of 200, reply growing to ${times.length} characters), ${median(times.painted).toFixed(0)} ms to the next painted frame (median of 30)`);
} finally {
  await s.close();
}
