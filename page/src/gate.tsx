// The sign-in card and the parent's setup screens. The host decides what they show and holds
// their fields; these components draw them and send the typing and clicks back.
import type { ComponentChildren } from "preact";
import { useEffect, useRef } from "preact/hooks";
import { send, useHostValue } from "./intents";

export type GateField = {
  key: string;
  label: string;
  placeholder: string;
  type: "text" | "email" | "password";
  inputMode: string;
  capitalize: string;
  value: string;
};

export type GateForm = {
  id: "kid" | "parent" | "family" | "add";
  fields: GateField[];
  message: string | null;
  submit: string;
  disabled: boolean;
  link: string | null;
};

export type Gate =
  | { screen: "workspace" }
  | { screen: "loading"; lang: "en" | "zh"; text: string }
  | {
      screen: "signin";
      lang: "en" | "zh";
      logo: string;
      title: string;
      tabs: { value: "kid" | "parent"; label: string; on: boolean }[];
      form: GateForm;
    }
  | {
      screen: "setup";
      lang: "en" | "zh";
      title: string;
      email: string;
      signOut: string;
      create: null | { note: string; form: GateForm };
      family: null | {
        codeLabel: string;
        code: string;
        caption: string;
        kids: { id: string; name: string }[];
        empty: string | null;
        subhead: string;
        form: GateForm;
      };
    };

const autocomplete: Record<string, string> = {
  "kid.name": "off",
  "kid.pin": "off",
  "parent.email": "email",
  "parent.password": "current-password",
  "add.pin": "new-password",
};

function Field({ form, field, focus }: { form: GateForm["id"]; field: GateField; focus: boolean }) {
  const [value, change] = useHostValue(field.value, "auth.input", "text", { form, field: field.key });
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (focus) input.current?.focus();
  }, []);
  return (
    <>
      <label for={`${form}-${field.key}`}>{field.label}</label>
      <input
        id={`${form}-${field.key}`}
        name={field.key}
        type={field.type}
        value={value}
        placeholder={field.placeholder}
        inputMode={field.inputMode || undefined}
        autoCapitalize={(field.capitalize || undefined) as "characters" | undefined}
        autoComplete={autocomplete[`${form}.${field.key}`] ?? "off"}
        spellcheck={false}
        ref={input}
        onInput={(e) => change((e.currentTarget as HTMLInputElement).value)}
      />
    </>
  );
}

function AuthForm({ form, extra, children }: { form: GateForm; extra?: string; children?: ComponentChildren }) {
  return (
    <form
      class={extra ? `auth-form ${extra}` : "auth-form"}
      data-form={form.id}
      onSubmit={(e) => {
        e.preventDefault();
        if (!form.disabled) send("auth.submit", { form: form.id });
      }}
    >
      {children}
      {form.fields.map((field, i) => (
        // The sign-in card is ready for typing at once.
        <Field key={field.key} form={form.id} field={field} focus={i === 0 && (form.id === "kid" || form.id === "parent")} />
      ))}
      {form.message !== null && <div class="auth-err">{form.message}</div>}
      <button type="submit" class="auth-primary" disabled={form.disabled}>
        {form.submit}
      </button>
      {form.link !== null && (
        <button type="button" class="auth-link" onClick={() => send("auth.mode")}>
          {form.link}
        </button>
      )}
    </form>
  );
}

export function GateScreen({ gate }: { gate: Exclude<Gate, { screen: "workspace" }> }) {
  const lang = gate.lang === "zh" ? "zh-CN" : "en";
  if (gate.screen === "loading") {
    return (
      <div class="auth-screen" lang={lang}>
        <div class="auth-card auth-splash">{gate.text}</div>
      </div>
    );
  }
  if (gate.screen === "signin") {
    const active = gate.tabs.find((tab) => tab.on)?.value ?? "kid";
    return (
      <div class="auth-screen" lang={lang}>
        <div class="auth-card">
          <div class="auth-logo">{gate.logo}</div>
          <h1 class="auth-title">{gate.title}</h1>
          <div class="auth-tabs">
            {gate.tabs.map((tab) => (
              <button
                key={tab.value}
                type="button"
                class={tab.on ? "on" : undefined}
                onClick={() => send("auth.tab", { tab: tab.value })}
              >
                {tab.label}
              </button>
            ))}
          </div>
          {/* A new tab starts a new form, so no typing carries over. */}
          <AuthForm key={active} form={gate.form} />
        </div>
      </div>
    );
  }
  const family = gate.family;
  return (
    <div class="auth-screen" lang={lang}>
      <div class="auth-card auth-wide">
        <div class="auth-head">
          <div>
            <h1 class="auth-title">{gate.title}</h1>
            <div class="auth-sub">{gate.email}</div>
          </div>
          <button type="button" class="auth-link" onClick={() => send("auth.signOut")}>
            {gate.signOut}
          </button>
        </div>
        {gate.create && (
          <AuthForm key="family" form={gate.create.form}>
            <p class="auth-note">{gate.create.note}</p>
          </AuthForm>
        )}
        {family && (
          <>
            <div class="fam-code">
              <small>{family.codeLabel}</small>
              <strong>{family.code}</strong>
              <span>{family.caption}</span>
            </div>
            <div class="kid-list">
              {family.empty !== null ? (
                <p class="auth-note">{family.empty}</p>
              ) : (
                family.kids.map((kid) => (
                  <div key={kid.id} class="kid-row">
                    <span class="kid-dot">🧒</span>
                    <span class="kid-name">{kid.name}</span>
                  </div>
                ))
              )}
            </div>
            <AuthForm key="add" form={family.form} extra="fam-add">
              <div class="auth-subhead">{family.subhead}</div>
            </AuthForm>
          </>
        )}
      </div>
    </div>
  );
}
