// The settings and load dialogs: a card over a darkened backdrop, closed by its buttons, Escape or
// a click on the backdrop only. While open it holds the keyboard: it takes the focus, Tab goes
// round inside it, and the focus goes back where it was when it closes.
import type { ComponentChildren } from "preact";
import { useEffect, useLayoutEffect, useRef } from "preact/hooks";
import { send, useHostValue } from "./intents";
import type { ViewModel } from "./view_model";

const focusable = "button:not(:disabled), input:not(:disabled), select:not(:disabled), [tabindex='0']";

function Modal({ wide, onCancel, children }: { wide?: boolean; onCancel: () => void; children: ComponentChildren }) {
  // A press that starts inside the card and ends on the backdrop (selecting text) is not a click on it.
  const pressedOnBackdrop = useRef(false);
  const card = useRef<HTMLDivElement>(null);
  const cancelRef = useRef(onCancel);
  cancelRef.current = onCancel;
  useLayoutEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    const first = card.current?.querySelector<HTMLElement>("[data-autofocus]") ?? card.current?.querySelector<HTMLElement>(focusable);
    first?.focus();
    return () => before?.focus?.();
  }, []);
  // A button that disappears under the pointer (a deleted course's) takes the focus with it; the
  // dialog still closes on Escape then.
  useEffect(() => {
    const lost = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented || card.current?.contains(document.activeElement)) return;
      e.preventDefault();
      cancelRef.current();
    };
    document.addEventListener("keydown", lost);
    return () => document.removeEventListener("keydown", lost);
  }, []);
  const keys = (e: KeyboardEvent) => {
    if (e.key === "Escape") {
      e.preventDefault();
      onCancel();
      return;
    }
    if (e.key !== "Tab" || !card.current) return;
    const all = Array.from(card.current.querySelectorAll<HTMLElement>(focusable));
    if (all.length === 0) return;
    const at = all.indexOf(document.activeElement as HTMLElement);
    const next = e.shiftKey ? (at <= 0 ? all.length - 1 : at - 1) : at === all.length - 1 ? 0 : at + 1;
    e.preventDefault();
    all[next].focus();
  };
  return (
    <div
      class="modal-backdrop"
      onMouseDown={(e) => (pressedOnBackdrop.current = e.target === e.currentTarget)}
      onClick={(e) => {
        if (e.target === e.currentTarget && pressedOnBackdrop.current) onCancel();
      }}
    >
      <div
        class={wide ? "modal load-modal" : "modal"}
        ref={card}
        role="dialog"
        aria-modal="true"
        onClick={(e) => e.stopPropagation()}
        onKeyDown={keys}
      >
        {children}
      </div>
    </div>
  );
}

export function SettingsDialog({ vm }: { vm: ViewModel }) {
  const t = vm.texts;
  const s = vm.settings!;
  const [model, setModel] = useHostValue(s.model, "ui.settings.model");
  const [key, setKey] = useHostValue(s.key, "ui.settings.key");
  const cancel = () => send("ui.settings.cancel");
  return (
    <Modal onCancel={cancel}>
      <h3>{t.setKey}</h3>
      <label>{t.setProvider}</label>
      <select
        value={s.provider}
        onChange={(e) => send("ui.settings.provider", { id: (e.currentTarget as HTMLSelectElement).value })}
      >
        {s.providers.map((p) => (
          <option key={p.id} value={p.id}>
            {p.label}
          </option>
        ))}
      </select>
      <label>{t.setModel}</label>
      <input class="settings-model" value={model} onInput={(e) => setModel((e.currentTarget as HTMLInputElement).value)} />
      <label>{t.setApiKey}</label>
      <input
        class="settings-key"
        type="password"
        autocomplete="off"
        placeholder={s.keyPlaceholder}
        value={key}
        onInput={(e) => setKey((e.currentTarget as HTMLInputElement).value)}
      />
      <div class="settings-test">
        <button
          class="btn-ghost settings-test-btn"
          disabled={s.test === "running"}
          onClick={() => send("ui.settings.test")}
        >
          {s.test === "running" ? t.setTesting : t.setTest}
        </button>
        {s.testText !== "" && <p class={`settings-test-out ${s.test}`}>{s.testText}</p>}
      </div>
      <p class="modal-hint">{s.hint}</p>
      {s.keyringNote !== null && <p class="modal-hint keyring-note">{s.keyringNote}</p>}
      {s.canUpdate && (
        <>
          <label>{t.updateSection}</label>
          <button class="btn-ghost update-check" onClick={() => send("ui.settings.checkUpdate")}>
            {`🔄 ${t.checkUpdate}`}
          </button>
        </>
      )}
      {s.updateNote !== null && (
        <>
          <label>{t.updateSection}</label>
          <p class="modal-hint update-note">{s.updateNote}</p>
        </>
      )}
      <label>{t.progressSection}</label>
      {s.progress.length === 0 ? (
        <p class="modal-hint">{t.progressNone}</p>
      ) : (
        <ul class="progress-list">
          {s.progress.map((row) => (
            <li key={row.title + row.at}>
              ✓ {row.title} <span class="progress-when">{row.at} · {row.board}</span>
            </li>
          ))}
        </ul>
      )}
      <button class="btn-ghost progress-export" disabled={s.progress.length === 0} onClick={() => send("ui.progress.export")}>
        {`📄 ${t.progressExport}`}
      </button>
      {s.error !== "" && <p class="settings-error">{s.error}</p>}
      <div class="modal-btns">
        <button class="btn-ghost" onClick={cancel}>
          {t.setCancel}
        </button>
        <button class="btn-primary" onClick={() => send("ui.settings.save")}>
          {t.setSave}
        </button>
      </div>
    </Modal>
  );
}

