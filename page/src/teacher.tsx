// The teacher's page on a classroom server: classes and their codes, children and their PINs,
// the AI each class's tutor uses, and the lessons the children have done.
import { useEffect, useState } from "preact/hooks";
import { signOut } from "./sign_in";

type Child = { id: number; name: string };
type ClassAI = { provider: string; model: string; hasKey: boolean } | null;
type Klass = { code: string; name: string; children: Child[]; ai: ClassAI };
type Overview = { teacher: string; classes: Klass[]; providers: { id: string; label: string }[] };
type Row = { classCode: string; child: string; title: string; at: string; board: string };

const words = {
  en: {
    title: "Your classes", signOut: "Sign out", code: "Class code", addChild: "Add a child", name: "Name",
    pin: "PIN (4–8 digits)", add: "Add", newPin: "New PIN", set: "Set", remove: "Remove",
    removeAsk: (child: string, klass: string) => `Remove ${child} from ${klass}? Their work stays on the server.`,
    addClass: "New class", ai: "The tutor's AI", model: "Model", key: "Key", keySet: "(kept; type to replace)",
    save: "Save", progress: "Lessons done", export: "Export CSV", nothing: "No lessons done yet.",
    child: "Child", lesson: "Lesson", day: "Day", board: "Board", done: "Saved ✓",
  },
  zh: {
    title: "你的班级", signOut: "退出登录", code: "班级代码", addChild: "添加学生", name: "名字",
    pin: "PIN 码（4–8 位数字）", add: "添加", newPin: "新 PIN 码", set: "设置", remove: "移除",
    removeAsk: (child: string, klass: string) => `把 ${child} 从 ${klass} 移除吗？TA 的作品会留在服务器上。`,
    addClass: "新建班级", ai: "辅导老师用的 AI", model: "模型", key: "密钥", keySet: "（已保存；输入新的可替换）",
    save: "保存", progress: "完成的课", export: "导出 CSV", nothing: "还没有完成的课。",
    child: "学生", lesson: "课", day: "日期", board: "开发板", done: "已保存 ✓",
  },
};

