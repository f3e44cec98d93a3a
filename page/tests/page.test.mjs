// The built page in headless Chromium, with a stand-in for the window's bridge that answers every
// intent with null and replays view models made by the real view-model builder.
import { test, before, after, describe } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createServer } from "node:http";
import { readFile } from "node:fs/promises";
import { chromium } from "playwright-core";

const types = { html: "text/html", js: "text/javascript", css: "text/css" };
let server, browser, base, models;

before(async () => {
  const dump = process.env.WIRELET_VIEW_MODEL_DUMP;
  assert.ok(dump, "WIRELET_VIEW_MODEL_DUMP names the program that prints the view models");
  models = JSON.parse(execFileSync(dump, { encoding: "utf8" }));
  server = createServer(async (req, res) => {
    const name = new URL(req.url, "http://x").pathname.slice(1) || "index.html";
    try {
      const body = await readFile(new URL(`../dist/${name}`, import.meta.url));
      res.writeHead(200, { "content-type": types[name.split(".").pop()] ?? "application/octet-stream" });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  base = `http://127.0.0.1:${server.address().port}/index.html`;
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
           "--disable-component-update", "--disable-sync"],
  });
});

after(async () => {
  await browser?.close();
  server?.close();
});

// The whole view model as the host sends it to a page that has just attached.
function fullPatch(vm) {
  const { messages, ...slices } = vm;
  return { ...slices, messages: { from: 0, items: messages } };
}

// Opens the page with a bridge that records every call, answers it later and once, and sends
// `vm` when the page attaches. Like the host, it echoes typed input before answering and empties
// the field when the input is sent; `settleAfter` ms pass before each answer.
async function openWorkspace(vm = models.en, viewport = { width: 1200, height: 780 }, settleAfter = 1) {
  const page = await browser.newPage({ viewport });
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.addInitScript(([first, delay]) => {
    window.__calls = [];
    let queue = Promise.resolve();
    window.webkit = { messageHandlers: { bridge: { postMessage(text) {
      const call = JSON.parse(text);
      window.__calls.push(call);
      // One call after another, as the host's UI thread takes them.
      queue = queue.then(() => new Promise((done) => setTimeout(() => {
        if (call.cmd === "ui.attach") window.__wirelet.patch(first);
        if (call.cmd === "ui.input") window.__wirelet.patch({ input: call.args.text });
        if (call.cmd === "ui.send") window.__wirelet.patch({ input: "" });
        window.__wirelet.settle(call.id, true, null);
        done();
      }, delay)));
    } } } };
  }, [fullPatch(vm), settleAfter]);
  await page.goto(base);
  await page.waitForFunction(() => window.__calls.some((c) => c.cmd === "ui.ready"));
  const calls = async (cmd) => (await page.evaluate(() => window.__calls)).filter((c) => !cmd || c.cmd === cmd);
  const patch = (p) => page.evaluate((p) => window.__wirelet.patch(p), p);
  return { page, errors, calls, patch };
}

const aiReply = (id, text, extra = {}) => ({ id, role: "ai", text, md: true, apply: false, ...extra });

