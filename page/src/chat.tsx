// The chat column: header, the three bars, the conversation, quick prompts and the input line.
import { Component } from "preact";
import { useEffect, useLayoutEffect, useMemo, useRef } from "preact/hooks";
import { isDesktopHost } from "./bridge";
import { send, useHostValue } from "./intents";
import { GrowingMarkdown, renderMarkdown } from "./markdown";
import { signOut, signOutLabel } from "./sign_in";
import type { Message, ViewModel } from "./view_model";

function Header({ vm }: { vm: ViewModel }) {
  const t = vm.texts;
  return (
    <header class="chat-head">
      <div class="logo">🤖</div>
      <div class="chat-id">
        <div class="chat-title">Wirelet</div>
        <div class="chat-sub">
          {vm.header.sub ? `${vm.header.sub} ` : ""}
          <select
            class="board-sel"
            title={vm.header.boards.find((b) => b.id === vm.header.boardId)?.name ?? ""}
            value={vm.header.boardId}
            onKeyDown={(e) => {
              // Arrow keys and typed letters on the closed menu would switch the board at once;
              // a board is chosen from the opened list.
              if (e.key.startsWith("Arrow") || ["Home", "End", "PageUp", "PageDown"].includes(e.key) ||
                  (e.key.length === 1 && e.key !== " ")) {
                e.preventDefault();
              }
            }}
            onChange={(e) => {
              const select = e.currentTarget as HTMLSelectElement;
              send("ui.board", { id: select.value });
              // The menu shows the board the host reports: it may ask the child first.
              select.value = vm.header.boardId;
            }}
          >
            {vm.header.boards.map((b) => (
              <option key={b.id} value={b.id} title={b.name}>
                {b.short}
              </option>
            ))}
          </select>
        </div>
      </div>
      {isDesktopHost ? (
        <button class="icon-btn" title={t.setKey} onClick={() => send("ui.settings.open")}>
          ⚙
        </button>
      ) : (
        // In a classroom the teacher chooses the AI; a child on a shared computer signs out.
        <button class="icon-btn sign-out" title={signOutLabel(vm.lang)} onClick={() => void signOut()}>
          🚪
        </button>
      )}
      <div class="lang-switch">
        {(["en", "zh"] as const).map((lang) => (
          <button
            key={lang}
            class={vm.lang === lang ? "active" : ""}
            onClick={() => vm.lang !== lang && send("ui.lang", { lang })}
          >
            {lang === "en" ? "EN" : "中"}
          </button>
        ))}
      </div>
    </header>
  );
}

function Bars({ vm }: { vm: ViewModel }) {
  return (
    <>
      {vm.updateBar && (
        <div class="update-bar">
          <span>{vm.updateBar.text}</span>
          <button disabled={vm.updateBar.updating} onClick={() => send("ui.update.install")}>
            {vm.updateBar.button}
          </button>
        </div>
      )}
      {vm.confirm && (
        <div class="confirm-bar">
          <span>{vm.confirm.text}</span>
          <div class="confirm-btns">
            <button class="confirm-no" onClick={() => send("ui.confirm", { yes: false })}>
              {vm.confirm.no}
            </button>
            <button class="confirm-yes" onClick={() => send("ui.confirm", { yes: true })}>
              {vm.confirm.yes}
            </button>
          </div>
        </div>
      )}
      {vm.runBar && (
        <div class="run-bar">
          <span class="run-spin">⏳</span>
          <span class="run-hint">{vm.runBar.hint}</span>
          <span class="run-elapsed">{vm.runBar.elapsed}</span>
        </div>
      )}
    </>
  );
}

function MarkdownBody({ text }: { text: string }) {
  const html = useMemo(() => renderMarkdown(text), [text]);
  return <div class="md" dangerouslySetInnerHTML={{ __html: html }} />;
}

/** A reply while it streams in: finished blocks are added to the page once, only the unfinished
 *  rest is drawn again, so a piece costs about its own length however long the reply is. */