export function LoadDialog({ vm }: { vm: ViewModel }) {
  const t = vm.texts;
  const load = vm.load!;
  const asking = load.courses.some((course) => course.deleteAsk);
  // Escape first answers a pending question ("keep it"), then closes the dialog.
  const close = () => (asking ? send("ui.load.deleteAnswer", { yes: false }) : send("ui.load.close"));
  return (
    <Modal wide onCancel={close}>
      <h3>{t.loadTitle}</h3>
      <div class="load-section">{t.loadBuiltins}</div>
      <div class="load-list">
        {load.lessons.map((lesson, index) => (
          <button
            key={index}
            class={`load-item${lesson.active ? " active" : ""}`}
            data-autofocus={lesson.active ? "" : undefined}
            onClick={() => send("ui.load.lesson", { index })}
          >
            <span class="load-item-name">{lesson.title}</span>
            {lesson.done && <span class="load-item-done" aria-label={t.loadDone}>✓</span>}
            <span class="load-item-stars">{lesson.stars}</span>
          </button>
        ))}
      </div>
      {(load.lessonProblems ?? []).length > 0 && (
        <div class="load-problems">
          <div>{t.loadLessonProblems}</div>
          {load.lessonProblems!.map((problem) => (
            <div class="load-problem" key={problem}>{problem}</div>
          ))}
        </div>
      )}
      <div class="load-section">{t.loadSaved}</div>
      {load.courses.length === 0 ? (
        <div class="load-empty">{t.loadNoneSaved}</div>
      ) : (
        <div class="load-list">
          {load.courses.map((course) =>
            course.deleteAsk ? (
              <div key={course.id} class="load-item load-ask" role="alertdialog">
                <span class="load-item-name">{course.deleteAsk}</span>
                <button class="btn-ghost" autoFocus onClick={() => send("ui.load.deleteAnswer", { yes: false })}>
                  {t.loadDeleteNo}
                </button>
                <button class="load-del-yes" onClick={() => send("ui.load.deleteAnswer", { yes: true })}>
                  {t.loadDeleteYes}
                </button>
              </div>
            ) : (
            <div
              key={course.id}
              class="load-item"
              role="button"
              tabIndex={0}
              onClick={() => send("ui.load.course", { id: course.id })}
              onKeyDown={(e) => {
                if (e.target === e.currentTarget && (e.key === "Enter" || e.key === " ")) {
                  e.preventDefault();
                  send("ui.load.course", { id: course.id });
                }
              }}
            >
              <span class="load-item-name">{course.name}</span>
              <button
                class="load-del"
                title="✕"
                onClick={(e) => {
                  e.stopPropagation();
                  send("ui.load.delete", { id: course.id });
                }}
              >
                ✕
              </button>
            </div>
            ),
          )}
        </div>
      )}
      <div class="modal-btns">
        <button class="btn-ghost" onClick={close}>
          {t.setCancel}
        </button>
      </div>
    </Modal>
  );
}