describe("drawing the workspace", () => {
  test("attaches, draws the first view model and reports once it has drawn", async () => {
    const { page, errors, calls } = await openWorkspace();
    const all = await calls();
    assert.deepEqual(all[0], { id: 1, cmd: "ui.attach", args: {} });
    assert.deepEqual((await calls("ui.ready"))[0].args, { host: "reached", screen: "workspace", messages: 2 });
    assert.equal(await page.title(), "Wirelet · Tovin");
    assert.equal(await page.textContent(".chat-title"), "Wirelet");
    assert.equal(await page.textContent(".logo"), "🤖");
    assert.equal(await page.getAttribute(".board-sel", "title"), "Arduino Mega 2560");
    assert.deepEqual(await page.$$eval(".board-sel option", (o) => o.map((x) => [x.value, x.textContent, x.title])),
      [["mega", "Mega2560", "Arduino Mega 2560"], ["esp32", "ESP32", "ESP32 Dev Module"], ["uno", "Uno", "Arduino Uno"]]);
    assert.equal(await page.getAttribute(".icon-btn", "title"), "AI settings");
    assert.equal(await page.textContent(".lang-switch .active"), "EN");
    assert.equal(await page.$$eval(".msg.ai", (m) => m.length), 2);
    assert.equal(await page.$$eval(".quick-action", (b) => b.length), 5);
    assert.equal(await page.getAttribute(".quick-action", "title"), "Explain what this code does, in simple words I can understand.");
    assert.equal(await page.getAttribute(".chat-input input", "placeholder"), "Ask me anything…");
    assert.deepEqual(await page.$$eval(".tab-btn", (b) => b.map((x) => x.textContent)), ["🔌 Circuit", "💻 Code"]);
    assert.equal(await page.getAttribute(".load-btn", "title"), "Open a course");
    assert.ok(await page.$(".circuit-svg svg"));
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("the board menu: arrow keys and letters on the closed menu choose nothing; a choice shows the host's board", async () => {
    const { page, calls } = await openWorkspace();
    await page.focus(".board-sel");
    for (const key of ["ArrowDown", "ArrowUp", "End", "e"]) await page.keyboard.press(key);
    assert.deepEqual(await calls("ui.board"), []);
    assert.equal(await page.$eval(".board-sel", (b) => b.value), "mega");
    // A choice goes to the host; the menu keeps showing the board until the host reports another.
    await page.selectOption(".board-sel", "esp32");
    assert.deepEqual((await calls("ui.board")).map((c) => c.args), [{ id: "esp32" }]);
    assert.equal(await page.$eval(".board-sel", (b) => b.value), "mega");
    await page.close();
  });

  test("Chinese view model: every label from its texts", async () => {
    const { page } = await openWorkspace(models.zh);
    assert.equal(await page.textContent(".lang-switch .active"), "中");
    assert.equal(await page.getAttribute(".chat-input input", "placeholder"), "问我任何问题…");
    assert.deepEqual(await page.$$eval(".tab-btn", (b) => b.map((x) => x.textContent)), ["🔌 电路图", "💻 代码"]);
    assert.equal(await page.textContent(".view-toggle .active"), "原理图");
    await page.close();
  });

  test("outside the window: no bridge, no calls, and the page says so", async () => {
    const page = await browser.newPage();
    await page.goto(base);
    await page.waitForSelector('[data-host="outside"]');
    await page.close();
  });

  test("the page runs no inline script, whatever gets into its markup", async () => {
    const { page, patch } = await openWorkspace();
    await patch({ messages: { from: 2, items: [aiReply(90, 'x <img src="x" onerror="window.__pwned = 1">')] } });
    const ran = await page.evaluate(async () => {
      const s = document.createElement("script");
      s.textContent = "window.__pwned = 2";
      document.body.append(s);
      await new Promise((r) => setTimeout(r, 100));
      return window.__pwned ?? null;
    });
    assert.equal(ran, null);
    await page.close();
  });
});

describe("tutor replies", () => {
  test("Markdown: HTML as text, unsafe addresses emptied, tables, footnotes, task lists, hard breaks", async () => {
    const { page, patch } = await openWorkspace();
    const text = [
      "Hi <b>there</b> <script>alert(1)</script>",
      "second line",
      "",
      "[bad](javascript:alert(1)) [good](https://arduino.cc) [rel](docs/led.md) [mail](mailto:a@b.c) [data](data:text/html,x) [page](app.js) [anchor](#top)",
      "",
      "![pic](javascript:x) see www.arduino.cc",
      "",
      "| Pin | Part |",
      "|-----|------|",
      "| 13  | LED  |",
      "",
      "- [x] wire it",
      "- [ ] run it",
      "",
      "~~old~~ note[^1]",
      "",
      "[^1]: A footnote.",
    ].join("\n");
    await patch({ messages: { from: 2, items: [aiReply(50, text)] } });
    const md = await page.waitForSelector('.msg[data-id="50"] .md');
    assert.equal(await md.$$eval("b, script", (e) => e.length), 0);
    assert.match(await md.textContent(), /Hi <b>there<\/b> <script>alert\(1\)<\/script>/);
    assert.ok(await md.$("p br"), "a single line break is a hard break");
    const links = await md.$$eval("a:not(.footnote-ref a):not(.footnote-backref)", (a) =>
      a.filter((x) => !x.closest(".footnote-ref")).map((x) => [x.textContent, x.getAttribute("href")]));
    assert.deepEqual(links.slice(0, 8), [
      ["bad", ""], ["good", "https://arduino.cc"], ["rel", ""], ["mail", "mailto:a@b.c"], ["data", ""],
      ["page", ""], ["anchor", ""], ["www.arduino.cc", "http://www.arduino.cc"],
    ]);
    assert.equal(await md.$eval("img", (i) => i.getAttribute("src")), "");
    assert.equal(await md.$$eval("table td", (t) => t.map((x) => x.textContent).join(",")), "13,LED");
    assert.equal(await md.$$eval("input[type=checkbox]", (c) => c.map((x) => x.checked).join(",")), "true,false");
    assert.equal(await md.$eval("s", (s) => s.textContent), "old");
    assert.ok(await md.$(".footnotes"));
    await page.close();
  });

  test("plain messages keep their spaces and line breaks; the apply button sends the message id", async () => {
    const { page, patch, calls } = await openWorkspace();
    await patch({ messages: { from: 2, items: [
      { id: 60, role: "system", text: "a  <i>b</i>\nc", md: false, apply: false },
      aiReply(61, "```cpp\nvoid setup() {}\n```", { apply: true }),
      aiReply(62, "```\n\n```"),
    ] } });
    assert.equal(await page.$eval('.msg[data-id="60"]', (m) => m.textContent), "a  <i>b</i>\nc");
    assert.equal(await page.$eval('.msg[data-id="60"]', (m) => getComputedStyle(m).whiteSpace), "pre-wrap");
    assert.equal(await page.$$eval(".apply-code", (b) => b.length), 1);
    await page.click('.msg[data-id="61"] .apply-code');
    await page.click('.msg[data-id="61"] .apply-code');
    assert.deepEqual((await calls("ui.applyCode")).map((c) => c.args), [{ id: 61 }, { id: 61 }]);
    await page.close();
  });

  test("a reply streaming in grows piece by piece, finished blocks stay as drawn, the end draws it whole", async () => {
    const { page, patch, errors } = await openWorkspace();
    const grow = (add, extra = {}) => patch({ messages: { from: 2, grow: { add, live: true, apply: false, ...extra } } });
    const frame = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    await patch({ messages: { from: 2, items: [aiReply(70, "Hello **wor", { live: true })] } });
    await grow("ld**\n\nA fence with a blank line:\n```cpp\nint a;\n\n");
    await grow("int b;\n");
    await frame();
    const bubble = '.msg[data-id="70"]';
    assert.equal(await page.$eval(`${bubble} strong`, (b) => b.textContent), "world");
    // The first paragraph was finished by the blank line: mark it, grow on, and it is the same node.
    await page.$eval(`${bubble} p`, (p) => (p.dataset.mark = "kept"));
    await grow("```\n\nMore[^1] and a very long word: " + "x".repeat(3000) + "\n\n[^1]: note\n");
    await frame();
    assert.equal(await page.$eval(`${bubble} p`, (p) => p.dataset.mark), "kept");
    assert.deepEqual(await page.$$eval(`${bubble} pre`, (p) => p.map((x) => x.textContent)), ["int a;\n\nint b;\n"]);
    assert.ok(await page.$eval(".messages", (m) => m.scrollWidth <= m.clientWidth), "a long word wraps");
    // Complete: drawn whole (the footnote joins up), its code offered.
    await grow("", { live: false, apply: true });
    await frame();
    assert.equal(await page.$$eval(`${bubble} .md.live`, (m) => m.length), 0);
    assert.ok(await page.$(`${bubble} .footnotes`));
    assert.ok(await page.$(`${bubble} .apply-code`));
    assert.match(await page.$eval(`${bubble} .md`, (m) => m.textContent), /^Hello world\s+A fence with a blank line:/);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("every change of the chat scrolls it to its end", async () => {
    const { page, patch } = await openWorkspace();
    const items = Array.from({ length: 60 }, (_, i) => aiReply(100 + i, `message ${i}\n\nwith a paragraph`));
    await patch({ messages: { from: 2, items } });
    const atEnd = () => page.$eval(".messages", (m) => Math.abs(m.scrollHeight - m.clientHeight - m.scrollTop) < 2);
    assert.ok(await atEnd());
    await page.$eval(".messages", (m) => (m.scrollTop = 0));
    await patch({ messages: { from: 61, items: [aiReply(160, "streamed text grows"), aiReply(161, "and more")] } });
    assert.ok(await atEnd());
    assert.equal(await page.$$eval(".msg", (m) => m.length), 63);
    await patch({ thinking: true });
    assert.ok(await atEnd());
    assert.equal(await page.textContent(".msg.thinking"), "…");
    await page.close();
  });
});

describe("the input line", () => {
  test("the send button is off while busy, running, or the field holds only white space", async () => {
    const { page, patch, calls } = await openWorkspace();
    const sendOff = () => page.$eval(".chat-input button", (b) => b.disabled);
    assert.equal(await sendOff(), true);
    await page.fill(".chat-input input", "   ");
    assert.equal(await sendOff(), true);
    await page.fill(".chat-input input", " blink ");
    assert.equal(await sendOff(), false);
    await patch({ busy: true });
    assert.equal(await sendOff(), true);
    assert.equal(await page.$eval(".quick-action", (b) => b.disabled), true);
    await patch({ busy: false, running: true });
    assert.equal(await sendOff(), true);
    await patch({ running: false });
    await page.press(".chat-input input", "Enter");
    // The host empties the field once it has taken the text.
    await page.waitForFunction(() => document.querySelector(".chat-input input").value === "");
    const inputs = await calls("ui.input");
    assert.deepEqual(inputs.at(-1).args, { text: " blink " });
    assert.equal((await calls("ui.send")).length, 1);
    await page.close();
  });

  test("echoes of older typing, arriving while the child types on, do not overwrite keystrokes", async () => {
    const { page } = await openWorkspace(models.en, undefined, 40);
    let seen = new Set();
    const watch = setInterval(async () => seen.add(await page.inputValue(".chat-input input").catch(() => "")), 5);
    await page.type(".chat-input input", "hello");
    await page.waitForFunction(() => window.__calls.filter((c) => c.cmd === "ui.input").length === 5);
    await page.waitForTimeout(300);  // every echo has arrived
    clearInterval(watch);
    assert.equal(await page.inputValue(".chat-input input"), "hello");
    seen.delete("");
    assert.ok([...seen].every((v) => "hello".startsWith(v)), [...seen].join("|"));
    await page.close();
  });
});

describe("the code editor", () => {
  const editorText = (page) => page.$eval(".cm-host", (h) => h.cmView.state.doc.toString());

  test("keeps keystrokes when an echo arrives, takes outside text when the revision changes", async () => {
    const { page, patch, calls, errors } = await openWorkspace();
    const code = models.en.code;
    await patch({ tab: "code" });
    await page.waitForSelector(".cm-content");
    assert.equal(await editorText(page), code.text);
    await page.click(".cm-content");
    await page.keyboard.press("Control+End");
    await page.keyboard.type("// mine");
    const typed = code.text + "// mine";
    assert.equal(await editorText(page), typed);
    assert.equal((await calls("ui.codeChanged")).at(-1).args.text, typed);
    await patch({ code: { revision: code.revision, text: code.text } });  // same revision: an echo
    assert.equal(await editorText(page), typed);
    await patch({ code: { revision: code.revision + 1, text: "void loop() {}\n" } });
    assert.equal(await editorText(page), "void loop() {}\n");
    // A new editor after a tab switch starts from the latest text with no undo history.
    await page.keyboard.type("x");
    await patch({ tab: "circuit" });
    await patch({ tab: "code" });
    await page.waitForSelector(".cm-content");
    const latest = await editorText(page);
    assert.ok(latest.includes("x"), latest);
    await page.click(".cm-content");
    await page.keyboard.press("Control+z");
    assert.equal(await editorText(page), latest);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("C++ highlighting in the dark theme, closing brackets, no completion list", async () => {
    const { page, patch } = await openWorkspace();
    await patch({ tab: "code", code: { revision: 99, text: "#include <Servo.h>\nint x = 5; // c\n" } });
    await page.waitForSelector(".cm-content");
    // the parser may colour the text a frame after it shows; wait for every token to have its span
    await page.waitForFunction(() => {
      const texts = [...document.querySelectorAll(".cm-line span")].map((x) => x.textContent);
      return ["#include", "int", "5", "// c"].every((t) => texts.includes(t));
    }, null, { timeout: 5000 });
    const colours = await page.$$eval(".cm-line span", (s) => s.map((x) => [x.textContent, getComputedStyle(x).color]));
    const colourOf = (t) => colours.find(([text]) => text === t)?.[1];
    assert.equal(colourOf("#include"), "rgb(152, 195, 121)");
    assert.equal(colourOf("int"), "rgb(229, 192, 123)");
    assert.equal(colourOf("5"), "rgb(229, 192, 123)");
    assert.equal(colourOf("// c"), "rgb(125, 135, 153)");
    assert.equal(await page.$eval(".cm-editor", (e) => getComputedStyle(e).backgroundColor), "rgb(40, 44, 52)");
    await page.click(".cm-content");
    await page.keyboard.press("Control+End");
    await page.keyboard.type("void f(");
    assert.ok((await editorText(page)).endsWith("void f()"));
    await page.keyboard.type("pinM");
    await page.waitForTimeout(150);
    assert.equal(await page.$(".cm-tooltip-autocomplete"), null);
    // The lines a failed compile named are marked.
    await patch({ errorLines: [2] });
    await page.waitForFunction(() => document.querySelectorAll(".cm-error-line").length === 1, null, { timeout: 5000 });
    assert.equal(await page.$eval(".cm-error-line", (l) => l.textContent), "int x = 5; // c");
    await patch({ errorLines: [] });
    await page.waitForFunction(() => document.querySelectorAll(".cm-error-line").length === 0, null, { timeout: 5000 });
    // A block typed key by key, as a child types it, ends with the one brace the child typed.
    await page.keyboard.press("Control+End");
    await page.keyboard.type("{");
    await page.keyboard.press("Enter");
    await page.keyboard.type("x++;");
    await page.keyboard.press("Enter");
    await page.keyboard.type("}");
    const typed = await editorText(page);
    assert.equal(typed.split("{").length - 1, 1, typed);
    assert.equal(typed.split("}").length - 1, 1, typed);
    await page.close();
  });
});

describe("dialogs", () => {
  const settings = {
    providers: [{ id: "anthropic", label: "Anthropic (Claude)" }, { id: "openai", label: "OpenAI" }],
    provider: "anthropic", model: "claude-sonnet-4-6", key: "", canUpdate: false, updateNote: null,
    keyringNote: null, keyPlaceholder: "sk-ant-…", hint: "Get an API key on your AI provider's website.",
    test: "idle", testText: "", error: "", progress: [],
  };

  test("the lessons done, for a grown-up: listed with their day and board, exported on a click", async () => {
    const { page, patch, calls } = await openWorkspace();
    await patch({ settings });
    assert.equal(await page.isDisabled(".progress-export"), true);
    await patch({ settings: { ...settings, progress: [
      { title: "Make the light blink", at: "2026-12-17", board: "Arduino Mega 2560" },
      { title: "Traffic light", at: "2026-12-18", board: "ESP32 Dev Module" }] } });
    assert.deepEqual(await page.$$eval(".progress-list li", (items) => items.map((i) => i.textContent)),
      ["✓ Make the light blink 2026-12-17 · Arduino Mega 2560", "✓ Traffic light 2026-12-18 · ESP32 Dev Module"]);
    await page.click(".progress-export");
    await page.waitForFunction(() => window.__calls.some((c) => c.cmd === "ui.progress.export"));
    assert.equal((await calls("ui.progress.export")).length, 1);
    // A whole term done, on a small screen: one scrolling card, its Save button in view.
    await page.setViewportSize({ width: 1024, height: 552 });
    const term = Array.from({ length: 30 }, (_, i) => ({ title: `Lesson ${i + 1}`, at: "2026-12-18", board: "Arduino Mega 2560" }));
    await patch({ settings: { ...settings, progress: term } });
    const seen = await page.evaluate(() => {
      const card = document.querySelector(".modal");
      const scrolling = [card, ...card.querySelectorAll("*")].filter((e) => {
        const style = getComputedStyle(e);
        return /(auto|scroll)/.test(style.overflowY) && e.scrollHeight > e.clientHeight;
      });
      const save = [...card.querySelectorAll(".modal-btns button")].pop().getBoundingClientRect();
      return { scrolling: scrolling.length, saveInView: save.bottom <= innerHeight && save.top >= 0 };
    });
    assert.deepEqual(seen, { scrolling: 1, saveInView: true });
    await page.close();
  });

  test("Test asks the host; its answer and a failed save stay inside the dialog", async () => {
    const { page, patch, calls } = await openWorkspace();
    await patch({ settings });
    assert.equal(await page.getAttribute(".settings-key", "placeholder"), "sk-ant-…");
    assert.equal(await page.textContent(".modal-hint"), settings.hint);
    assert.equal(await page.$(".settings-test-out"), null);
    assert.equal(await page.$(".settings-error"), null);
    await page.click(".settings-test-btn");
    await page.waitForFunction(() => window.__calls.some((c) => c.cmd === "ui.settings.test"));
    await patch({ settings: { ...settings, test: "running", testText: "Hello" } });
    assert.equal(await page.textContent(".settings-test-btn"), "Testing…");
    assert.equal(await page.isDisabled(".settings-test-btn"), true);
    await patch({ settings: { ...settings, test: "failed", testText: "invalid x-api-key",
                              error: "⚠️ the system keyring is not available" } });
    assert.equal(await page.textContent(".settings-test-out.failed"), "invalid x-api-key");
    assert.equal(await page.textContent(".settings-error"), "⚠️ the system keyring is not available");
    assert.equal(await page.isDisabled(".settings-test-btn"), false);
    assert.equal((await calls("ui.settings.test")).length, 1);
    await page.close();
  });

  test("close on a backdrop click, never on a click inside the card", async () => {
    const { page, patch, calls } = await openWorkspace();
    await patch({ settings });
    await page.click(".modal h3");
    await page.click(".modal label");
    await page.waitForTimeout(20);
    assert.equal((await calls("ui.settings.cancel")).length, 0);
    assert.equal(await page.$(".update-check"), null);
    assert.equal(await page.getAttribute(".settings-key", "type"), "password");
    await page.mouse.click(10, 10);
    await page.waitForFunction(() => window.__calls.some((c) => c.cmd === "ui.settings.cancel"));
    await patch({ settings: { ...settings, canUpdate: true } });
    assert.equal(await page.textContent(".update-check"), "🔄 Check for updates");
    // A copy the package manager keeps: words for a grown-up instead of the button.
    const note = "Wirelet 0.9.0 was installed by this computer's package manager.";
    await patch({ settings: { ...settings, updateNote: note } });
    assert.equal(await page.$(".update-check"), null);
    assert.equal(await page.textContent(".update-note"), note);
    await patch({ settings: { ...settings, key: "sk-1", keyringNote: "For a grown-up: the keyring." } });
    assert.equal(await page.textContent(".keyring-note"), "For a grown-up: the keyring.");
    await page.close();
  });

  test("choosing a provider takes the host's model over the typed one", async () => {
    const { page, patch, calls } = await openWorkspace();
    await patch({ settings });
    await page.fill(".settings-model", "my-own-model");
    await page.selectOption(".modal select", "openai");
    await page.waitForFunction(() => window.__calls.some((c) => c.cmd === "ui.settings.provider"));
    await patch({ settings: { ...settings, provider: "openai", model: "gpt-4o" } });
    await page.waitForFunction(() => document.querySelector(".settings-model").value === "gpt-4o");
    assert.deepEqual((await calls("ui.settings.provider"))[0].args, { id: "openai" });
    await page.close();
  });

  test("a dialog takes the focus, keeps Tab inside, closes on Escape and gives the focus back", async () => {
    const { page, patch, calls } = await openWorkspace();
    const focused = () => page.evaluate(() => {
      const el = document.activeElement;
      return el.closest(".modal") ? el.className || el.tagName.toLowerCase() : `outside:${el.className}`;
    });
    await page.focus(".chat-input input");
    await patch({ settings });
    assert.equal(await focused(), "select", "the first field");
    // Tab goes round the dialog's controls and never leaves it, both ways.
    const count = await page.$$eval(".modal button:not(:disabled), .modal input, .modal select", (e) => e.length);
    for (let i = 0; i < count + 2; i++) {
      await page.keyboard.press("Tab");
      assert.ok(!(await focused()).startsWith("outside"), `Tab ${i}`);
    }
    await page.keyboard.press("Shift+Tab");
    assert.ok(!(await focused()).startsWith("outside"));
    await page.keyboard.press("Escape");
    await page.waitForFunction(() => window.__calls.some((c) => c.cmd === "ui.settings.cancel"));
    await patch({ settings: null });
    assert.equal(await page.evaluate(() => document.activeElement.matches(".chat-input input")), true);

    // The load dialog: the current lesson has the focus; a saved course opens with Enter.
    await patch({ load: {
      lessons: [{ title: "Make the light blink", stars: "★", active: false }, { title: "A button switch", stars: "★★", active: true }],
      courses: [{ id: "c1", name: "Robot" }],
    } });
    assert.equal(await page.evaluate(() => document.activeElement.textContent), "A button switch★★");
    await page.keyboard.press("Tab");
    await page.keyboard.press("Enter");
    await page.keyboard.press("Escape");
    await page.waitForFunction(() => window.__calls.some((c) => c.cmd === "ui.load.close"));
    assert.deepEqual((await calls("ui.load.course")).map((c) => c.args), [{ id: "c1" }]);
    await page.close();
  });

  test("load dialog: the ✕ deletes without opening; long names are cut and the ✕ stays visible", async () => {
    const { page, patch, calls } = await openWorkspace();
    const long = "A very long course name that goes on and on about robots and lights and buttons ".repeat(3);
    await patch({ load: {
      lessons: [{ title: "Make the light blink", stars: "★", active: true }, { title: "A button switch", stars: "★★", active: false }],
      courses: [{ id: "c1", name: long }, { id: "c2", name: "Robot" }],
    } });
    assert.equal(await page.$$eval(".load-item.active", (a) => a.length), 1);
    const name = await page.$eval(".load-item-name:not(:empty)", () => {
      const el = [...document.querySelectorAll(".load-item-name")].find((e) => e.textContent.startsWith("A very"));
      return { cut: el.scrollWidth > el.clientWidth, overflow: getComputedStyle(el).textOverflow };
    });
    assert.deepEqual(name, { cut: true, overflow: "ellipsis" });
    const del = await page.$$(".load-del");
    const box = await del[0].boundingBox();
    const card = await (await page.$(".modal")).boundingBox();
    assert.ok(box.x + box.width <= card.x + card.width, "the ✕ lies inside the card");
    await del[0].click();
    await page.waitForFunction(() => window.__calls.some((c) => c.cmd === "ui.load.delete"));
    assert.deepEqual((await calls("ui.load.delete"))[0].args, { id: "c1" });
    assert.equal((await calls("ui.load.course")).length, 0);
    // The host asks before it deletes: the question stands in the course's place, "keep it" first.
    await patch({ load: {
      lessons: [{ title: "Make the light blink", stars: "★", active: true }],
      courses: [{ id: "c1", name: long, deleteAsk: "Delete it for good?" }, { id: "c2", name: "Robot" }],
    } });
    assert.equal(await page.textContent(".load-ask .load-item-name"), "Delete it for good?");
    assert.equal(await page.evaluate(() => document.activeElement.textContent), models.en.texts.loadDeleteNo);
    await page.keyboard.press("Escape");
    await page.waitForFunction(() => window.__calls.some((c) => c.cmd === "ui.load.deleteAnswer"));
    assert.deepEqual((await calls("ui.load.deleteAnswer"))[0].args, { yes: false });
    assert.equal((await calls("ui.load.close")).length, 0, "Escape answers the question first");
    await page.click(".load-del-yes");
    await page.waitForFunction(() => window.__calls.filter((c) => c.cmd === "ui.load.deleteAnswer").length === 2);
    assert.deepEqual((await calls("ui.load.deleteAnswer"))[1].args, { yes: true });
    // The course is gone with the button that had the focus: Escape still closes the dialog.
    await patch({ load: { lessons: [{ title: "Make the light blink", stars: "★", active: true }], courses: [{ id: "c2", name: "Robot" }] } });
    await page.keyboard.press("Escape");
    await page.waitForFunction(() => window.__calls.some((c) => c.cmd === "ui.load.close"));
    await page.click(".load-item >> text=Robot");
    await page.waitForFunction(() => window.__calls.some((c) => c.cmd === "ui.load.course"));
    await patch({ load: { lessons: [], courses: [] } });
    assert.equal(await page.textContent(".load-empty"), models.en.texts.loadNoneSaved);
    await page.close();
  });
});

describe("a page away from the host", () => {
  test("copies and saves what the host hands over, each once; a page that loads with one does nothing", async () => {
    const old = { seq: 4, kind: "save", name: "old.ino", text: "old" };
    const { page, patch, errors } = await openWorkspace({ ...models.en, handOver: old });
    await page.evaluate(() => {
      window.__copied = [];
      const writeText = (text) => (window.__copied.push(text), Promise.resolve());
      Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    });
    const downloads = [];
    page.on("download", (d) => downloads.push(d));
    const copy = { seq: 5, kind: "copy", name: "", text: "void loop() {}" };
    await patch({ handOver: copy });
    await patch({ handOver: copy, input: "x" });  // the same hand-over again, with other news
    assert.deepEqual(await page.evaluate(() => window.__copied), ["void loop() {}"]);
    const saved = page.waitForEvent("download");
    await patch({ handOver: { seq: 6, kind: "save", name: "Blink.ino", text: "int x;\n" } });
    const download = await saved;
    assert.equal(download.suggestedFilename(), "Blink.ino");
    assert.equal(await readFile(await download.path(), "utf8"), "int x;\n");
    assert.equal(downloads.length, 1);  // not the one the page found on loading
    assert.deepEqual(errors, []);
    await page.close();
  });
});

describe("layout", () => {
  test("while the virtual board runs, the whole breadboard is in view: the display and the servo below the board too", async () => {
    for (const lesson of ["lcd_hello", "joystick_servo"]) {
      const { page, patch, errors } = await openWorkspace(models.en, { width: 1400, height: 900 });
      await patch({ tab: "circuit", circuitPanel: models.lessons[lesson] });
      const board = { title: "🖥 Virtual board", boardLed: { text: "On-board LED (pin 13)", glow: 0 }, buttons: [], sliders: [] };
      await patch({ virtualBoard: board, liveParts: { reset: true, set: {} } });
      const seen = await page.evaluate(() => {
        const body = document.querySelector(".circuit-body").getBoundingClientRect();
        const svg = document.querySelector(".circuit-svg svg").getBoundingClientRect();
        return { top: svg.top >= body.top - 1, bottom: svg.bottom <= body.bottom + 1, left: svg.left >= body.left - 1,
                 right: svg.right <= body.right + 1, tall: svg.height > 200 };
      });
      assert.deepEqual(seen, { top: true, bottom: true, left: true, right: true, tall: true }, lesson);
      // Stopped, the drawing is full size again with its build steps below, scrolled to.
      await patch({ virtualBoard: null });
      assert.ok(await page.$(".build-steps"), lesson);
      assert.deepEqual(errors, []);
      await page.close();
    }
  });

  test("the chat column keeps 360 px at every window width; nothing outside the regions scrolls", async () => {
    for (const width of [900, 1200, 1920]) {
      const { page, patch } = await openWorkspace(models.en, { width, height: 700 });
      const items = Array.from({ length: 80 }, (_, i) => aiReply(300 + i, `line ${i}`));
      await patch({ messages: { from: 2, items } });
      const sizes = await page.evaluate(() => ({
        chat: document.querySelector(".chat").getBoundingClientRect().width,
        right: document.querySelector(".right").getBoundingClientRect().width,
        pageScrolls: document.scrollingElement.scrollHeight > innerHeight || document.scrollingElement.scrollWidth > innerWidth,
        inputBottom: document.querySelector(".chat-input").getBoundingClientRect().bottom,
        headTop: document.querySelector(".chat-head").getBoundingClientRect().top,
      }));
      assert.equal(sizes.chat, 360, `at ${width}`);
      assert.equal(sizes.right, width - 360, `at ${width}`);
      assert.equal(sizes.pageScrolls, false, `at ${width}`);
      assert.ok(sizes.inputBottom <= 700 && sizes.headTop === 0, `at ${width}`);
      // Made smaller (a 1024×600 screen with a panel), the input stays whole and the chat still
      // shows its newest message.
      await page.setViewportSize({ width: 1024, height: 552 });
      await page.waitForFunction(() => {
        const list = document.querySelector(".messages");
        return list.scrollHeight - list.scrollTop - list.clientHeight < 2;
      }, null, { timeout: 5000 });
      assert.ok(await page.evaluate(() => document.querySelector(".chat-input").getBoundingClientRect().bottom <= 552), `at ${width}`);
      await page.close();
    }
  });

  test("quick prompts wrap so all are on screen, the board menu's text fits, the toolbar names the board", async () => {
    for (const vm of [models.en, models.zh]) {
      for (const width of [900, 1200]) {
        const { page } = await openWorkspace(vm, { width, height: 780 });
        const { column, prompts } = await page.evaluate(() => ({
          column: document.querySelector(".chat").getBoundingClientRect().toJSON(),
          prompts: [...document.querySelectorAll(".quick-action")].map((b) => b.getBoundingClientRect().toJSON()),
        }));
        assert.equal(prompts.length, 5);
        for (const p of prompts) {
          assert.ok(p.left >= column.left && p.right <= column.right, `${vm.lang} at ${width}: ${JSON.stringify(p)}`);
          assert.ok(p.bottom <= 780 && p.width > 0);
        }
        // The chosen board's name is drawn whole inside the menu.
        const fits = await page.$eval(".board-sel", (sel) => {
          const style = getComputedStyle(sel);
          const ctx = document.createElement("canvas").getContext("2d");
          ctx.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
          const text = ctx.measureText(sel.selectedOptions[0].textContent).width;
          return text <= sel.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight) + 0.5;
        });
        assert.ok(fits, `${vm.lang} at ${width}`);
        await page.close();
      }
    }
    const { page, patch } = await openWorkspace();
    await patch({ tab: "code" });
    assert.equal(await page.textContent(".fqbn"), "Mega2560");
    assert.equal(await page.getAttribute(".fqbn", "title"), "arduino:avr:mega");
    await page.close();
  });

  test("▶ Run and the port ride in the tab bar; the monitor opens under the circuit beside the sliders; start over asks the host", async () => {
    const { page, patch, calls, errors } = await openWorkspace(models.en, { width: 1200, height: 780 });
    await patch({ circuitPanel: { ...models.nightlight.en.schematic, restart: true } });
    assert.equal(await page.textContent(".tab-btn.active"), "🔌 Circuit");
    await page.click(".btn-run");
    await page.click(".restart-btn");
    await page.waitForFunction(() => window.__calls.some((c) => c.cmd === "ui.lesson.restart"));
    assert.equal((await calls("ui.run")).length, 1);
    assert.equal(await page.textContent(".restart-btn"), models.en.texts.restartLesson);
    // The virtual board running with the strip open: drawing, slider and printed lines at once.
    await patch({
      virtualBoard: { title: "🖥 Virtual board", boardLed: { text: "On-board LED (pin 13)", glow: 0 }, buttons: [],
                      sliders: [{ part: 0, kind: "light", text: "light sensor", value: 700 }] },
      monitor: { ...models.en.monitor, open: true, state: "connected", status: "Listening" },
      monitorLines: { reset: true, add: ["light: 700"] },
    });
    const boxes = await page.evaluate(() => Object.fromEntries(
      [".circuit-svg svg", ".live-slider", ".monitor-log", ".btn-run"].map((q) => [q, document.querySelector(q).getBoundingClientRect().toJSON()])));
    for (const [what, box] of Object.entries(boxes))
      assert.ok(box.height > 0 && box.top >= 0 && box.top < 780, `${what} on screen: ${JSON.stringify(box)}`);
    assert.ok(boxes[".circuit-svg svg"].top < boxes[".live-slider"].top, "the drawing first");
    assert.ok(boxes[".live-slider"].bottom <= boxes[".monitor-log"].top, "the monitor sits under the circuit");
    assert.ok(boxes[".monitor-log"].bottom <= 780, "the printed lines are on screen");
    // The code tab has the same run button, and no second one.
    await patch({ tab: "code" });
    assert.equal((await page.$$(".btn-run")).length, 1);
    assert.ok(await page.$(".restart-btn"), "start over is offered on the code tab too");
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("circuit drawings fill the panel from their own size up to twice it; the build steps sit under the breadboard", async () => {
    for (const lang of ["en", "zh"]) {
      for (const view of ["schematic", "breadboard"]) {
        const panel = models.nightlight[lang][view];
        for (const width of [900, 1200, 1920]) {
          const { page, patch } = await openWorkspace(models[lang], { width, height: 780 });
          await patch({ circuitPanel: panel });
          const drawn = await page.evaluate(() => {
            const svg = document.querySelector(".circuit-svg svg");
            const natural = svg.viewBox.baseVal.width;
            const scale = svg.getBoundingClientRect().width / natural;
            const smallest = Math.min(...[...svg.querySelectorAll("text")].map((t) => parseFloat(t.getAttribute("font-size")) * scale));
            const body = document.querySelector(".circuit-body");
            return {
              scale, smallest, room: body.clientWidth - 32,
              steps: [...document.querySelectorAll(".build-steps li")].map((li) => li.textContent),
            };
          });
          const what = `${lang} ${view} at ${width}`;
          assert.ok(drawn.scale >= 0.999 && drawn.scale <= 2.001, `${what}: scale ${drawn.scale}`);
          assert.ok(drawn.smallest >= 11.99, `${what}: smallest text ${drawn.smallest} px`);
          if (width === 1920) assert.ok(drawn.scale > 1.2, `${what}: grows with the panel`);
          assert.deepEqual(drawn.steps, panel.steps, what);
          await page.close();
        }
      }
      assert.equal(models.nightlight[lang].schematic.steps.length, 0);
      assert.ok(models.nightlight[lang].breadboard.steps.length >= 8);
    }
    assert.match(models.nightlight.zh.breadboard.steps[0], /^1\. 把光敏电阻插在 /);
  });

  test("the virtual board: LEDs glow from patched parts, buttons and sliders reach the host, stopping stills it", async () => {
    const { page, patch, calls, errors } = await openWorkspace();
    await patch({ circuitPanel: models.nightlight.en.schematic });
    const board = {
      title: "🖥 Virtual board",
      boardLed: { text: "On-board LED (pin 13)", glow: 0 },
      buttons: [{ part: 1, text: "Hold to press r1", pressed: false }],
      sliders: [{ part: 0, kind: "light", text: "light (ldr1)", value: 700 }],
    };
    const led = () => page.evaluate(() => {
      const part = document.querySelector('.circuit-svg g[data-part="3"]');
      const body = part.querySelector('[data-glow="led"]');
      const halo = part.querySelector(".led-halo");
      return { lit: part.hasAttribute("data-lit"), level: body.getAttribute("data-glow-level"), fill: body.getAttribute("fill"), halo: halo?.getAttribute("opacity") ?? null };
    });
    // Not running: every LED looks off, solid and pale.
    const off = await led();
    assert.equal(off.level, "off");
    assert.equal(off.lit, false);
    assert.equal(off.halo, null);
    await patch({ virtualBoard: board, liveParts: { reset: true, set: { 3: { glow: 1, sound: false } } } });
    const lit = await led();
    assert.deepEqual({ ...lit, fill: undefined }, { lit: true, level: "1", fill: undefined, halo: "0.9" });
    assert.notEqual(lit.fill, off.fill);
    // Only the changed part travels; the rest stays as it was.
    await patch({ liveParts: { reset: false, set: { 3: { glow: 0.5, sound: false } } } });
    assert.deepEqual({ ...(await led()), fill: undefined }, { lit: true, level: "0.5", fill: undefined, halo: "0.45" });

    // Held in the strip or in the drawing: down, then up.
    await page.dispatchEvent(".hold-btn", "pointerdown", { buttons: 1 });
    await page.dispatchEvent(".hold-btn", "pointerup");
    await page.dispatchEvent('.circuit-svg g[data-part="1"]', "pointerdown", { buttons: 1 });
    await page.dispatchEvent(".circuit-svg", "pointerup");
    await page.$eval(".live-slider input", (i) => { i.value = "100"; i.dispatchEvent(new Event("input", { bubbles: true })); });
    await page.waitForFunction(() => window.__calls.filter((c) => c.cmd.startsWith("ui.virtual.")).length === 5);
    assert.deepEqual((await calls()).filter((c) => c.cmd.startsWith("ui.virtual.")).map((c) => [c.cmd, c.args]), [
      ["ui.virtual.press", { part: 1, down: true }],
      ["ui.virtual.press", { part: 1, down: false }],
      ["ui.virtual.press", { part: 1, down: true }],
      ["ui.virtual.press", { part: 1, down: false }],
      ["ui.virtual.slide", { part: 0, value: 100 }],
    ]);

    // Stopped: the strip goes and the LED is drawn as it was.
    await patch({ virtualBoard: null, liveParts: { reset: true, set: {} } });
    assert.deepEqual(await led(), off);
    assert.equal(await page.$(".virtual-strip"), null);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("the parts that do things show it: colour, segments, fan, horn, screen and note", async () => {
    const { page, patch, errors } = await openWorkspace();
    const board = { title: "🖥 Virtual board", boardLed: { text: "On-board LED (pin 13)", glow: 0 }, buttons: [], sliders: [] };
    // A display saying hello with a custom heart, and a servo at 0°.
    await patch({ tab: "circuit", circuitPanel: models.doing.displayAndServo });
    const heart = [0, 10, 31, 31, 14, 4, 0, 0];
    await patch({ virtualBoard: board, liveParts: { reset: true, set: {
      0: { glow: 0, sound: false, text: ["Hello, world!   ", "42\u0000             "], on: true, contrast: true, cursor: [1, 3], blink: false, glyphs: { 0: heart } },
      3: { glow: 0, sound: false, angle: 0 },
    } } });
    const screen = () => page.evaluate(() => {
      const lines = [...document.querySelectorAll(".circuit-svg [data-lcd-line]")].map((l) => l.textContent);
      const dots = document.querySelectorAll(".circuit-svg .lcd-dots rect:not(.lcd-cursor)").length;
      const cursor = document.querySelectorAll(".circuit-svg .lcd-cursor").length;
      const horn = document.querySelector(".circuit-svg [data-servo-horn]");
      return { lines, dots, cursor, angle: horn.getAttribute("data-angle"), turn: horn.style.transform };
    });
    assert.deepEqual(await screen(), { lines: ["Hello, world!   ", "42              "], dots: 16, cursor: 1, angle: "0", turn: "rotate(-90deg)" });
    // Turned off, or without contrast, the screen shows nothing; the horn stays where it was told.
    await patch({ liveParts: { reset: false, set: { 0: { glow: 0, sound: false, text: ["Hello, world!   ", "                "], on: true, contrast: false, cursor: null, blink: false, glyphs: {} } } } });
    assert.deepEqual(await screen(), { lines: ["", ""], dots: 0, cursor: 0, angle: "0", turn: "rotate(-90deg)" });

    // The lamp mixes red and half green, the digit shows 1, the fan turns at half speed, and a
    // piezo's note brings the sound toggle, off until pressed.
    await patch({ circuitPanel: models.doing.lampFanAndDigit, liveParts: { reset: true, set: {
      0: { glow: 0, sound: false, rgb: [1, 0.5, 0] },
      8: { glow: 0, sound: false, segments: "bc" },
      4: { glow: 0, sound: false, speed: 0.5 },
      1: { glow: 0, sound: true, pitch: 440 },
    } } });
    const looks = await page.evaluate(() => {
      const svg = document.querySelector(".circuit-svg");
      return {
        dome: svg.querySelector('[data-glow="rgb"]').getAttribute("fill"),
        lit: [...svg.querySelectorAll("[data-segment][data-lit]")].map((s) => s.dataset.segment),
        spin: svg.querySelector("[data-motor-rotor]").style.animation,
        note: svg.querySelector('g[data-part="1"] .live-caption')?.textContent,
        toggle: document.querySelector(".sound-toggle")?.getAttribute("aria-pressed"),
      };
    });
    assert.equal(looks.dome, "#ff8000");
    assert.deepEqual(looks.lit, ["b", "c"]);
    assert.match(looks.spin, /^0\.4s linear .*infinite.*motor-spin$/);
    assert.equal(looks.note, "♪ 440 Hz");
    assert.equal(looks.toggle, "false");
    await page.click(".sound-toggle");
    assert.equal(await page.$eval(".sound-toggle", (b) => b.getAttribute("aria-pressed")), "true");
    // A matrix lights the dots of its rows: a heart of 32.
    await patch({ circuitPanel: models.doing.ledMatrix, liveParts: { reset: true, set: {
      0: { glow: 0, sound: false, rows: ["00000000", "01100110", "11111111", "11111111", "01111110", "00111100", "00011000", "00000000"] },
    } } });
    const dots = () => page.evaluate(() => [...document.querySelectorAll(".circuit-svg [data-dot]")]
      .filter((dot) => dot.getAttribute("fill") === "#ff3b3b").map((dot) => Number(dot.dataset.dot)));
    const lit = await dots();
    assert.equal(lit.length, 32);
    assert.ok(lit.includes(9) && lit.includes(16) && !lit.includes(8), lit.join(","));
    await patch({ virtualBoard: null, liveParts: { reset: true, set: {} } });
    assert.deepEqual(await dots(), []);
    await patch({ virtualBoard: board, circuitPanel: models.doing.lampFanAndDigit });
    // Stopped: every part as drawn.
    await patch({ virtualBoard: null, liveParts: { reset: true, set: {} } });
    assert.deepEqual(await page.evaluate(() => ({
      dome: document.querySelector('.circuit-svg [data-glow="rgb"]').getAttribute("fill"),
      lit: document.querySelectorAll(".circuit-svg [data-segment][data-lit]").length,
      spin: document.querySelector(".circuit-svg [data-motor-rotor]").style.animation,
    })), { dome: "#eef2f7", lit: 0, spin: "" });
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("the sensing parts: the strip's controls reach the host, and the parts show what was set", async () => {
    const { page, patch, errors } = await openWorkspace();
    await patch({ tab: "circuit", circuitPanel: models.doing.sensingKit });
    const board = {
      title: "🖥 Virtual board", boardLed: { text: "On-board LED (pin 13)", glow: 0 },
      buttons: [{ part: 4, icon: "🔀", text: "Flip the slide switch", pressed: false },
                { part: 5, icon: "👋", text: "Wave at the motion sensor", pressed: false }],
      sliders: [{ part: 1, kind: "temperature", text: "temperature sensor", value: 403, shown: "25 °C" },
                { part: 0, kind: "distance", text: "distance sensor", value: 252, shown: "100 cm" },
                { part: 2, kind: "x", text: "joystick ↔", value: 512 }, { part: 2 + 65536, kind: "y", text: "joystick ↕", value: 512 }],
    };
    await patch({ virtualBoard: board, liveParts: { reset: true, set: {
      1: { glow: 0, sound: false, celsius: 25 }, 0: { glow: 0, sound: false, cm: 100 },
      4: { glow: 0, sound: false, flipped: true }, 5: { glow: 0, sound: false, motion: true },
      2: { glow: 0, sound: false, x: 1, y: 0.5, pressed: false },
    } } });
    const seen = await page.evaluate(() => {
      const svg = document.querySelector(".circuit-svg");
      const caption = (part) => svg.querySelector(`g[data-part="${part}"] .live-caption`)?.textContent;
      return {
        buttons: [...document.querySelectorAll(".hold-btn")].map((b) => b.textContent.trim()),
        sliders: [...document.querySelectorAll(".live-slider")].map((l) => l.textContent.trim()),
        thermometer: caption(1), distance: caption(0), pir: caption(5),
        slide: svg.querySelector("[data-switch]").style.transform,
        knob: svg.querySelector("[data-joystick-knob]").style.transform,
      };
    });
    assert.deepEqual(seen.buttons, ["🔀 Flip the slide switch", "👋 Wave at the motion sensor"]);
    assert.deepEqual(seen.sliders, ["🥶🔥temperature sensor · 25 °C", "📏🧱distance sensor · 100 cm"]);
    assert.equal(seen.thermometer, "🌡 25 °C");
    assert.equal(seen.distance, "📏 100 cm");
    assert.equal(seen.pir, "👋");
    // Each note sits clear of the other parts.
    const covering = await page.evaluate(() => {
      const parts = [...document.querySelectorAll(".circuit-svg g[data-part]")];
      return [...document.querySelectorAll(".circuit-svg .live-caption")].flatMap((note) => {
        const n = note.getBoundingClientRect();
        return parts
          .filter((p) => !p.contains(note))
          .filter((p) => { const r = p.getBoundingClientRect(); return r.left < n.right && r.right > n.left && r.top < n.bottom && r.bottom > n.top; })
          .map((p) => `${note.textContent} over part ${p.dataset.part}`);
      });
    });
    assert.deepEqual(covering, []);
    assert.match(seen.slide, /^translateX\(\d+(\.\d+)?px\)$/);
    assert.equal(seen.knob, "translate(6px, 0px)");
    // The wall the sensor sees stands where the slider's thumb is, and follows it.
    const wallAt = () => page.$eval(".live-slider.distance", (l) => {
      const track = l.querySelector("input").getBoundingClientRect(), wall = l.querySelector(".echo-wall").getBoundingClientRect();
      return (wall.left + wall.width / 2 - track.left - 8) / (track.width - 16);
    });
    assert.ok(Math.abs((await wallAt()) - 252 / 1023) < 0.02, String(await wallAt()));
    const before = await page.$eval(".echo-wall", (w) => w.style.left);
    await page.dispatchEvent(".hold-btn", "pointerdown", { buttons: 1 });
    await page.$eval(".live-slider.distance input", (i) => { i.value = "72"; i.dispatchEvent(new Event("input", { bubbles: true })); });
    await page.waitForFunction((was) => document.querySelector(".echo-wall").style.left !== was, before);
    assert.ok(Math.abs((await wallAt()) - 72 / 1023) < 0.02, String(await wallAt()));
    await page.waitForFunction(() => window.__calls.filter((c) => c.cmd.startsWith("ui.virtual.")).length >= 2);
    const calls = await page.evaluate(() => window.__calls.filter((c) => c.cmd.startsWith("ui.virtual.")).map((c) => [c.cmd, c.args]));
    assert.deepEqual(calls.slice(0, 2), [["ui.virtual.press", { part: 4, down: true }], ["ui.virtual.slide", { part: 0, value: 72 }]]);
    // The stick: pushed up and right, then let go, it springs back to the middle.
    const box = await page.$eval(".stick-pad", (p) => { const r = p.getBoundingClientRect(); return { x: r.left, y: r.top, w: r.width, h: r.height }; });
    await page.mouse.move(box.x + box.w * 0.8, box.y + box.h * 0.2);
    await page.mouse.down();
    await page.mouse.up();
    await page.waitForFunction(() => window.__calls.filter((c) => c.cmd === "ui.virtual.slide").length >= 5);
    const stick = await page.evaluate(() => window.__calls.filter((c) => c.cmd === "ui.virtual.slide").slice(1, 5).map((c) => [c.args.part, c.args.value]));
    assert.deepEqual(stick.map(([part]) => part), [2, 2 + 65536, 2, 2 + 65536]);
    assert.ok(stick[0][1] > 750 && stick[1][1] > 750, JSON.stringify(stick));
    assert.deepEqual(stick.slice(2).map(([, value]) => value), [512, 512]);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a tall run log takes at most 30 % of the code panel and scrolls", async () => {
    const { page, patch } = await openWorkspace();
    await patch({ tab: "code", runLog: Array.from({ length: 200 }, (_, i) => `▶ line ${i}`).join("\n") });
    const { log, panel, scrolls } = await page.evaluate(() => {
      const c = document.querySelector(".console");
      return { log: c.getBoundingClientRect().height, panel: document.querySelector(".panel.code").getBoundingClientRect().height,
               scrolls: c.scrollHeight > c.clientHeight };
    });
    assert.ok(log <= panel * 0.3 + 0.5, `${log} of ${panel}`);
    assert.ok(scrolls);
    await patch({ runLog: "" });
    assert.equal(await page.$(".console"), null);
    await page.close();
  });
});

describe("the serial monitor strip", () => {
  const openStrip = (state = "connected") => ({
    tab: "code",
    monitor: { ...models.en.monitor, open: true, state, status: `status ${state}` },
  });
  const lines = (from, count) => Array.from({ length: count }, (_, i) => `light: ${from + i}`);
  const shown = (page) =>
    page.$$eval(".monitor-log > div", (blocks) => blocks.flatMap((b) => (b.className === "note" ? [b.textContent] : b.textContent.split("\n"))));

  test("opens and closes by its label; speed, ending, Clear and a typed line reach the host", async () => {
    const { page, patch, calls, errors } = await openWorkspace();
    await patch({ tab: "code" });
    assert.equal(await page.textContent(".monitor-toggle"), "▸ 📟 Serial monitor");
    assert.equal(await page.$(".monitor-log"), null);
    await page.click(".monitor-toggle");
    assert.deepEqual((await calls("ui.monitor.open")).map((c) => c.args), [{ open: true }]);

    await patch(openStrip("noPort"));
    assert.equal(await page.textContent(".monitor-status"), "status noPort");
    assert.ok(await page.$eval(".monitor-send input", (i) => i.disabled), "nothing to send to without a port");
    await patch(openStrip("connected"));
    assert.equal(await page.$eval(".monitor-baud", (s) => s.value), "9600");
    assert.equal(await page.$$eval(".monitor-baud option", (o) => o.length), 9);
    await page.selectOption(".monitor-baud", "115200");
    await page.selectOption(".monitor-ending", "crlf");
    await page.fill(".monitor-send input", "on");
    await page.press(".monitor-send input", "Enter");
    await page.click(".monitor-clear");
    await page.click(".monitor-toggle");
    await page.waitForFunction(() => window.__calls.filter((c) => c.cmd.startsWith("ui.monitor.")).length === 6);
    const sent = (await calls()).filter((c) => c.cmd.startsWith("ui.monitor.")).map((c) => [c.cmd, c.args]);
    assert.deepEqual(sent, [
      ["ui.monitor.open", { open: true }],
      ["ui.monitor.baud", { baud: 115200 }],
      ["ui.monitor.ending", { ending: "crlf" }],
      ["ui.monitor.send", { text: "on" }],
      ["ui.monitor.clear", {}],
      ["ui.monitor.open", { open: false }],
    ]);
    assert.equal(await page.$eval(".monitor-send input", (i) => i.value), "", "a sent line leaves the field");
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("lines append, the newest 5,000 stay, the end is followed unless the child scrolled up", async () => {
    const { page, patch: patchNow } = await openWorkspace();
    // Lines wait for the next frame, as a streamed reply does.
    const patch = async (p) => {
      await patchNow(p);
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    };
    await patch(openStrip());
    await patch({ monitorLines: { reset: false, add: lines(0, 40) } });
    await patch({ monitorLines: { reset: false, add: [{ note: "board disconnected" }] } });
    const rows = await shown(page);
    assert.equal(rows.length, 41);
    assert.equal(rows[0], "light: 0");
    assert.equal(rows[40], "— board disconnected —");
    assert.equal(await page.$eval(".monitor-log > div:last-child", (d) => d.className), "note");
    assert.ok((await page.$$(".monitor-log > div")).length <= 3, "a batch of lines is one block");
    const atEnd = () => page.$eval(".monitor-log", (m) => Math.abs(m.scrollHeight - m.clientHeight - m.scrollTop) < 2);
    assert.ok(await atEnd());

    // Past the bound: the oldest go, in pieces or in one go.
    for (let i = 0; i < 6; ++i) await patch({ monitorLines: { reset: false, add: lines(1000 * (i + 1), 1000) } });
    let kept = await shown(page);
    assert.equal(kept.length, 5000);
    assert.equal(kept[0], "light: 2000");
    assert.equal(kept[4999], "light: 6999");
    assert.ok(await atEnd());

    // Scrolled up to read: the line being read stays in view as new ones come and old ones go.
    const topLine = () => page.$eval(".monitor-log", (m) => {
      const box = m.getBoundingClientRect();
      // The line at the top of the view: the caret position under a point inside the log.
      const range = document.caretRangeFromPoint(box.left + 20, box.top + 10);
      const text = range.startContainer.textContent;
      const from = text.lastIndexOf("\n", range.startOffset - 1) + 1;
      const to = text.indexOf("\n", range.startOffset);
      return text.slice(from, to < 0 ? undefined : to);
    });
    await page.$eval(".monitor-log", (m) => (m.scrollTop = m.scrollHeight / 2));
    const reading = await topLine();
    await patch({ monitorLines: { reset: false, add: lines(9000, 10) } });
    assert.equal(await topLine(), reading);
    assert.ok(!(await atEnd()));
    kept = await shown(page);
    assert.equal(kept[4999], "light: 9009");

    // Cleared, and the strip closed and opened again: it shows what the host holds.
    await patch({ monitorLines: { reset: true, add: ["fresh"] } });
    assert.deepEqual(await shown(page), ["fresh"]);
    await patch({ monitor: { ...models.en.monitor, open: false } });
    await patch({ monitorLines: { reset: false, add: ["while shut"] } });
    await patch(openStrip());
    assert.deepEqual(await shown(page), ["fresh", "while shut"]);
    await page.close();
  });
});

describe("the plotter and the pin timeline", () => {
  // Two series over ten seconds: a knob turning up, a light holding still.
  const knobAndLight = () => {
    const add = [];
    for (let i = 0; i <= 100; i++) add.push([0, i * 100, i * 10], [1, i * 100, 500]);
    return { reset: true, labels: ["knob", "light level"], add, pins: { reset: true, now: 0, rows: [], add: [] } };
  };
  const frames = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  // How many pixels of the canvas carry a series' colour, once that is between `least` and `most`:
  // a canvas paints a few frames after its patch, later on a busy machine.
  const inked = async (page, selector, colour, least = 0, most = Infinity) => {
    const count = () => page.$eval(selector, (c, colour) => {
      const [r, g, b] = [1, 3, 5].map((i) => parseInt(colour.slice(i, i + 2), 16));
      const data = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
      let n = 0;
      for (let i = 0; i < data.length; i += 4)
        if (Math.abs(data[i] - r) < 40 && Math.abs(data[i + 1] - g) < 40 && Math.abs(data[i + 2] - b) < 40 && data[i + 3] > 60) n++;
      return n;
    }, colour);
    let n = await count();
    for (let tries = 0; tries < 100 && (n < least || n > most); tries++) {
      await frames(page);
      n = await count();
    }
    return n;
  };

  test("draws the series, hides one from its legend, shows values under the pointer, pauses, zooms and exports", async () => {
    const { page, patch, calls, errors } = await openWorkspace();
    await patch({ tab: "code", monitor: { ...models.en.monitor, open: true, state: "connected", status: "on" } });
    await page.click(".strip-tab >> text=📈 Plotter");
    assert.match(await page.textContent(".plot-empty"), /Serial\.println/);
    assert.ok(await page.$eval(".plot-export", (b) => b.disabled), "nothing to export yet");
    assert.equal(await page.$(".monitor-send"), null, "the line to send belongs to the lines' tab");

    await patch({ plot: knobAndLight() });
    await frames(page);
    assert.deepEqual(await page.$$eval(".plot-key", (k) => k.map((b) => b.textContent)), ["knob", "light level"]);
    const red = "#ff6b6b";
    const blue = "#4dabf7";
    assert.ok((await inked(page, ".plot-canvas", red, 51)) > 50, "the knob's line is drawn");
    assert.ok((await inked(page, ".plot-canvas", blue, 51)) > 50, "the light's line is drawn");
    await page.click(".plot-key >> text=light level");
    await frames(page);
    assert.equal(await page.$eval(".plot-key:nth-child(2)", (b) => b.getAttribute("aria-pressed")), "false");
    assert.equal(await inked(page, ".plot-canvas", blue, 0, 0), 0, "a hidden series is not drawn");

    // The pointer over the middle of the last 30 s shows the values at that moment.
    const box = await page.$eval(".plot-canvas", (c) => { const r = c.getBoundingClientRect(); return { x: r.x, y: r.y, w: r.width, h: r.height }; });
    const right = box.x + box.w - 8;
    await page.mouse.move(right - 1, box.y + box.h / 2);
    assert.equal(await page.textContent(".plot-key:nth-child(1) .plot-value"), " 1000");
    const timeAtRight = await page.textContent(".plot-time");

    // Paused: new points arrive but the view stays; live again, it follows them.
    await page.click(".plot-pause");
    assert.equal(await page.textContent(".plot-pause"), "▶ Go on");
    const more = [];
    for (let i = 101; i <= 150; i++) more.push([0, i * 100, 1000 - i]);
    await patch({ plot: { reset: false, labels: ["knob", "light level"], add: more, pins: { reset: false, now: 0, rows: [], add: [] } } });
    await page.mouse.move(right - 1, box.y + box.h / 2);
    assert.equal(await page.textContent(".plot-time"), timeAtRight);
    await page.click(".plot-pause");
    await page.mouse.move(right - 1, box.y + box.h / 2);
    assert.notEqual(await page.textContent(".plot-time"), timeAtRight);
    assert.equal(await page.textContent(".plot-key:nth-child(1) .plot-value"), " 850");

    // Dragging across a stretch zooms to it; the whole view comes back on its button.
    const seconds = async (x) => {
      await page.mouse.move(x, box.y + box.h / 2);
      return parseFloat(await page.textContent(".plot-time"));
    };
    const left = box.x + 60;
    const wide = (await seconds(right - 1)) - (await seconds(left));
    await page.mouse.move(box.x + box.w / 2, box.y + 20);
    await page.mouse.down();
    await page.mouse.move(box.x + box.w / 2 + 80, box.y + 20);
    await page.mouse.up();
    const narrow = (await seconds(right - 1)) - (await seconds(left));
    assert.ok(narrow < wide / 3, `zoomed: ${narrow} s across against ${wide} s`);
    await page.click(".plot-reset");
    assert.ok(Math.abs((await seconds(right - 1)) - (await seconds(left)) - wide) < 0.5);

    // A fixed scale of the child's own.
    await page.click(".plot-auto input");
    assert.equal(await page.$eval(".plot-min", (i) => i.value), "0");
    assert.equal(await page.$eval(".plot-max", (i) => i.value), "1023");

    await page.click(".plot-export");
    await page.waitForFunction(() => window.__calls.some((c) => c.cmd === "ui.plot.export"));
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("the pin timeline: a row per pin with its parts, high and PWM drawn, offered once the virtual board has run", async () => {
    const { page, patch, errors } = await openWorkspace();
    await patch({ tab: "code", virtualBoard: null, monitor: { ...models.en.monitor, open: true, state: "connected", status: "on" } });
    assert.deepEqual(await page.$$eval(".strip-tab", (t) => t.map((b) => b.textContent)), ["📜 Lines", "📈 Plotter"]);
    const add = [];
    for (let i = 0; i < 10; i++) add.push([0, i * 1000, i % 2], [1, i * 1000, 0.5]);
    await patch({
      plot: {
        reset: true, labels: [], add: [],
        pins: { reset: true, now: 10_000, rows: [{ name: "13", parts: "red LED" }, { name: "9", parts: "" }], add },
      },
    });
    await page.click(".strip-tab >> text=⏱ Pins");
    await frames(page);
    assert.deepEqual(await page.$$eval(".pin-names li", (l) => l.map((x) => x.textContent)), ["13 · red LED", "9"]);
    assert.ok((await inked(page, ".pin-canvas", "#ff6b6b", 101)) > 100, "pin 13's high stretches are filled");
    assert.ok((await inked(page, ".pin-canvas", "#4dabf7", 21)) > 20, "pin 9's duty is a line across its row");
    assert.equal(await page.$eval(".pin-timeline .plot-window", (s) => s.value), "10000", "the last 10 s at first");
    assert.deepEqual(errors, []);
    await page.close();
  });
});

describe("sign-in and parent setup", () => {
  // A page whose host answers `ui.attach` with the gate's screen `gate` (and, for the workspace,
  // the workspace's view model).
  const openGate = (gate, vm = null) => openWorkspace(vm ? { ...vm, gate } : { gate, messages: [] });
  const typeInto = async (page, selector, text) => {
    await page.fill(selector, "");
    await page.type(selector, text);
  };

  test("the sign-in card: tabs, fields, and what the host hears", async () => {
    const gate = models.gate.en.signin;
    const { page, errors, calls, patch } = await openGate(gate);
    assert.deepEqual((await calls("ui.ready"))[0].args, { host: "reached", screen: "signin", messages: 0 });
    assert.equal(await page.textContent(".auth-screen .auth-card .auth-logo"), "🤖");
    assert.equal(await page.textContent(".auth-title"), "Wirelet");
    assert.equal(await page.textContent(".auth-tabs button.on"), "I'm a kid");
    assert.deepEqual(await page.$$eval(".auth-form label", (ls) => ls.map((l) => l.textContent)), ["Family code", "Your name", "PIN"]);
    assert.equal(await page.getAttribute("#kid-code", "autocapitalize"), "characters");
    assert.equal(await page.getAttribute("#kid-pin", "type"), "password");
    assert.equal(await page.getAttribute("#kid-pin", "inputmode"), "numeric");
    assert.equal(await page.getAttribute("#kid-pin", "placeholder"), "••••••");
    assert.equal(await page.$(".auth-err"), null);

    await typeInto(page, "#kid-code", "ab");
    assert.deepEqual((await calls("auth.input")).at(-1).args, { form: "kid", field: "code", text: "ab" });
    // A disabled button sends nothing, not even on Enter.
    assert.equal(await page.isDisabled(".auth-primary"), true);
    await page.press("#kid-code", "Enter");
    await page.click(".auth-tabs button:nth-child(2)");
    assert.deepEqual((await calls("auth.tab")).at(-1).args, { tab: "parent" });
    assert.equal((await calls("auth.submit")).length, 0);

    // The host enables it and reports a failure.
    const ready = { ...gate.form, disabled: false, message: "Hmm, that didn't work. Check the code, name and PIN." };
    await patch({ gate: { ...gate, form: ready } });
    assert.equal(await page.textContent(".auth-err"), "Hmm, that didn't work. Check the code, name and PIN.");
    await page.press("#kid-pin", "Enter");
    await page.click(".auth-primary");
    assert.deepEqual((await calls("auth.submit")).map((c) => c.args), [{ form: "kid" }, { form: "kid" }]);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("parent setup: the family code, the kids oldest first, the add form and sign-out", async () => {
    const { page, calls } = await openGate(models.gate.en.setup);
    assert.equal(await page.textContent(".auth-card.auth-wide .auth-head .auth-title"), "Parent setup");
    assert.equal(await page.textContent(".auth-sub"), "mum@example.com");
    assert.equal(await page.textContent(".fam-code strong"), "K7PQ2M");
    assert.equal(await page.textContent(".fam-code"), "Family codeK7PQ2Mkids log in with this");
    assert.deepEqual(await page.$$eval(".kid-list .kid-row", (rows) => rows.map((r) => r.textContent)), ["🧒Ada", "🧒Bo"]);
    assert.equal(await page.textContent(".auth-form.fam-add .auth-subhead"), "Add a kid");
    const look = await page.evaluate(() => {
      const code = getComputedStyle(document.querySelector(".fam-code strong"));
      const frame = getComputedStyle(document.querySelector(".fam-code"));
      const card = getComputedStyle(document.querySelector(".auth-card"));
      return [code.fontSize, code.letterSpacing, code.color, frame.borderTopStyle, frame.borderTopColor, card.maxWidth, card.borderTopLeftRadius];
    });
    assert.deepEqual(look, ["30px", "5px", "rgb(125, 211, 252)", "dashed", "rgb(56, 189, 248)", "460px", "18px"]);
    await typeInto(page, "#add-pin", "12345");
    assert.deepEqual((await calls("auth.input")).at(-1).args, { form: "add", field: "pin", text: "12345" });
    await page.click(".auth-head .auth-link");
    assert.equal((await calls("auth.signOut")).length, 1);
    await page.close();

    const empty = await openGate(models.gate.en.setupNoKids);
    assert.equal(await empty.page.textContent(".kid-list .auth-note"), "No kids yet — add one below.");
    await empty.page.close();
  });

  test("Chinese screens: every text Chinese, the heading Wirelet", async () => {
    for (const [screen, texts] of [
      ["loading", ["加载中…"]],
      ["signin", ["Wirelet", "我是小朋友", "家长", "家庭码", "你的名字", "开始 ▶"]],
      ["create", ["家长设置", "退出", "先建一个家庭，下一步添加小朋友。", "家庭名称", "创建家庭"]],
      ["setup", ["家庭码", "小朋友用它登录", "添加小朋友", "PIN（6–8 位数字）", "添加"]],
    ]) {
      const { page } = await openGate(models.gate.zh[screen]);
      const shown = await page.textContent(".auth-screen");
      for (const text of texts) assert.ok(shown.includes(text), `${screen}: ${text}`);
      assert.equal(await page.getAttribute(".auth-screen", "lang"), "zh-CN");
      await page.close();
    }
  });

  test("leaving the workspace drops it; the next one starts from its own code", async () => {
    const { page, patch } = await openGate({ screen: "workspace" }, models.en);
    await patch({ tab: "code" });
    await page.waitForSelector(".cm-content");
    await page.click(".cm-content");
    await page.keyboard.type("// typed by the first child\n");
    await patch({ gate: models.gate.en.signin });
    await page.waitForSelector(".auth-screen");
    assert.equal(await page.$(".chat"), null);
    // A new child's workspace, whose code has the same revision as the first one's.
    await patch({ gate: { screen: "workspace" } });
    assert.equal(await page.$(".chat"), null);  // nothing to draw until its view model arrives
    await patch({ ...fullPatch(models.en), tab: "code" });
    await page.waitForSelector(".cm-content");
    const code = await page.textContent(".cm-content");
    assert.ok(!code.includes("typed by the first child"));
    assert.equal(await page.textContent(".msg"), models.en.messages[0].text);
    await page.close();
  });
});

test("the sign-in card is ready for typing: the first field has the focus", async () => {
  const { page, patch } = await openWorkspace({ gate: models.gate.en.signin, messages: [] });
  await page.waitForFunction(() => document.activeElement?.id === "kid-code");
  const parent = { ...models.gate.en.signin, tabs: models.gate.en.signin.tabs.map((t) => ({ ...t, on: t.value === "parent" })) };
  await patch({ gate: { ...parent, form: { ...parent.form, id: "parent", fields: [{ ...parent.form.fields[0], key: "email" }] } } });
  await page.waitForFunction(() => document.activeElement?.id === "parent-email");
  await page.close();
});