class LiveMarkdown extends Component<{ text: string }> {
  private renderer = new GrowingMarkdown();
  private blocks: HTMLDivElement | null = null;
  private rest: HTMLDivElement | null = null;
  componentDidMount() {
    this.draw(this.props.text);
  }
  shouldComponentUpdate(next: { text: string }) {
    if (next.text !== this.props.text) this.draw(next.text);
    return false;
  }
  private draw(text: string) {
    const { blocks, rest } = this.renderer.update(text);
    if (blocks) this.blocks?.insertAdjacentHTML("beforeend", blocks);
    if (this.rest) this.rest.innerHTML = rest;
  }
  render() {
    return (
      <div class="md live">
        <div class="md-part" ref={(el) => {
          this.blocks = el;
        }} />
        <div class="md-part" ref={(el) => {
          this.rest = el;
        }} />
      </div>
    );
  }
}

type BubbleProps = { message: Message; applyLabel: string };

/** One message; drawn again only when it or the language changes, so a long chat stays cheap. */
class Bubble extends Component<BubbleProps> {
  shouldComponentUpdate(next: BubbleProps) {
    return next.message !== this.props.message || next.applyLabel !== this.props.applyLabel;
  }
  render({ message, applyLabel }: BubbleProps) {
    return (
      <div class={`msg ${message.role}`} data-id={message.id}>
        {message.md ? (
          message.live ? <LiveMarkdown text={message.text} /> : <MarkdownBody text={message.text} />
        ) : (
          message.text
        )}
        {message.apply && (
          <div>
            <button class="apply-code" onClick={() => send("ui.applyCode", { id: message.id })}>
              {applyLabel}
            </button>
          </div>
        )}
      </div>
    );
  }
}

function Conversation({ vm }: { vm: ViewModel }) {
  const list = useRef<HTMLDivElement>(null);
  // Whether the list shows its newest message; a window made smaller or larger keeps it in view.
  const following = useRef(true);
  useLayoutEffect(() => {
    const el = list.current;
    if (el) el.scrollTop = el.scrollHeight;
    following.current = true;
  }, [vm.messages, vm.thinking]);
  useEffect(() => {
    const el = list.current;
    if (!el) return;
    const scrolled = () => (following.current = el.scrollHeight - el.scrollTop - el.clientHeight < 24);
    const resized = new ResizeObserver(() => {
      if (following.current) el.scrollTop = el.scrollHeight;
    });
    el.addEventListener("scroll", scrolled, { passive: true });
    resized.observe(el);
    return () => {
      el.removeEventListener("scroll", scrolled);
      resized.disconnect();
    };
  }, []);
  return (
    <div class="messages" ref={list}>
      {vm.messages.map((m) => (
        <Bubble key={m.id} message={m} applyLabel={vm.texts.applyCode} />
      ))}
      {vm.thinking && <div class="msg ai thinking">{vm.texts.thinking}</div>}
    </div>
  );
}

function QuickActions({ vm }: { vm: ViewModel }) {
  const off = vm.busy || vm.running;
  return (
    <div class="quick-actions">
      {vm.quickActions.map((a, index) => (
        <button key={index} class="quick-action" title={a.prompt} disabled={off} onClick={() => send("ui.quick", { index })}>
          <span class="qa-icon">{a.icon}</span> <span class="qa-label">{a.label}</span>
        </button>
      ))}
    </div>
  );
}

function InputLine({ vm }: { vm: ViewModel }) {
  const [text, setText] = useHostValue(vm.input, "ui.input");
  const blocked = vm.busy || vm.running || text.trim() === "";
  return (
    <form
      class="chat-input"
      onSubmit={(e) => {
        e.preventDefault();
        if (!blocked) send("ui.send");
      }}
    >
      <input
        value={text}
        placeholder={vm.texts.inputPlaceholder}
        onInput={(e) => setText((e.currentTarget as HTMLInputElement).value)}
      />
      <button type="submit" disabled={blocked}>
        ➤
      </button>
    </form>
  );
}

export function Chat({ vm }: { vm: ViewModel }) {
  return (
    <aside class="chat">
      <Header vm={vm} />
      <Bars vm={vm} />
      <Conversation vm={vm} />
      <QuickActions vm={vm} />
      <InputLine vm={vm} />
    </aside>
  );
}
