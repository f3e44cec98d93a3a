// The settings and load dialogs: a card over a darkened backdrop, closed by its buttons or a click
// on the backdrop only.
import type { ComponentChildren } from "preact";
import { useRef } from "preact/hooks";
import { send, useHostText } from "./intents";
import type { ViewModel } from "./view_model";

function Modal({ wide, onCancel, children }: { wide?: boolean; onCancel: () => void; children: ComponentChildren }) {
  // A press that starts inside the card and ends on the backdrop (selecting text) is not a click on it.
  const pressedOnBackdrop = useRef(false);
  return (
    <div
      class="modal-backdrop"
      onMouseDown={(e) => (pressedOnBackdrop.current = e.target === e.currentTarget)}
      onClick={(e) => {
        if (e.target === e.currentTarget && pressedOnBackdrop.current) onCancel();
      }}
    >
      <div class={wide ? "modal load-modal" : "modal"} onClick={(e) => e.stopPropagation()}>
        {children}
      </div>
    </div>
  );
}

export function SettingsDialog({ vm }: { vm: ViewModel }) {
  const t = vm.texts;
  const s = vm.settings!;
  const [model, setModel] = useHostText(s.model, "ui.settings.model");
  const [key, setKey] = useHostText(s.key, "ui.settings.key");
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
      {s.canUpdate && (
        <>
          <label>{t.updateSection}</label>
          <button class="btn-ghost update-check" onClick={() => send("ui.settings.checkUpdate")}>
            {`🔄 ${t.checkUpdate}`}
          </button>
        </>
      )}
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
  const close = () => send("ui.load.close");
  return (
    <Modal wide onCancel={close}>
      <h3>{t.loadTitle}</h3>
      <div class="load-section">{t.loadBuiltins}</div>
      <div class="load-list">
        {load.lessons.map((lesson, index) => (
          <button
            key={index}
            class={`load-item${lesson.active ? " active" : ""}`}
            onClick={() => send("ui.load.lesson", { index })}
          >
            <span class="load-item-name">{lesson.title}</span>
            <span class="load-item-stars">{lesson.stars}</span>
          </button>
        ))}
      </div>
      <div class="load-section">{t.loadSaved}</div>
      {load.courses.length === 0 ? (
        <div class="load-empty">{t.loadNoneSaved}</div>
      ) : (
        <div class="load-list">
          {load.courses.map((course) => (
            <div key={course.id} class="load-item" role="button" onClick={() => send("ui.load.course", { id: course.id })}>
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
          ))}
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