async function call(method: string, path: string, body?: unknown): Promise<string> {
  const answer = await fetch(path, {
    method,
    credentials: "same-origin",
    headers: body === undefined ? {} : { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await answer.text();
  if (!answer.ok) throw new Error(text || String(answer.status));
  return text;
}

const value = (e: Event) => (e.target as HTMLInputElement).value;

export function TeacherPage() {
  const t = (navigator.language ?? "").toLowerCase().startsWith("zh") ? words.zh : words.en;
  const [overview, setOverview] = useState<Overview | null>(null);
  const [rows, setRows] = useState<Row[]>([]);
  const [problem, setProblem] = useState("");
  const [note, setNote] = useState("");
  const [typed, setTyped] = useState<Record<string, string>>({});
  const field = (key: string) => typed[key] ?? "";
  const type = (key: string) => (e: Event) => setTyped({ ...typed, [key]: value(e) });

  const load = async () => {
    try {
      setOverview(JSON.parse(await call("GET", "/api/classes")) as Overview);
      setRows((JSON.parse(await call("GET", "/api/progress")) as { rows: Row[] }).rows);
    } catch (error) {
      setProblem(String((error as Error).message));
    }
  };
  useEffect(() => void load(), []);

  // Runs a change, then shows the classes as they are now; a refusal is shown as the server says it.
  const act = async (method: string, path: string, body: unknown, clear: string[] = []) => {
    setProblem("");
    setNote("");
    try {
      await call(method, path, body);
      const left = { ...typed };
      for (const key of clear) delete left[key];
      setTyped(left);
      setNote(t.done);
      await load();
    } catch (error) {
      setProblem(String((error as Error).message));
    }
  };

  if (!overview) return <div class="teacher">{problem && <p class="teacher-problem" role="alert">{problem}</p>}</div>;
  return (
    <div class="teacher">
      <header class="teacher-head">
        <h1>🔌 {t.title}</h1>
        <span class="teacher-who">{overview.teacher}</span>
        <button class="teacher-sign-out" onClick={() => void signOut()}>{t.signOut}</button>
      </header>
      {problem && <p class="teacher-problem" role="alert">{problem}</p>}
      {note && <p class="teacher-note">{note}</p>}
      {overview.classes.map((klass) => (
        <section class="teacher-class" key={klass.code} data-code={klass.code}>
          <h2>{klass.name} <span class="teacher-code" title={t.code}>{klass.code}</span></h2>
          <ul class="teacher-children">
            {klass.children.map((child) => (
              <li key={child.id} data-child={child.name}>
                <span class="teacher-child-name">{child.name}</span>
                <input class="teacher-new-pin" inputMode="numeric" placeholder={t.newPin} maxLength={8}
                       value={field(`pin${child.id}`)} onInput={type(`pin${child.id}`)} />
                <button class="teacher-set-pin" onClick={() => void act("PUT", `/api/children/${child.id}/pin`, { pin: field(`pin${child.id}`) }, [`pin${child.id}`])}>{t.set}</button>
                <button class="teacher-remove" onClick={() => confirm(t.removeAsk(child.name, klass.name)) && void act("DELETE", `/api/children/${child.id}`, {})}>{t.remove}</button>
              </li>
            ))}
          </ul>
          <form class="teacher-add-child" onSubmit={(e) => { e.preventDefault(); void act("POST", `/api/classes/${klass.code}/children`, { name: field(`name${klass.code}`), pin: field(`newpin${klass.code}`) }, [`name${klass.code}`, `newpin${klass.code}`]); }}>
            <b>{t.addChild}</b>
            <input class="teacher-child-name-input" placeholder={t.name} maxLength={40} value={field(`name${klass.code}`)} onInput={type(`name${klass.code}`)} required />
            <input class="teacher-child-pin-input" placeholder={t.pin} inputMode="numeric" maxLength={8} value={field(`newpin${klass.code}`)} onInput={type(`newpin${klass.code}`)} required />
            <button type="submit">{t.add}</button>
          </form>
          <form class="teacher-ai" onSubmit={(e) => { e.preventDefault(); void act("PUT", `/api/classes/${klass.code}/ai`, { provider: field(`provider${klass.code}`) || klass.ai?.provider || overview.providers[0]?.id, model: field(`model${klass.code}`) || klass.ai?.model || "", key: field(`key${klass.code}`) }, [`key${klass.code}`]); }}>
            <b>{t.ai}</b>
            <select value={field(`provider${klass.code}`) || klass.ai?.provider || overview.providers[0]?.id} onChange={type(`provider${klass.code}`)}>
              {overview.providers.map((p) => <option key={p.id} value={p.id}>{p.label}</option>)}
            </select>
            <input placeholder={t.model} value={field(`model${klass.code}`) || klass.ai?.model || ""} onInput={type(`model${klass.code}`)} />
            <input type="password" autocomplete="off" placeholder={klass.ai?.hasKey ? `${t.key} ${t.keySet}` : t.key} value={field(`key${klass.code}`)} onInput={type(`key${klass.code}`)} />
            <button type="submit">{t.save}</button>
          </form>
        </section>
      ))}
      <form class="teacher-add-class" onSubmit={(e) => { e.preventDefault(); void act("POST", "/api/classes", { name: field("className") }, ["className"]); }}>
        <b>{t.addClass}</b>
        <input class="teacher-class-name" placeholder={t.name} maxLength={64} value={field("className")} onInput={type("className")} required />
        <button type="submit">{t.add}</button>
      </form>
      <section class="teacher-progress">
        <h2>{t.progress} <a class="teacher-export" href="/api/progress.csv" download="wirelet-progress.csv">{t.export}</a></h2>
        {rows.length === 0 ? <p>{t.nothing}</p> : (
          <table>
            <thead><tr><th>{t.code}</th><th>{t.child}</th><th>{t.lesson}</th><th>{t.day}</th><th>{t.board}</th></tr></thead>
            <tbody>{rows.map((row, i) => <tr key={i}><td>{row.classCode}</td><td>{row.child}</td><td>{row.title}</td><td>{row.at}</td><td>{row.board}</td></tr>)}</tbody>
          </table>
        )}
      </section>
    </div>
  );
}
