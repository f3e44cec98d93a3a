/*
 * Holds the interface wording as two constant tables, one English and one Chinese, and hands it
 * out by language. uiTexts picks the table; uiText looks up a single entry in it by key, and
 * welcomeLines fills its greeting with a name and a board. The table fields, the key list and the
 * lookup all expand from WIRELET_UI_TEXT_KEYS, so a key added there reaches all three, while its
 * wording still has to be written into both tables. updateNone is the exception and builds its
 * sentence in code. Nothing here changes at run time, so the calls need no order.
 */
#include "workspace/ui_texts.h"

namespace wirelet::workspace {

namespace {

// clang-format off
constexpr TextTable kEnglish{
    .sub = "for {name} ·",
    .welcomeNamed = "Nice to meet you, {name}! 🎉 Let's start.",
    .lessonMsg = "Lesson {number}: “{title}” {stars} — {intro}",
    .inputPlaceholder = "Ask me anything…",
    .thinking = "…",
    .applyCode = "↘ Use this code",
    .codeApplied = "✏️ Put it in the code panel — press ▶ Run to try it.",
    .aiError = "Something went wrong while I was thinking. Try asking me again 🙂",
    .aiTimeout = "I took too long to think, so I stopped. Try asking me again in a moment 🙂",
    .aiOffline = "I can't reach the internet — is the Wi-Fi on?",
    .aiKeyRefused = "My AI didn't accept its key, so I can't think right now. Please ask a grown-up to check the key in ⚙.",
    .aiBusy = "My AI is very busy right now. Please try again in a minute 🙂",
    .aiNoProvider = "I don't have an AI to think with yet. A parent needs to choose an AI in ⚙ once — then we can start! 🙂",
    .aiDetail = "For a grown-up: {error}",
    .replyCut = "✂️ That answer got too long, so I stopped it here. Ask me for the rest in smaller pieces 🙂",
    .storageFailed = "⚠️ I couldn't save your work on this computer just now. It's safe here while Wirelet stays open, and I'll keep trying. For a grown-up: {error}",
    .storageBack = "✅ Saving works again — everything you made is saved.",
    .storeRecreated = "⚠️ My save file was deleted while I was open. I made a new one and put everything back in it.",
    .courseKept = "⚠️ “{name}” isn't saved on this computer yet — it's kept here while Wirelet is open, and I'll keep trying.",
    .langDivider = "— English —",
    .confirmBoard = "Switch to {board}? Your code here is kept for when you come back.",
    .portDenied = "🔒 Your computer needs a grown-up to allow Wirelet to use the board's port — just once.",
    .portDeniedFix = "For a grown-up: run  sudo usermod -aG {group} {user}  in a terminal, then log out and back in.",
    .toolsMissingAvr = "For a grown-up: to build for the Mega, install the system's Arduino tools once —  sudo apt install arduino-builder arduino-core-avr gcc-avr avr-libc avrdude  — or put Arduino's arduino-cli next to Wirelet, in /usr/local/bin or anywhere on PATH.",
    .toolsMissingCli = "For a grown-up: to build for the ESP32, Wirelet needs Arduino's arduino-cli. Put it next to Wirelet, in /usr/local/bin or anywhere on PATH (arduino.github.io/arduino-cli), then press ▶ Run again — the board support installs itself the first time.",
    .whatWrong = "What went wrong?",
    .explainErr = "I tried to compile my Arduino sketch and got this error. Explain in simple words for an 11-year-old what's wrong and how to fix it:\n\n{error}",
    .circuit = "Circuit",
    .code = "Code",
    .viewSchematic = "Schematic",
    .viewBreadboard = "Breadboard",
    .load = "📂 Load",
    .copy = "Copy",
    .copied = "Copied",
    .saveAs = "Save",
    .copyFailed = "⚠️ Couldn't copy to the clipboard.",
    .saveFailed = "⚠️ Couldn't save the file.",
    .run = "▶ Run",
    .running = "⏳ Running…",
    .portNone = "No port found",
    .portInsert = "Plug in the board, then pick a port",
    .refresh = "Refresh ports",
    .compiling = "Okay — compiling and flashing it, give me a few seconds…",
    .done = "✅ Done — go look at your board! 🎉",
    .fail = "Hmm, something went wrong. Let me take a look…",
    .portsHeader = "I found these ports — reply with a number to pick the one your board is on:",
    .portAutoTag = "← using this",
    .portPicked = "Got it — I'll use {label}.",
    .portFound = "✅ Found your board on {label}.",
    .noPorts = "I don't see a board yet — plug it in with the USB cable, then tap ↻ next to the port menu.",
    .noBoard = "I don't see a board yet — plug it in with the USB cable, then press ▶ Run 🙂",
    .uiTimeout = "Hmm, that took too long so I stopped it. Check the USB cable and the port, then try ▶ Run again 🙂",
    .webPreview = "⚠️ Web preview: compiling and flashing only work in the desktop app.\nOpen the desktop app, then ▶ Run will really compile and upload to the board.",
    .webPreviewMsg = "(You can't flash in the web preview; in the desktop app, ▶ Run really uploads to the board.)",
    .confirmRun = "Your teacher wants to flash this to the board — try it?",
    .confirmClear = "Your teacher wants to clear the code — sure?",
    .confirmYes = "Yes, go ▶",
    .confirmNo = "Not yet",
    .codeCleared = "🧹 Cleared the editor.",
    .circuitUpdated = "🔌 Updated the circuit!",
    .circuitRetrying = "🔧 That wiring wasn't quite right — let me fix it…",
    .circuitBad = "Hmm, I couldn't get that circuit right. Tell me again what you'd like and I'll retry.",
    .courseSaved = "💾 Saved as “{name}” — find it under 📂 Load.",
    .courseLoaded = "📂 Loaded “{name}”.",
    .courseMissing = "Hmm, I couldn't find that course.",
    .courseBad = "Oops — that course looks broken, so I couldn't open it.",
    .setKey = "AI settings",
    .setProvider = "AI provider",
    .setModel = "Model",
    .setApiKey = "API key",
    .setHint = "Leave the key empty to use the built-in AI (for testing).",
    .setSave = "Save",
    .setCancel = "Cancel",
    .setSaved = "✅ Saved — now using your own AI.",
    .setCleared = "Switched back to the built-in AI.",
    .setHintDirect = "Get an API key on your AI provider's website (for example console.anthropic.com, platform.openai.com or aistudio.google.com). It stays in this computer's keyring and goes only to that provider. “Local model” runs on this computer (for example with Ollama) and needs no key.",
    .setClearedDirect = "AI settings removed. Choose an AI in ⚙ so I can talk again.",
    .setTest = "Test",
    .setTesting = "Testing…",
    .setTestOk = "✅ It works: {reply}",
    .setKeyNotNeeded = "not needed",
    .setNeedKey = "Type the key first.",
    .updateSection = "App updates",
    .checkUpdate = "Check for updates",
    .loadTitle = "Open a course",
    .loadBuiltins = "Lessons",
    .loadSaved = "My courses",
    .loadNoneSaved = "Nothing saved yet — make something cool and I'll save it for you! 🌟",
    .updateAvailable = "🎉 A new version (v{version}) is ready!",
    .updateNow = "Update",
    .updating = "Updating…",
    .updateFailed = "Update failed ({error}). You can keep using this version.",
    .updateChecking = "🔄 Checking for updates…",
    .updateCheckFailed = "Couldn't check for updates ({error}).",
    .welcome = {"Hi {name}! 👋 I'm your Arduino helper.", "We'll use your {board} and turn code into lights and circuits that react — one step at a time.", "Top-right is the circuit to wire up; bottom-right is the code. When you're ready, hit ▶ Run and I'll compile it and flash it to your board."},
    .onboarding = {"Hi! 👋 I'm your Arduino helper — we'll build cool things with circuits and code together!", "First, what's your name? And how old are you? 🙂"},
    .runHints = {"Compiling and flashing…", "Still working, hang on 🙂", "Sending it to your board…", "A bit slow — is the USB cable in and the right port picked?"},
    .quickActions = {{
        {"💡", "Explain", "Explain what this code does, in simple words I can understand."},
        {"🎯", "Challenge me", "Give me one small, fun challenge to try with this circuit and code."},
        {"🐛", "It's broken", "It's not working the way I expected. Help me figure out why."},
        {"✨", "Make it cooler", "Suggest one cool change to make this more fun — and make the change for me."},
        {"💾", "Save it", "Save what I've made as a new course with a fun name."},
    }},
};

// Designated initializers must follow the field order of TextTable, so a new entry goes at the
// same place here as in WIRELET_UI_TEXT_KEYS. Placeholders such as {error} or {name} are matched
// by their name and stay untranslated, though they may move within the sentence. Within one table
// aiTimeout has to differ from the other AI failure texts: TutorTurnFlow::fail compares the chosen
// text with it and leaves out the aiDetail line when they are equal. quickActions needs its double
// braces because std::array wraps a plain array and each element is braced as well.
constexpr TextTable kChinese{
    .sub = "给 {name} ·",
    .welcomeNamed = "认识你啦,{name}!🎉 我们开始吧。",
    .lessonMsg = "第 {number} 课:「{title}」{stars} —— {intro}",
    .inputPlaceholder = "问我任何问题…",
    .thinking = "…",
    .applyCode = "↘ 用这段代码",
    .codeApplied = "✏️ 已经放进右边的代码框 —— 点 ▶ 运行 试试看。",
    .aiError = "我刚才思考的时候出了点问题。再问我一次吧 🙂",
    .aiTimeout = "我想太久了,先停下来啦。过一会儿再问我一次哦 🙂",
    .aiOffline = "我连不上网络 —— Wi-Fi 开着吗?",
    .aiKeyRefused = "我的 AI 不接受它的 key,所以我现在没法思考。请大人检查一下 ⚙ 里的 key。",
    .aiBusy = "我的 AI 现在太忙了,过一分钟再试试吧 🙂",
    .aiNoProvider = "我还没有可以用来思考的 AI。请爸爸妈妈在 ⚙ 里选一次 AI,然后我们就可以开始啦!🙂",
    .aiDetail = "给大人看:{error}",
    .replyCut = "✂️ 这个回答太长了,我先停在这里。可以让我把剩下的分几次讲 🙂",
    .storageFailed = "⚠️ 我刚才没能把你的作品保存到这台电脑上。Wirelet 开着的时候它都在这里,我会一直再试。给大人看:{error}",
    .storageBack = "✅ 又能保存啦 —— 你做的东西都存好了。",
    .storeRecreated = "⚠️ 我开着的时候,保存文件被删掉了。我新建了一个,把所有东西都放回去了。",
    .courseKept = "⚠️「{name}」还没能保存到这台电脑上 —— Wirelet 开着的时候它都在,我会一直再试。",
    .langDivider = "—— 中文 ——",
    .confirmBoard = "换成 {board} 吗?这里的代码会留着,回来时还在。",
    .portDenied = "🔒 这台电脑需要大人允许一次,Wirelet 才能使用板子的端口。",
    .portDeniedFix = "给大人看:在终端里运行  sudo usermod -aG {group} {user}  ,然后注销再登录。",
    .toolsMissingAvr = "给大人看:要为 Mega 编译,请安装一次系统自带的 Arduino 工具 ——  sudo apt install arduino-builder arduino-core-avr gcc-avr avr-libc avrdude  —— 或者把 Arduino 的 arduino-cli 放在 Wirelet 旁边、/usr/local/bin 或 PATH 里的任何位置。",
    .toolsMissingCli = "给大人看:要为 ESP32 编译,Wirelet 需要 Arduino 的 arduino-cli。请把它放在 Wirelet 旁边、/usr/local/bin 或 PATH 里的任何位置(arduino.github.io/arduino-cli),然后再点 ▶ 运行 —— 第一次会自动安装板子支持。",
    .whatWrong = "哪里出错了?",
    .explainErr = "我编译这段 Arduino 代码时报了下面的错。请用 11 岁小朋友能懂的简单话,解释哪里错了、怎么改:\n\n{error}",
    .circuit = "电路图",
    .code = "代码",
    .viewSchematic = "原理图",
    .viewBreadboard = "面包板",
    .load = "📂 打开",
    .copy = "复制",
    .copied = "已复制",
    .saveAs = "保存",
    .copyFailed = "⚠️ 复制到剪贴板失败。",
    .saveFailed = "⚠️ 保存文件失败。",
    .run = "▶ 运行",
    .running = "⏳ 运行中…",
    .portNone = "未检测到端口",
    .portInsert = "插上板子后选端口",
    .refresh = "刷新端口",
    .compiling = "好的,我来编译并烧录,请稍等几秒…",
    .done = "✅ 烧好了!看看你的板子吧 🎉",
    .fail = "出问题了,我来看看…",
    .portsHeader = "我找到这些端口 —— 回复数字,选你板子接在哪个上:",
    .portAutoTag = "← 默认用这个",
    .portPicked = "好,用 {label}。",
    .portFound = "✅ 找到板子了:{label}。",
    .noPorts = "还没看到板子 —— 用 USB 线插上,再点端口菜单旁边的 ↻。",
    .noBoard = "还没看到板子 —— 用 USB 线插上,再点 ▶ 运行 🙂",
    .uiTimeout = "嗯,太久了我先停下来了。检查一下 USB 线和端口,再点 ▶ 运行 试试 🙂",
    .webPreview = "⚠️ 网页预览模式:编译和烧录只能在桌面 App 里用。\n打开桌面 App 后,点 ▶ 运行 就会真正编译并上传到板子。",
    .webPreviewMsg = "（网页预览里不能烧录;桌面 App 里点 ▶ 才会真正上传到板子。）",
    .confirmRun = "老师想把代码烧录到板子上,试试吗?",
    .confirmClear = "老师想清空代码框,确定吗?",
    .confirmYes = "好,来吧 ▶",
    .confirmNo = "先不要",
    .codeCleared = "🧹 代码框清空了。",
    .circuitUpdated = "🔌 电路图更新好了!",
    .circuitRetrying = "🔧 刚才的接线不太对 —— 我调整一下…",
    .circuitBad = "嗯,这个电路我没弄对。再跟我说一次你想要什么,我重新试。",
    .courseSaved = "💾 已保存为「{name}」—— 在 📂 打开 里找得到。",
    .courseLoaded = "📂 已打开「{name}」。",
    .courseMissing = "嗯,我找不到那个课程。",
    .courseBad = "哎呀 —— 这个课程好像坏了,我打不开它。",
    .setKey = "AI 设置",
    .setProvider = "AI 提供方",
    .setModel = "模型",
    .setApiKey = "API key",
    .setHint = "key 留空就用内置 AI(测试用)。",
    .setSave = "保存",
    .setCancel = "取消",
    .setSaved = "✅ 已保存 —— 现在用你自己的 AI 了。",
    .setCleared = "改回用内置 AI 了。",
    .setHintDirect = "在 AI 服务商的网站上申请 API key(比如 console.anthropic.com、platform.openai.com 或 aistudio.google.com)。key 只保存在这台电脑的钥匙串里,也只会发给这个服务商。“本机模型”在这台电脑上运行(比如用 Ollama),不需要 key。",
    .setClearedDirect = "AI 设置已删除。在 ⚙ 里选一个 AI,我就能继续聊天啦。",
    .setTest = "测试",
    .setTesting = "测试中…",
    .setTestOk = "✅ 可以用:{reply}",
    .setKeyNotNeeded = "不需要",
    .setNeedKey = "先填写 key。",
    .updateSection = "应用更新",
    .checkUpdate = "检查更新",
    .loadTitle = "打开一个课程",
    .loadBuiltins = "课程",
    .loadSaved = "我做的",
    .loadNoneSaved = "还没有保存过 —— 做点好玩的,我帮你存下来!🌟",
    .updateAvailable = "🎉 有新版本(v{version})啦!",
    .updateNow = "更新",
    .updating = "更新中…",
    .updateFailed = "更新失败({error})。可以先继续用这个版本。",
    .updateChecking = "🔄 正在检查更新…",
    .updateCheckFailed = "检查更新失败({error})。",
    .welcome = {"嗨 {name}！👋 我是你的 Arduino 小助手。", "我们用你的 {board},一步一步把代码变成会发光、会反应的电路。", "右上是要接的电路图,右下是代码。接好线、看懂代码,就点代码框下面的 ▶ 运行 —— 我会帮你编译并烧录到板子上。"},
    .onboarding = {"嗨!👋 我是你的 Arduino 小助手 —— 我们一起用电路和代码做好玩的东西!", "先告诉我:你叫什么名字呀?今年几岁啦?🙂"},
    .runHints = {"编译并烧录中…", "还在忙,稍等一下 🙂", "正在发送到你的板子…", "有点慢 —— USB 线插好了吗?端口选对了吗?"},
    .quickActions = {{
        {"💡", "讲讲", "用我能听懂的简单话,讲讲这段代码是干嘛的。"},
        {"🎯", "出个挑战", "用现在的电路和代码,给我出一个好玩的小挑战。"},
        {"🐛", "不对劲", "它没有按我想的那样工作,帮我看看哪里出问题了。"},
        {"✨", "更好玩", "给我出一个让它更好玩的小改动,然后帮我改好。"},
        {"💾", "存下来", "把我做的东西另存成一个新课程,起个好玩的名字。"},
    }},
};
// clang-format on

#define WIRELET_UI_TEXT_NAME(key) #key,
// The preprocessor turns each key of the catalogue into a quoted string followed by a comma, so
// X(sub) becomes "sub", and the array length follows from the list. The order is that of the
// catalogue, which makes "sub" the first element. The four array fields, welcome, onboarding,
// runHints and quickActions, are declared outside that list and so have no key here.
constexpr std::string_view kKeys[] = {WIRELET_UI_TEXT_KEYS(WIRELET_UI_TEXT_NAME)};
#undef WIRELET_UI_TEXT_NAME

}  // namespace

// Chinese is the only language tested for, so each other Lang value gets the English table; a
// third language needs its own branch here as well as its own table. The reference points to a
// constant with static storage, so callers may keep it, and the views inside it, for as long as
// the program runs.
const TextTable& uiTexts(Lang lang) { return lang == Lang::zh ? kChinese : kEnglish; }

// The span refers to the static array and copies nothing, so it stays valid after the call. Each
// key it lists is one that uiText accepts, because both come from the same macro list.
std::span<const std::string_view> uiTextKeys() { return kKeys; }

// Compares the key with the catalogue names one after another, which makes the cost grow with the
// length of the list. The match is exact and case-sensitive: "run" finds the text of the Run
// button, while "Run" gives nullopt. So does "welcome", since the array fields are not single
// texts. The result is a view of the table's own literal with its placeholders still unfilled, so
// a text such as aiDetail has to go through fillText before it is shown.
std::optional<std::string_view> uiText(Lang lang, std::string_view key) {
  const TextTable& table = uiTexts(lang);
// The parameter is used twice: #name gives the string to compare with, and table.name reads the
// field of the same spelling. That keeps a key and its field from drifting apart. Since key is a
// string_view, the comparison is by content and not by pointer.
#define WIRELET_UI_TEXT_LOOKUP(name) \
  if (key == #name) return table.name;
  // Expands to one if statement per key, each returning on a match, so the line after it is
  // reached only when no key matched. A name listed twice cannot slip in unnoticed, because it
  // would also declare the same TextTable field twice and fail to compile.
  WIRELET_UI_TEXT_KEYS(WIRELET_UI_TEXT_LOOKUP)
#undef WIRELET_UI_TEXT_LOOKUP
  return std::nullopt;
}

std::array<std::string, 3> welcomeLines(Lang lang, std::string_view name, std::string_view board) {
  const auto& lines = uiTexts(lang).welcome;
  // Has the same length as TextTable::welcome. The loop below is bounded by the table's array and
  // writes into this one, so a greeting with a fourth line needs this size and the return type
  // changed along with the field.
  std::array<std::string, 3> filled;
  // Each line is offered both values, whichever it uses: in both languages the first holds {name},
  // the second {board}, and the third neither. A translation can therefore move a placeholder to
  // another line without a change here.
  for (std::size_t k = 0; k < lines.size(); ++k)
    filled[k] = fillText(lines[k], {{"name", name}, {"board", board}});
  return filled;
}

// Put together in code because the version part is optional: a table text with a {version}
// placeholder would leave an empty pair of brackets when there is no version. With "1.2.0" the
// English result is "✅ You're on the latest version (1.2.0)." and with an empty version "✅ You're
// on the latest version." Since the wording lives here, uiText and uiTextKeys do not know it, and
// a change of language support has to include this function.
std::string updateNone(Lang lang, std::string_view version) {
  std::string text = lang == Lang::zh ? "✅ 已经是最新版了" : "✅ You're on the latest version";
  if (!version.empty()) {
    // English puts a space before the bracket and Chinese does not, so the space belongs to the
    // bracket's string and not to the sentence before it. Without a version no stray space is left
    // before the full stop.
    text += lang == Lang::zh ? "(" : " (";
    text += version;
    text += ")";
  }
  // Added last and outside the condition, so the sentence ends with its full stop with or without
  // a version.
  text += lang == Lang::zh ? "。" : ".";
  return text;
}

}  // namespace wirelet::workspace
