// The sketch editor's place in the code panel. CodeMirror comes from editor.js, loaded the first
// time an editor is mounted; until then the panel shows the empty editor area.
import { useEffect, useLayoutEffect, useRef } from "preact/hooks";
import type { EditorView } from "@codemirror/view";
import type { EditorApi } from "./codemirror";

let loading: Promise<EditorApi> | null = null;

function loadEditor(): Promise<EditorApi> {
  const ready = (window as unknown as { wireletEditor?: EditorApi }).wireletEditor;
  if (ready) return Promise.resolve(ready);
  loading ??= new Promise((resolve, reject) => {
    const script = document.createElement("script");
    script.src = "editor.js";
    script.onload = () => resolve((window as unknown as { wireletEditor: EditorApi }).wireletEditor);
    script.onerror = () => {
      loading = null;
      reject(new Error("the editor did not load"));
    };
    document.head.append(script);
  });
  return loading;
}

type Props = {
  /** The text to show: taken at creation, and again whenever `revision` changes. */
  value: string;
  revision: number;
  /** The lines (1-based) a failed compile named. */
  errorLines: number[];
  onChange: (text: string) => void;
};

/** A fresh editor each time it is mounted; outside text replaces the document only on a new revision. */
export function CodeEditor({ value, revision, errorLines, onChange }: Props) {
  const host = useRef<HTMLDivElement>(null);
  const view = useRef<EditorView | null>(null);
  const api = useRef<EditorApi | null>(null);
  const report = useRef(onChange);
  report.current = onChange;
  // The text to start from once the editor has loaded: the newest one given.
  const latest = useRef(value);
  latest.current = value;
  const marks = useRef(errorLines);
  marks.current = errorLines;

  useEffect(() => {
    let gone = false;
    loadEditor().then(
      (loaded) => {
        if (gone || !host.current) return;
        api.current = loaded;
        const editor = loaded.createEditor(host.current, latest.current, (text) => report.current(text));
        view.current = editor;
        if (marks.current.length > 0) loaded.markErrorLines(editor, marks.current);
        (host.current as HTMLElement & { cmView?: EditorView }).cmView = editor;
      },
      (reason: Error) => console.warn(reason.message),
    );
    return () => {
      gone = true;
      view.current?.destroy();
      view.current = null;
    };
  }, []);

  useLayoutEffect(() => {
    if (view.current && api.current) api.current.replaceText(view.current, value);
  }, [revision]);

  // The lines a failed compile named: marked once the editor is there, and when they change.
  useEffect(() => {
    if (view.current && api.current) api.current.markErrorLines(view.current, errorLines);
  }, [errorLines.join(",")]);

  return <div class="cm-host" ref={host} />;
}
