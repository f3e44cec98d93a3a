// A classroom server's front door: a child signs in with the class code on the board, their name
// and PIN. The server keeps the session in a cookie the page never sees; once signed in, the page
// reloads and opens its bridge.
import { useState } from "preact/hooks";

export type Signed = { role: "child" | "teacher"; name: string; classCode: string };

/** Who this browser is signed in as; null when nobody; undefined when no Wirelet server answers. */
export async function whoIsSignedIn(): Promise<Signed | null | undefined> {
  try {
    const answer = await fetch("/api/session", { credentials: "same-origin" });
    if (answer.status === 401) return null;
    if (!answer.ok || !(answer.headers.get("content-type") ?? "").startsWith("application/json")) return undefined;
    return (await answer.json()) as Signed;
  } catch {
    return undefined;
  }
}

export const signOutLabel = (lang: string) => (lang === "zh" ? "退出登录" : "Sign out");

export async function signOut(): Promise<void> {
  await fetch("/api/session", { method: "DELETE", credentials: "same-origin" }).catch(() => undefined);
  location.reload();
}

const words = {
  en: {
    title: "Hi! Sign in to your class",
    code: "Class code",
    codeHint: "on the board",
    name: "Your name",
    pin: "PIN",
    go: "Let's go!",
    wrong: "Hmm, that doesn't match. Check the class code, your name and your PIN.",
    wait: (seconds: string) => `Too many tries. Wait ${seconds} seconds, then try again.`,
    away: "I can't reach the classroom server. Ask your teacher.",
    teacher: "I'm a teacher",
    child: "I'm a student",
    email: "E-mail",
    password: "Password",
    teacherWrong: "That e-mail and password don't match.",
    closed: {
      full: "The classroom is full right now. Try again in a minute.",
      tabs: "Wirelet is open in lots of tabs already. Close one, then try again.",
      unavailable: "The server can't open your work right now. Ask your teacher.",
      big: "That was too big to send. Try something smaller.",
      lost: "Lost the connection to the classroom server. Check the Wi-Fi, then try again.",
    } as Record<string, string>,
    again: "Try again",
  },
  zh: {
    title: "你好！登录你的班级",
    code: "班级代码",
    codeHint: "写在黑板上",
    name: "你的名字",
    pin: "PIN 码",
    go: "开始吧！",
    wrong: "好像不对哦。再看看班级代码、名字和 PIN 码。",
    wait: (seconds: string) => `试太多次啦，等 ${seconds} 秒再试。`,
    away: "连不上教室的服务器，问问老师吧。",
    teacher: "我是老师",
    child: "我是学生",
    email: "邮箱",
    password: "密码",
    teacherWrong: "邮箱和密码对不上。",
    closed: {
      full: "教室现在满了，过一分钟再试试吧。",
      tabs: "Wirelet 已经开了好多个标签页啦。关掉一个再试吧。",
      unavailable: "服务器现在打不开你的作品，问问老师吧。",
      big: "这个太大了，发不过去。换个小一点的试试吧。",
      lost: "和教室服务器断开了。看看网络，再试一次吧。",
    } as Record<string, string>,
    again: "再试一次",
  },
};

/** The server closed this page's connection: why, in the child's words, and a way back. */
export function Closed({ why }: { why: string }) {
  const t = chinese() ? words.zh : words.en;
  return (
    <div class="sign-in" data-closed={why}>
      <div class="sign-in-card">
        <p class="sign-in-closed">{t.closed[why] ?? t.closed.lost}</p>
        <button type="button" class="sign-in-go" onClick={() => location.reload()}>
          {t.again}
        </button>
      </div>
    </div>
  );
}

const chinese = () => (navigator.language ?? "").toLowerCase().startsWith("zh");

export function SignIn() {
  const t = chinese() ? words.zh : words.en;
  const [teacher, setTeacher] = useState(false);
  const [code, setCode] = useState("");
  const [name, setName] = useState("");
  const [pin, setPin] = useState("");
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState("");

  const submit = async (event: Event) => {
    event.preventDefault();
    setBusy(true);
    setProblem("");
    try {
      const answer = await fetch("/api/session", {
        method: "POST",
        credentials: "same-origin",
        headers: { "content-type": "application/json" },
        body: JSON.stringify(teacher ? { email, password } : { classCode: code, name, pin }),
      });
      if (answer.ok) return location.reload();
      if (answer.status === 401) setProblem(teacher ? t.teacherWrong : t.wrong);
      else if (answer.status === 429) setProblem(t.wait(answer.headers.get("retry-after") ?? "60"));
      else setProblem(await answer.text());
    } catch {
      setProblem(t.away);
    }
    setBusy(false);
  };

  return (
    <div class="sign-in" data-host="server">
      <form class="sign-in-card" onSubmit={submit}>
        <h1>🔌 {t.title}</h1>
        {teacher ? (
          <>
            <label>
              {t.email}
              <input key="sign-in-email" class="sign-in-email" type="email" value={email} autocomplete="username"
                     onInput={(e) => setEmail((e.target as HTMLInputElement).value)} required />
            </label>
            <label>
              {t.password}
              <input key="sign-in-password" class="sign-in-password" type="password" value={password} autocomplete="current-password"
                     onInput={(e) => setPassword((e.target as HTMLInputElement).value)} required />
            </label>
          </>
        ) : (
          <>
          <label>
            {t.code} <small>({t.codeHint})</small>
            <input key="sign-in-code" class="sign-in-code" value={code} autocomplete="off" autocapitalize="characters" maxLength={12}
                   onInput={(e) => setCode((e.target as HTMLInputElement).value)} required />
          </label>
          <label>
            {t.name}
            <input key="sign-in-name" class="sign-in-name" value={name} autocomplete="username" maxLength={40}
                   onInput={(e) => setName((e.target as HTMLInputElement).value)} required />
          </label>
          <label>
            {t.pin}
            <input key="sign-in-pin" class="sign-in-pin" type="password" inputMode="numeric" value={pin} autocomplete="current-password"
                   maxLength={8} onInput={(e) => setPin((e.target as HTMLInputElement).value)} required />
          </label>
          </>
        )}
        <button class="sign-in-go" type="submit" disabled={busy}>{t.go}</button>
        {problem && <p class="sign-in-problem" role="alert">{problem}</p>}
        <button class="sign-in-switch" type="button" onClick={() => { setTeacher(!teacher); setProblem(""); }}>
          {teacher ? t.child : t.teacher}
        </button>
      </form>
    </div>
  );
}
