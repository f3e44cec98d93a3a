// Bundles the page into dist/: the page's script, the editor's, one stylesheet, index.html.
import { build } from "esbuild";
import { copyFile, mkdir } from "node:fs/promises";

await mkdir("dist", { recursive: true });
const common = {
  bundle: true,
  format: "iife",
  minify: true,
  target: ["es2022"],
  jsx: "automatic",
  jsxImportSource: "preact",
  legalComments: "none",
  logLevel: "warning",
};
// The page, and the code editor apart: it loads when the code tab first opens.
await build({ ...common, entryPoints: ["src/main.tsx"], outfile: "dist/app.js" });
await build({ ...common, entryPoints: ["src/codemirror.ts"], outfile: "dist/editor.js" });
await copyFile("index.html", "dist/index.html");
await copyFile("styles.css", "dist/styles.css");
