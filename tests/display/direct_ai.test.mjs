// The real window without a relay: the app calls the AI a parent chose itself. A local
// OpenAI-compatible model server on 127.0.0.1 stands in for the "Local model (this computer)"
// provider, reached through the loopback override WIRELET_PROVIDER_BASE_URL_LOCAL.
//
//   WIRELET_BIN        the wirelet executable
//   FAKE_ARDUINO_CLI   the scenario-driven arduino-cli stand-in
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { idle, openSession, sleep } from "../support/wirelet_session.mjs";

const bin = process.env.WIRELET_BIN;
const sketch = "void setup() {\n  pinMode(13, OUTPUT);\n}\n\nvoid loop() {\n  digitalWrite(13, HIGH);\n}\n";
const seen = [];
let model;
let s;

// One Chat Completions chunk as the SSE line a server sends.
const chunk = (delta, finish = null) =>
  `data: ${JSON.stringify({ id: "chatcmpl-1", object: "chat.completion.chunk", created: 1, model: "llama3.2",
                             choices: [{ index: 0, delta, finish_reason: finish }] })}\n\n`;

before(async () => {
  assert.ok(bin && process.env.FAKE_ARDUINO_CLI, "WIRELET_BIN and FAKE_ARDUINO_CLI name the programs under test");
  model = createServer((req, res) => {
    let body = "";
    req.on("data", (c) => (body += c));
    req.on("end", async () => {
      const request = JSON.parse(body);
      seen.push({ path: req.url, authorization: req.headers.authorization, body: request });
      res.writeHead(200, { "content-type": "text/event-stream" });
      const pieces = request.tools
        ? [chunk({ role: "assistant", content: "" }), ": keep-alive\n\n", chunk({ content: "Here is " }),
           chunk({ content: "your **blink** code!" }),
           chunk({ tool_calls: [{ index: 0, id: "call_1", type: "function", function: { name: "setCode", arguments: "" } }] }),
           chunk({ tool_calls: [{ index: 0, function: { arguments: JSON.stringify({ source: sketch }).slice(0, 20) } }] }),
           chunk({ tool_calls: [{ index: 0, function: { arguments: JSON.stringify({ source: sketch }).slice(20) } }] }),
           chunk({}, "tool_calls"), "data: [DONE]\n\n"]
        : [chunk({ content: "Hello little maker, " }), chunk({ content: "let's build!" }), chunk({}, "stop"), "data: [DONE]\n\n"];
      for (const piece of pieces) {
        res.write(piece);
        await sleep(30);
      }
      res.end();
    });
  });
  await new Promise((resolve) => model.listen(0, "127.0.0.1", resolve));
  s = await openSession({
    bin,
    fakeCli: process.env.FAKE_ARDUINO_CLI,
    env: { WIRELET_RELAY_URL: "", WIRELET_PROVIDER_BASE_URL_LOCAL: `http://127.0.0.1:${model.address().port}/v1` },
  });
});

after(async () => {
  await s?.close();
  model?.closeAllConnections();
  model?.close();
});

test("without a relay: nothing chosen says so; the local model, tested and saved, answers and writes the code", async () => {
  // Nothing is chosen yet: the chat asks for a grown-up and nothing leaves the computer.
  await s.waitFor(idle);
  await s.type(".chat-input input", "hi\uE007");
  await s.waitFor("[...document.querySelectorAll('.msg.ai')].some((m) => m.textContent.includes('A parent needs to choose an AI in ⚙ once'))");
  assert.equal(seen.length, 0);

  // A parent opens ⚙, picks the local model (no key needed) and tests it.
  await s.click(".icon-btn[title='AI settings']");
  await s.waitFor("document.querySelector('.modal select') !== null");
  await s.exec("const p = document.querySelector('.modal select'); p.value = 'local'; p.dispatchEvent(new Event('change', { bubbles: true }));");
  await s.waitFor("document.querySelector('.settings-model').value === 'llama3.2'");
  assert.equal(await s.exec("return document.querySelector('.settings-key').placeholder"), "not needed");
  assert.match(await s.text(".modal-hint"), /needs no key/);
  // A script click: the driver's own click waits on a button that disables itself at once.
  await s.exec("document.querySelector('.settings-test-btn').click()");
  await s.waitFor("document.querySelector('.settings-test-out.ok')?.textContent === '✅ It works: Hello little maker, let\\'s build!'");
  assert.equal(seen.at(-1).body.messages.at(-1).content, "Say hello in five words.");
  assert.equal(seen.at(-1).body.tools, undefined);
  await s.click(".modal-btns .btn-primary");
  await s.waitFor("document.querySelector('.modal') === null");
  await s.waitFor("[...document.querySelectorAll('.msg')].some((m) => m.textContent === '✅ Saved — now using your own AI.')");

  // The child asks again: the answer streams in, and its tool call puts the sketch in the editor.
  await s.waitFor(idle);
  await s.type(".chat-input input", "make it blink\uE007");
  const streamed = await s.waitFor("[...document.querySelectorAll('.msg.ai .md')].map((m) => m.innerHTML).find((h) => h.includes('code!'))");
  assert.match(streamed, /Here is your <strong>blink<\/strong> code!/);
  await s.waitFor("document.querySelector('.cm-content') !== null");
  await s.waitFor(`document.querySelector('.cm-host').cmView.state.doc.toString() === ${JSON.stringify(sketch)}`);
  const turn = seen.at(-1);
  assert.equal(turn.path, "/v1/chat/completions");
  assert.equal(turn.authorization, undefined);
  assert.equal(turn.body.model, "llama3.2");
  assert.equal(turn.body.stream, true);
  assert.equal(turn.body.tools.length, 10);
  assert.equal(turn.body.messages[0].role, "system");
  assert.equal(turn.body.messages.at(-1).content, "make it blink");
});
