// Sign-in to the first drawn workspace, in the real window against the local account backend on
// 127.0.0.1: each run starts the app afresh, a kid types family code, name and PIN, and the time
// from the click to the page reporting the drawn workspace is taken with the page's clock.
//   node bench/sign_in.mjs BUILD_DIR RUNS    (under xvfb-run)
import { spawn } from "node:child_process";
import { once } from "node:events";
import { createInterface } from "node:readline";
import { join } from "node:path";
import { openSession } from "../tests/support/wirelet_session.mjs";

const build = process.argv[2] ?? "build";
const runs = Number(process.argv[3] ?? 5);
const backend = spawn(join(build, "tests/local_backend"), ["--seed", "BREN23,Ada,246813"], {
  stdio: ["pipe", "pipe", "inherit"],
});
const [line] = await once(createInterface({ input: backend.stdout }), "line");
const { url, anonKey } = JSON.parse(line);
const times = [];
try {
  for (let i = 0; i < runs; i++) {
    const s = await openSession({
      bin: join(build, "wirelet"),
      fakeCli: join(build, "tests/fake_arduino_cli"),
      env: { WIRELET_BACKEND_URL: url, WIRELET_BACKEND_ANON_KEY: anonKey },
      ready: "document.body.dataset.drawn === 'signin'",
    });
    try {
      await s.type("#kid-code", "bren23");
      await s.type("#kid-name", "Ada");
      await s.type("#kid-pin", "246813");
      await s.waitFor("!document.querySelector('.auth-primary').disabled");
      times.push(await s.timeUntilDrawn(".auth-primary", "workspace"));
    } finally {
      await s.close();
    }
  }
} finally {
  backend.stdin.end();
}
times.sort((a, b) => a - b);
console.log(
  `sign-in to first drawn workspace (loopback backend, ${runs} fresh starts): median ` +
    `${times[Math.floor(times.length / 2)].toFixed(0)} ms (${times[0].toFixed(0)}–${times.at(-1).toFixed(0)})`,
);
