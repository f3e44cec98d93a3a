// The sketch editor itself: CodeMirror with C++ highlighting in the dark theme, no completion
// list. Bundled on its own (editor.js) and loaded when the code tab first opens, so a window that
// starts on the circuit neither downloads nor compiles it.
import { closeBrackets, closeBracketsKeymap } from "@codemirror/autocomplete";
import { defaultKeymap, history, historyKeymap } from "@codemirror/commands";
import { cpp } from "@codemirror/lang-cpp";
import { bracketMatching, foldGutter, foldKeymap, indentOnInput } from "@codemirror/language";
import { highlightSelectionMatches, searchKeymap } from "@codemirror/search";
import { EditorState, Prec, StateEffect, StateField } from "@codemirror/state";
import { oneDark } from "@codemirror/theme-one-dark";
import {
  crosshairCursor,
  Decoration,
  type DecorationSet,
  drawSelection,
  dropCursor,
  EditorView,
  highlightActiveLine,
  highlightActiveLineGutter,
  highlightSpecialChars,
  keymap,
  lineNumbers,
  rectangularSelection,
} from "@codemirror/view";

function extensions(onChange: (text: string) => void) {
  return [
    lineNumbers(),
    highlightActiveLineGutter(),
    highlightSpecialChars(),
    history(),
    foldGutter(),
    drawSelection(),
    dropCursor(),
    EditorState.allowMultipleSelections.of(true),
    indentOnInput(),
    bracketMatching(),
    closeBrackets(),
    rectangularSelection(),
    crosshairCursor(),
    highlightActiveLine(),
    highlightSelectionMatches(),
    keymap.of([...closeBracketsKeymap, ...defaultKeymap, ...searchKeymap, ...historyKeymap, ...foldKeymap]),
    cpp(),
    // A brace typed is not closed for the child: typed key by key, "{", Enter, code and "}" would
    // leave the one closed for them behind as a stray "}". Brackets and quotes on one line still
    // close.
    Prec.highest(EditorState.languageData.of(() => [{ closeBrackets: { brackets: ["(", "[", "'", '"'] } }])),
    errorLines,
    oneDark,
    EditorView.theme({
      "&": { height: "100%" },
      ".cm-scroller": { overflow: "auto" },
      ".cm-error-line": { backgroundColor: "#7f1d1d66", boxShadow: "inset 3px 0 #f87171" },
    }),
    EditorView.updateListener.of((update) => {
      if (update.docChanged) onChange(update.state.doc.toString());
    }),
  ];
}

/** The lines a failed compile named, marked until the next run; the marks move with the text. */
const setErrorLines = StateEffect.define<number[]>();
const errorLineMark = Decoration.line({ class: "cm-error-line" });
const errorLines = StateField.define<DecorationSet>({
  create: () => Decoration.none,
  update(marks, tr) {
    marks = marks.map(tr.changes);
    for (const effect of tr.effects)
      if (effect.is(setErrorLines)) {
        const doc = tr.state.doc;
        marks = Decoration.set(
          effect.value.filter((n) => n >= 1 && n <= doc.lines).map((n) => errorLineMark.range(doc.line(n).from)),
        );
      }
    return marks;
  },
  provide: (field) => EditorView.decorations.from(field),
});

/** Marks `lines` (1-based) as the ones a compile error names; none clears the marks. */
export function markErrorLines(editor: EditorView, lines: number[]) {
  editor.dispatch({ effects: setErrorLines.of(lines) });
}

/** An editor in `parent` holding `doc`; `onChange` hears every edit of the document. */
export function createEditor(parent: HTMLElement, doc: string, onChange: (text: string) => void): EditorView {
  return new EditorView({ parent, state: EditorState.create({ doc, extensions: extensions(onChange) }) });
}

/** Replaces the whole document, as one change. */
export function replaceText(editor: EditorView, text: string) {
  if (editor.state.doc.toString() !== text) editor.dispatch({ changes: { from: 0, to: editor.state.doc.length, insert: text } });
}

export type EditorApi = { createEditor: typeof createEditor; replaceText: typeof replaceText; markErrorLines: typeof markErrorLines };
(window as unknown as { wireletEditor: EditorApi }).wireletEditor = { createEditor, replaceText, markErrorLines };
