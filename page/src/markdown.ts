// Tutor replies as Markdown: CommonMark with tables, strikethrough, task lists, literal autolinks
// and footnotes; every line break a hard break; raw HTML shown as the text it is; link and image
// addresses kept only when they have a scheme that cannot run code (a relative address would lead
// the window away from the app).
import MarkdownIt from "markdown-it";
import footnote from "markdown-it-footnote";
import type { RendererRule } from "markdown-it";

const safeScheme = /^(https?|ircs?|mailto|xmpp)$/i;

/** The address as given when it uses a safe scheme, otherwise "" (relative addresses too). */
export function safeUrl(url: string): string {
  const colon = url.indexOf(":");
  const firstOther = url.search(/[/?#]/);
  if (colon < 0 || (firstOther > -1 && colon > firstOther)) return "";
  return safeScheme.test(url.slice(0, colon)) ? url : "";
}

const md = new MarkdownIt({ html: false, linkify: true, breaks: true, typographer: false });
md.use(footnote);
// Literal "www." addresses link as http:// ones; trailing punctuation stays text.
md.linkify.add("www.", {
  validate(text, pos) {
    const found = /^[\p{L}\p{N}_-]+(?:\.[\p{L}\p{N}_-]+)+(?:[/?#][^\s<]*)?/u.exec(text.slice(pos));
    return found ? found[0].replace(/[?!.,:*_~]+$/, "").length : 0;
  },
  normalize(match) {
    match.url = "http://" + match.url;
  },
});
// Every address is parsed as one; the renderer then empties the unsafe ones instead of leaving
// the whole link as literal text.
md.validateLink = () => true;

for (const rule of ["link_open", "image"] as const) {
  const original: RendererRule =
    md.renderer.rules[rule] ?? ((tokens, idx, options, _env, self) => self.renderToken(tokens, idx, options));
  md.renderer.rules[rule] = (tokens, idx, options, env, self) => {
    const token = tokens[idx];
    const attr = rule === "image" ? "src" : "href";
    const value = token.attrGet(attr);
    if (value !== null) token.attrSet(attr, safeUrl(String(value)));
    return original(tokens, idx, options, env, self);
  };
}

// Task list items: "[ ] " or "[x] " at the start of a list item's first paragraph.
md.core.ruler.after("inline", "task_lists", (state) => {
  const tokens = state.tokens;
  for (let i = 2; i < tokens.length; i++) {
    const inline = tokens[i];
    if (inline.type !== "inline" || tokens[i - 1].type !== "paragraph_open" || tokens[i - 2].type !== "list_item_open") {
      continue;
    }
    const mark = /^\[([ xX])\][ \t]/.exec(inline.content);
    const first = inline.children?.[0];
    const item = tokens[i - 2];
    if (!mark || !first || first.type !== "text" || !first.content.startsWith(mark[0])) continue;
    first.content = first.content.slice(mark[0].length);
    inline.content = inline.content.slice(mark[0].length);
    const box = new state.Token("task_checkbox", "input", 0);
    box.meta = { checked: mark[1] !== " " };
    inline.children!.unshift(box);
    item.attrJoin("class", "task-list-item");
  }
});
md.renderer.rules.task_checkbox = (tokens, idx) =>
  `<input class="task-list-item-checkbox" type="checkbox" disabled${tokens[idx].meta?.checked ? " checked" : ""}> `;

/** The HTML of a tutor reply. */
export function renderMarkdown(text: string): string {
  return md.render(text);
}

const fenceOpen = /^ {0,3}(`{3,}|~{3,})/;

/** Renders a reply that only grows, for as long as it streams in: blocks that a blank line has
 *  finished are rendered once, only the unfinished rest again on every call. (Once the reply is
 *  complete it is rendered whole, which also joins what only the whole text can: loose lists,
 *  footnotes.) */
export class GrowingMarkdown {
  private done = 0; // text before this is in finished blocks
  private scanned = 0; // whole lines before this have been looked at
  private fence: string | null = null; // the marker of an open code fence

  /** The HTML of blocks finished since the last call, and of the unfinished rest. */
  update(text: string): { blocks: string; rest: string } {
    let cut = this.done;
    let pos = this.scanned;
    for (let nl = text.indexOf("\n", pos); nl >= 0; nl = text.indexOf("\n", pos)) {
      const line = text.slice(pos, nl);
      if (this.fence !== null) {
        const close = fenceOpen.exec(line);
        if (close && close[1][0] === this.fence[0] && close[1].length >= this.fence.length &&
            line.trim() === close[1]) {
          this.fence = null;
        }
      } else {
        const open = fenceOpen.exec(line);
        if (open) this.fence = open[1];
        else if (line.trim() === "") cut = nl + 1;
      }
      pos = nl + 1;
    }
    this.scanned = pos;
    const blocks = cut > this.done ? md.render(text.slice(this.done, cut)) : "";
    this.done = cut;
    return { blocks, rest: md.render(text.slice(cut)) };
  }
}
