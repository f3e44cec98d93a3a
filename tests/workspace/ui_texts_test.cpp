/*
 * Pins down the interface texts in English and Chinese: that both languages are complete, that
 * each keyed text is exactly as listed, and that placeholders and punctuation behave. Keyed texts
 * are read through uiText, while the lists for welcome, onboarding, run hints and quick actions
 * are fields of uiTexts and need checks of their own. Changing or adding a keyed text means
 * changing the table here as well, because the table is compared in content and in length.
 */
#include "workspace/ui_texts.h"

#include <gtest/gtest.h>

#include <set>
#include <string_view>
#include <vector>

using namespace wirelet::workspace;
using wirelet::base::Lang;

// Walks the key list for both languages and then the lists, which the keys do not reach.
TEST(UiTexts, BothLanguagesHaveEveryKeyFilled) {
  // A set drops duplicates, so a key listed twice makes it smaller than the list itself.
  std::set<std::string_view> unique(uiTextKeys().begin(), uiTextKeys().end());
  EXPECT_EQ(unique.size(), uiTextKeys().size());
  for (const auto key : uiTextKeys())
    for (const Lang lang : {Lang::en, Lang::zh}) {
      const auto text = uiText(lang, key);
      // Ends the test on a missing text, because the next line dereferences the optional.
      ASSERT_TRUE(text) << key;
      EXPECT_FALSE(text->empty()) << key;
    }
  for (const Lang lang : {Lang::en, Lang::zh}) {
    // The lists are checked for empty lines in each language. Of the quick actions only the prompt
    // is looked at here; icons and labels are compared in the last test.
    const auto& t = uiTexts(lang);
    for (const auto line : t.welcome) EXPECT_FALSE(line.empty());
    for (const auto line : t.onboarding) EXPECT_FALSE(line.empty());
    for (const auto line : t.runHints) EXPECT_FALSE(line.empty());
    for (const auto& action : t.quickActions) EXPECT_FALSE(action.prompt.empty());
  }
  // An unknown key gives an empty optional, which a caller can tell apart from a text that happens
  // to be empty.
  EXPECT_FALSE(uiText(Lang::en, "nope"));
}

TEST(UiTexts, EveryEntryIsCharacterForCharacter) {
  // One row for each key, with the English and the Chinese text spelled out in full. Placeholders
  // stay in their braces, since uiText returns the template and filling it in is left to fillText.
  // The texts are repeated rather than taken from the code under test, so an accidental edit to a
  // single character, space or emoji shows up as a difference.
  const struct {
    const char* key;
    const char* en;
    const char* zh;
  } cases[] = {
      {"sub", "for {name}", "给 {name}"},
      {"welcomeNamed", "Nice to meet you, {name}! 🎉 Let's start.", "认识你啦，{name}！🎉 我们开始吧。"},
      {"lessonMsg", "Lesson {number}: “{title}” {stars} — {intro}", "第 {number} 课：「{title}」{stars} —— {intro}"},
      {"inputPlaceholder", "Ask me anything…", "问我任何问题…"},
      {"thinking", "…", "…"},
      {"applyCode", "↘ Use this code", "↘ 用这段代码"},
      {"codeApplied", "✏️ Put it in the code panel — press ▶ Run to try it.", "✏️ 已经放进右边的代码框 —— 点 ▶ 运行 试试看。"},
      {"aiError", "Something went wrong while I was thinking. Try asking me again 🙂", "我刚才思考的时候出了点问题。再问我一次吧 🙂"},
      {"aiTimeout", "I took too long to think, so I stopped. Try asking me again in a moment 🙂", "我想太久了，先停下来啦。过一会儿再问我一次哦 🙂"},
      {"aiOffline", "I can't reach the internet — is the Wi-Fi on?", "我连不上网络 —— Wi-Fi 开着吗？"},
      {"aiKeyRefused", "My AI didn't accept its key, so I can't think right now. Please ask a grown-up to check the key in ⚙.", "我的 AI 不接受它的 key，所以我现在没法思考。请大人检查一下 ⚙ 里的 key。"},
      {"aiBusy", "My AI is very busy right now. Please try again in a minute 🙂", "我的 AI 现在太忙了，过一分钟再试试吧 🙂"},
      {"aiNoProvider", "I don't have an AI to think with yet. A parent needs to choose an AI in ⚙ once — then we can start! 🙂", "我还没有可以用来思考的 AI。请爸爸妈妈在 ⚙ 里选一次 AI，然后我们就可以开始啦！🙂"},
      {"aiDetail", "For a grown-up: {error}", "给大人看：{error}"},
      {"replyCut", "✂️ That answer got too long, so I stopped it here. Ask me for the rest in smaller pieces 🙂", "✂️ 这个回答太长了，我先停在这里。可以让我把剩下的分几次讲 🙂"},
      {"storageFailed", "⚠️ I couldn't save your work on this computer just now. It's safe here while Wirelet stays open, and I'll keep trying. For a grown-up: {error}", "⚠️ 我刚才没能把你的作品保存到这台电脑上。Wirelet 开着的时候它都在这里，我会一直再试。给大人看：{error}"},
      {"storageBack", "✅ Saving works again — everything you made is saved.", "✅ 又能保存啦 —— 你做的东西都存好了。"},
      {"storeRecreated", "⚠️ My save file was deleted while I was open. I made a new one and put everything back in it.", "⚠️ 我开着的时候，保存文件被删掉了。我新建了一个，把所有东西都放回去了。"},
      {"courseKept", "⚠️ “{name}” isn't saved on this computer yet — it's kept here while Wirelet is open, and I'll keep trying.", "⚠️「{name}」还没能保存到这台电脑上 —— Wirelet 开着的时候它都在，我会一直再试。"},
      {"langDivider", "— English —", "—— 中文 ——"},
      {"confirmBoard", "Switch to {board}? Your code here is kept for when you come back.", "换成 {board} 吗？这里的代码会留着，回来时还在。"},
      {"portDenied", "🔒 Your computer needs a grown-up to allow Wirelet to use the board's port — just once.", "🔒 这台电脑需要大人允许一次，Wirelet 才能使用板子的端口。"},
      {"portDeniedFix", "For a grown-up: run  sudo usermod -aG {group} {user}  in a terminal, then log out and back in.", "给大人看：在终端里运行  sudo usermod -aG {group} {user}  ，然后注销再登录。"},
      {"toolsMissingAvr", "For a grown-up: to build for the {board}, install the system's Arduino tools once —  sudo apt install arduino-builder arduino-core-avr gcc-avr avr-libc avrdude  — or put Arduino's arduino-cli next to Wirelet, in /usr/local/bin or anywhere on PATH.", "给大人看：要为 {board} 编译，请安装一次系统自带的 Arduino 工具 ——  sudo apt install arduino-builder arduino-core-avr gcc-avr avr-libc avrdude  —— 或者把 Arduino 的 arduino-cli 放在 Wirelet 旁边、/usr/local/bin 或 PATH 里的任何位置。"},
      {"toolsMissingCli", "For a grown-up: to build for the ESP32, Wirelet needs Arduino's arduino-cli. Put it next to Wirelet, in /usr/local/bin or anywhere on PATH (arduino.github.io/arduino-cli), then press ▶ Run again — the board support installs itself the first time.", "给大人看：要为 ESP32 编译，Wirelet 需要 Arduino 的 arduino-cli。请把它放在 Wirelet 旁边、/usr/local/bin 或 PATH 里的任何位置（arduino.github.io/arduino-cli），然后再点 ▶ 运行 —— 第一次会自动安装板子支持。"},
      {"monitor", "Serial monitor", "串口监视器"},
      {"monitorSpeed", "Speed", "速度"},
      {"baudUnit", "baud", "波特"},
      {"monitorEnding", "Line ending", "行尾"},
      {"endingNone", "No line ending", "不加行尾"},
      {"endingNewline", "Newline", "换行"},
      {"endingReturn", "Carriage return", "回车"},
      {"endingBoth", "Both NL & CR", "换行加回车"},
      {"monitorClear", "Clear", "清空"},
      {"monitorSend", "Send", "发送"},
      {"monitorPlaceholder", "Type a message for the board", "给板子发一句话"},
      {"monitorOn", "Listening to {port} at {baud} baud", "正在听 {port}（{baud} 波特）"},
      {"monitorNoPort", "No board port yet — plug the board in and press ↻.", "还没有板子的端口 —— 插上板子，再按 ↻。"},
      {"monitorPaused", "Paused while the sketch uploads…", "上传程序时先暂停……"},
      {"monitorLost", "Board unplugged — waiting for it to come back…", "板子拔掉了 —— 等它回来……"},
      {"monitorFailed", "Couldn't open {port}: {error}", "打不开 {port}：{error}"},
      {"monitorGone", "board disconnected", "板子断开了"},
      {"monitorBack", "board connected again", "板子又连上了"},
      {"monitorSendFailed", "couldn't send: {error}", "没发出去：{error}"},
      {"monitorLines", "📜 Lines", "📜 文字"},
      {"plotter", "📈 Plotter", "📈 绘图"},
      {"pinTimeline", "⏱ Pins", "⏱ 引脚"},
      {"plotShow", "Show the last", "显示最近"},
      {"plotAll", "everything", "全部"},
      {"plotSeconds", "{n} s", "{n} 秒"},
      {"plotMinutes", "{n} min", "{n} 分钟"},
      {"plotPause", "⏸ Pause", "⏸ 暂停"},
      {"plotResume", "▶ Go on", "▶ 继续"},
      {"plotAuto", "Fit the numbers", "自动调整范围"},
      {"plotMin", "lowest", "最低"},
      {"plotMax", "highest", "最高"},
      {"plotReset", "↺ Whole view", "↺ 看全部"},
      {"plotExport", "💾 Export CSV", "💾 导出 CSV"},
      {"plotLegend", "Click a name to hide or show its line", "点名字可以隐藏或显示这条线"},
      {"plotEmpty", "Print numbers with Serial.println() and each one becomes a line here 📈", "用 Serial.println() 打印数字，每个数字都会在这里连成一条线 📈"},
      {"pinsEmpty", "Press ▶ Run on the 🖥 virtual board to see each pin switch on and off over time.", "在 🖥 虚拟板上按 ▶ 运行，就能看到每个引脚什么时候通电、什么时候断电。"},
      {"whatWrong", "🔎 Asking your helper what went wrong…", "🔎 帮你问问小助手：哪里出错了？"},
      {"explainErr", "I tried to compile my Arduino sketch and got this error. Explain in simple words for {age} what's wrong and how to fix it:\n\n{error}", "我编译这段 Arduino 代码时报了下面的错。请用{age}能懂的简单话，解释哪里错了、怎么改：\n\n{error}"},
      {"circuit", "Circuit", "电路图"},
      {"code", "Code", "代码"},
      {"viewSchematic", "Schematic", "原理图"},
      {"viewBreadboard", "Breadboard", "面包板"},
      {"load", "📂 Load", "📂 打开"},
      {"copy", "Copy", "复制"},
      {"copied", "Copied", "已复制"},
      {"saveAs", "Save to a file", "存成文件"},
      {"copyFailed", "⚠️ Couldn't copy to the clipboard.", "⚠️ 复制到剪贴板失败。"},
      {"saveFailed", "⚠️ Couldn't save the file.", "⚠️ 保存文件失败。"},
      {"run", "▶ Run", "▶ 运行"},
      {"running", "⏳ Running…", "⏳ 运行中…"},
      {"portNone", "No port found", "未检测到端口"},
      {"portInsert", "Plug in the board, then pick a port", "插上板子后选端口"},
      {"refresh", "Refresh ports", "刷新端口"},
      {"compiling", "Okay — compiling and flashing it, give me a few seconds…", "好的，我来编译并烧录，请稍等几秒…"},
      {"done", "✅ Done — go look at your board! 🎉", "✅ 烧好了！看看你的板子吧 🎉"},
      {"fail", "Hmm, something went wrong. Let me take a look…", "出问题了，我来看看…"},
      {"portsHeader", "I found these ports — reply with a number to pick the one your board is on:", "我找到这些端口 —— 回复数字，选你板子接在哪个上："},
      {"portAutoTag", "← using this", "← 默认用这个"},
      {"portPicked", "Got it — I'll use {label}.", "好，用 {label}。"},
      {"portFound", "✅ Found your board on {label}.", "✅ 找到板子了：{label}。"},
      {"noPorts", "I don't see a board yet — plug it in with the USB cable, then tap ↻ next to the port menu.", "还没看到板子 —— 用 USB 线插上，再点端口菜单旁边的 ↻。"},
      {"noBoard", "I don't see a board yet — plug it in with the USB cable, then press ▶ Run 🙂", "还没看到板子 —— 用 USB 线插上，再点 ▶ 运行 🙂"},
      {"virtualBoard", "🖥 Virtual board", "🖥 虚拟板子"},
      {"simCompiling", "Okay — compiling it for the virtual board, give me a few seconds…", "好的，我来编译，然后放到虚拟板子上运行，请稍等几秒…"},
      {"simRunning", "▶ Running on the virtual board", "▶ 正在虚拟板子上运行"},
      {"simStarted", "🖥 It's running on the virtual board — watch the circuit! 👀", "🖥 已经在虚拟板子上运行了——看看电路吧！👀"},
      {"lessonDone", "🎉 You did it! “{title}” works — lesson {number} is done! ⭐", "🎉 你做到了！「{title}」成功了——第 {number} 课完成啦！⭐"},
      {"simCrashed", "💥 The virtual board stopped: the sketch jumped to a place with no program, so the chip crashed. Let's look at the code together 🙂", "💥 虚拟板子停了：程序跳到了没有代码的地方，芯片崩溃了。我们一起看看代码吧 🙂"},
      {"simFinished", "💤 The virtual board stopped: the sketch switched the chip off.", "💤 虚拟板子停了：程序把芯片关掉了。"},
      {"simFailed", "❌ The virtual board couldn't start: {error}", "❌ 虚拟板子启动不了：{error}"},
      {"simPress", "Hold to press {name}", "按住来按 {name}"},
      {"simLight", "light", "光线"},
      {"simKnob", "knob", "旋钮"},
      {"simBoardLed", "On-board LED (pin 13)", "板载 LED（13 号引脚）"},
      {"simSounding", "🔊 beeping", "🔊 在响"},
      {"simSoundToggle", "🔈 Play the notes", "🔈 放出声音"},
      {"simTilt", "Hold to tilt the {name}", "按住来倾斜{name}"},
      {"simWave", "Wave at the {name}", "对{name}挥挥手"},
      {"simFlip", "Flip the {name}", "拨一下{name}"},
      {"uiTimeout", "Hmm, that took too long so I stopped it. Check the USB cable and the port, then try ▶ Run again 🙂", "嗯，太久了我先停下来了。检查一下 USB 线和端口，再点 ▶ 运行 试试 🙂"},
      {"webPreview", "⚠️ Web preview: compiling and flashing only work in the desktop app.\nOpen the desktop app, then ▶ Run will really compile and upload to the board.", "⚠️ 网页预览模式：编译和烧录只能在桌面 App 里用。\n打开桌面 App 后，点 ▶ 运行 就会真正编译并上传到板子。"},
      {"webPreviewMsg", "(You can't flash in the web preview; in the desktop app, ▶ Run really uploads to the board.)", "（网页预览里不能烧录；桌面 App 里点 ▶ 才会真正上传到板子。）"},
      {"confirmRun", "Your helper wants to flash this to the board — try it?", "小助手想把代码烧录到板子上，试试吗？"},
      {"confirmClear", "Your helper wants to clear the code — sure?", "小助手想清空代码框，确定吗？"},
      {"confirmYes", "Yes, go ▶", "好，来吧 ▶"},
      {"confirmNo", "Not yet", "先不要"},
      {"codeCleared", "🧹 Cleared the editor.", "🧹 代码框清空了。"},
      {"circuitUpdated", "🔌 Updated the circuit!", "🔌 电路图更新好了！"},
      {"circuitRetrying", "🔧 That wiring wasn't quite right — let me fix it…", "🔧 刚才的接线不太对 —— 我调整一下…"},
      {"circuitBad", "Hmm, I couldn't get that circuit right. Tell me again what you'd like and I'll retry.", "嗯，这个电路我没弄对。再跟我说一次你想要什么，我重新试。"},
      {"courseSaved", "💾 Saved as “{name}” — find it under 📂 Load.", "💾 已保存为「{name}」—— 在 📂 打开 里找得到。"},
      {"courseLoaded", "📂 Loaded “{name}”.", "📂 已打开「{name}」。"},
      {"courseMissing", "Hmm, I couldn't find that course.", "嗯，我找不到那个课程。"},
      {"courseBad", "Oops — that course looks broken, so I couldn't open it.", "哎呀 —— 这个课程好像坏了，我打不开它。"},
      {"setKey", "AI settings", "AI 设置"},
      {"setProvider", "AI provider", "AI 提供方"},
      {"setModel", "Model", "模型"},
      {"setApiKey", "API key", "API key"},
      {"setHint", "Leave the key empty to use the built-in AI (for testing).", "key 留空就用内置 AI（测试用）。"},
      {"setSave", "Save", "保存"},
      {"setCancel", "Cancel", "取消"},
      {"setSaved", "✅ Saved — now using your own AI.", "✅ 已保存 —— 现在用你自己的 AI 了。"},
      {"setCleared", "Switched back to the built-in AI.", "改回用内置 AI 了。"},
      {"setHintDirect", "Get an API key on your AI provider's website (for example console.anthropic.com, platform.openai.com or aistudio.google.com). It stays in this computer's keyring and goes only to that provider. “Local model” runs on this computer (for example with Ollama) and needs no key.", "在 AI 服务商的网站上申请 API key（比如 console.anthropic.com、platform.openai.com 或 aistudio.google.com）。key 只保存在这台电脑的钥匙串里，也只会发给这个服务商。“本机模型”在这台电脑上运行（比如用 Ollama），不需要 key。"},
      {"setClearedDirect", "AI settings removed. Choose an AI in ⚙ so I can talk again.", "AI 设置已删除。在 ⚙ 里选一个 AI，我就能继续聊天啦。"},
      {"setTest", "Test", "测试"},
      {"setTesting", "Testing…", "测试中…"},
      {"setTestOk", "✅ It works: {reply}", "✅ 可以用：{reply}"},
      {"setKeyNotNeeded", "not needed", "不需要"},
      {"setNeedKey", "Type the key first.", "先填写 key。"},
      {"updateSection", "App updates", "应用更新"},
      {"checkUpdate", "Check for updates", "检查更新"},
      {"loadTitle", "Open a course", "打开一个课程"},
      {"loadBuiltins", "Lessons", "课程"},
      {"loadSaved", "My courses", "我做的"},
      {"loadDone", "done", "已完成"},
      {"loadLessonProblems", "For a grown-up: these lesson files in the lessons folder could not be opened:", "给大人看：lessons 文件夹里的这些课程文件打不开："},
      {"progressSection", "Lessons done", "完成的课程"},
      {"progressNone", "No lesson finished yet — the first one is waiting!", "还没有完成的课程——第一课正等着你呢！"},
      {"progressExport", "Export as CSV", "导出为 CSV"},
      {"loadNoneSaved", "Nothing saved yet — make something cool and I'll save it for you! 🌟", "还没有保存过 —— 做点好玩的，我帮你存下来！🌟"},
      {"updateAvailable", "🎉 A new version (v{version}) is ready!", "🎉 有新版本（v{version}）啦！"},
      {"updateNow", "Update", "更新"},
      {"updating", "Updating…", "更新中…"},
      {"updateFailed", "Update failed ({error}). You can keep using this version.", "更新失败（{error}）。可以先继续用这个版本。"},
      {"updateChecking", "🔄 Checking for updates…", "🔄 正在检查更新…"},
      {"updateCheckFailed", "Couldn't check for updates ({error}).", "检查更新失败（{error}）。"},
      {"courseGreeting", "Your project “{name}” is open — shall we keep going? 🚀", "你的作品「{name}」已经打开啦，我们接着做吧！🚀"},
      {"boardDivider", "— Now on the {board} —", "—— 现在用的是 {board} ——"},
      {"welcomeBack", "— Welcome back, {name}! Here's where we stopped —", "—— {name}，欢迎回来！我们上次做到这里 ——"},
      {"restartLesson", "↺ Start this lesson over", "↺ 这一课重新开始"},
      {"confirmRestart", "Start this lesson over? Your circuit and code in it go away, and the lesson's own come back.", "要让这一课重新开始吗？你在这一课里的电路和代码会清掉，换回课本里原来的样子。"},
      {"lessonRestarted", "↺ “{title}” is back to the start — a fresh try!", "↺「{title}」回到开头啦，重新试一次吧！"},
      {"confirmRename", "Your helper wants to call you {name}, age {age} — is that right?", "小助手想叫你{name}，{age} 岁 —— 对吗？"},
      {"confirmRunVirtual", "Your helper wants to run this on the virtual board — try it?", "小助手想在虚拟板子上运行这段代码，试试吗？"},
      {"simRunHint", "Building it for the virtual board…", "正在为虚拟板子编译…"},
      {"ownCircuitTitle", "Your own circuit · lesson {number}", "你自己的电路 · 第 {number} 课"},
      {"partsNeeded", "Needs: breadboard · {parts} · jumper wires", "需要：面包板 · {parts} · 杜邦线"},
      {"partsNothing", "Needs: {short} + USB cable (that's it)", "需要：{short} + USB 线（就这些）"},
      {"someAge", "a kid", "小朋友"},
      {"keyringNote", "For a grown-up: the key is kept in this computer's keyring. If the computer asks you to choose a password for a new keyring, that is where it goes — pick one you will remember.", "给大人看：key 会存进这台电脑的密钥环。如果电脑请你为新的密钥环设一个密码，就是为了保管它 —— 设一个你记得住的密码就好。"},
      {"updateBySystem", "Wirelet {version} was installed by this computer's package manager. A grown-up can update it with the system's software updater.", "Wirelet {version} 是用这台电脑的软件包管理器装的。请大人用系统自带的“软件更新”来升级。"},
      {"sketchNotWritten", "For a grown-up: I could not write the sketch into this computer's temporary folder, so nothing was built ({error}). Check that the home folder can be written to.", "给大人看：程序没能写进这台电脑的临时文件夹，所以这次没有编译（{error}）。请看看主文件夹能不能写入。"},
      {"loadDeleteAsk", "Delete “{name}” for good? It can't come back.", "要把「{name}」永远删掉吗？删了就找不回来了。"},
      {"plotDropped", "{n} more series not drawn: the plotter draws 16 at most.", "还有 {n} 组数据没画出来：绘图最多画 16 组。"},
      {"monitorSpeedMismatch", "🔤 The monitor shows jumbled signs: the board talks at {board} baud, but the monitor listens at {monitor}. Pick {board} in the monitor and the words come back.", "🔤 监视器里全是乱码：板子用 {board} 波特率说话，监视器却按 {monitor} 在听。把监视器换成 {board}，字就回来了。"},
      {"simSlow", "🐢 Running slower than a real board: this computer is busy.", "🐢 比真的板子跑得慢：这台电脑正忙着呢。"},
      {"tableSaved", "💾 Saved to {path}", "💾 已保存到 {path}"},
      {"storeSetAside", "For a grown-up: some saved data could not be read, so it was kept aside unchanged in the data file ({keys}) and started afresh.", "给大人看：有些保存的数据读不出来，已原样另存在数据文件里（{keys}），这部分重新开始。"},
      {"loadDeleteYes", "🗑 Delete it", "🗑 删掉"},
      {"loadDeleteNo", "Keep it", "留着"},
  };
  // Without this, a key that was added but not listed above would go unnoticed, because the loop
  // visits the rows and not the keys.
  EXPECT_EQ(std::size(cases), uiTextKeys().size());
  for (const auto& c : cases) {
    // Compares the optional itself and does not dereference it, so a key that no longer exists
    // fails with its name and the loop goes on to the next row.
    EXPECT_EQ(uiText(Lang::en, c.key), c.en) << c.key;
    EXPECT_EQ(uiText(Lang::zh, c.key), c.zh) << c.key;
  }
}

namespace {
// Whether ASCII punctuation touches a Chinese character or full-width punctuation.
bool halfWidthBesideChinese(std::string_view text) {
  std::vector<char32_t> chars;
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // The first byte tells the length: below 0x80 one byte, below 0xE0 two, below 0xF0 three,
    // otherwise four. A continuation byte in this place would be taken for the start of a two-byte
    // character, which is why i has to land on first bytes.
    const int length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    // Clears the length bits of the first byte. For three bytes the mask is 0xFF >> 4 = 0x0F, so
    // 0xE4 leaves 4.
    char32_t c = length == 1 ? byte : byte & (0xFF >> (length + 1));
    // Each further byte adds six bits. For E4 B8 AD the value goes from 4 to 0x138 and then to
    // 0x4E2D, the character 中. The bound keeps a character that is cut off at the end from reading
    // past the text.
    for (int k = 1; k < length && i + k < text.size(); ++k)
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    chars.push_back(c);
    // Moves on by the full length even if the text ended early; i then lies past the end and the
    // loop stops.
    i += static_cast<std::size_t>(length);
  }
  // Three ranges count as Chinese: the common ideographs, the CJK punctuation with marks such as 。
  // and 「, and the full-width forms with ！ and （. The long dash, the ellipsis and curly quotes lie
  // outside them, so an ASCII mark beside one of those is not reported on their account.
  const auto chinese = [](char32_t c) {
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFFEF);
  };
  // Only marks that have a full-width counterpart in these texts are looked for. Full stops,
  // hyphens and slashes are left out, so file names, addresses and words such as Wi-Fi do not
  // count.
  const std::u32string_view ascii = U",:;!?()";
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (ascii.find(chars[i]) == std::u32string_view::npos) continue;
    // Either side is enough: in "好,用" the comma has a Chinese character next to it and the result
    // is true, while in "key: 中" the colon stands between a letter and a space and passes. The
    // index checks come first in each pair, so a mark at the start or the end of the text is
    // compared with its one neighbour.
    if ((i > 0 && chinese(chars[i - 1])) || (i + 1 < chars.size() && chinese(chars[i + 1])))
      return true;
  }
  return false;
}
}  // namespace

// Covers characters that look alike or cannot be seen, which a reader of the table above could
// easily miss. They are written as escapes here so that the exact code point is visible in the
// source.
TEST(UiTexts, PunctuationExceptionsAreKept) {
  const auto& en = uiTexts(Lang::en);
  const auto& zh = uiTexts(Lang::zh);
  // U+FE0F after the warning sign and the pencil.
  EXPECT_EQ(en.copyFailed.substr(0, 7), "\u26A0\uFE0F ");
  // Seven bytes: three for the pencil, three for U+FE0F and one for the space. U+FE0F asks for the
  // coloured emoji form and has no shape of its own, so losing it would be hard to spot by eye.
  EXPECT_EQ(en.codeApplied.substr(0, 7), "\u270F\uFE0F ");
  // Chinese punctuation is full-width wherever it meets Chinese text.
  for (const auto key : uiTextKeys())
    EXPECT_FALSE(halfWidthBesideChinese(*uiText(Lang::zh, key))) << key;
  // The lists are not among the keys, so the loop above has not seen them.
  for (const auto line : zh.welcome) EXPECT_FALSE(halfWidthBesideChinese(line)) << line;
  for (const auto line : zh.onboarding) EXPECT_FALSE(halfWidthBesideChinese(line)) << line;
  // The previous check also passes for a line with no punctuation at all; this one makes sure that
  // the full-width exclamation mark is really there.
  EXPECT_NE(zh.welcome[0].find("\uFF01"), std::string_view::npos);
  EXPECT_EQ(zh.webPreviewMsg.substr(0, 3), "\uFF08");
  // A full-width bracket takes three bytes in UTF-8, so the last three bytes are the closing one.
  EXPECT_EQ(zh.webPreviewMsg.substr(zh.webPreviewMsg.size() - 3), "\uFF09");
  // Latin words inside a Chinese sentence: the spaces around "key" and "AI" stay, while the
  // brackets and the full stop are full-width.
  EXPECT_EQ(zh.setHint, "key 留空就用内置 AI（测试用）。");
  // The name stands in curly quotes, U+201C and U+201D, not in the straight ASCII ones.
  EXPECT_EQ(en.courseSaved, "💾 Saved as \u201C{name}\u201D — find it under 📂 Load.");
}

// Values are put in as they are: matched by name, not escaped, not trimmed and not searched again
// for placeholders.
TEST(UiTexts, PlaceholdersAreFilledWithValuesUnchanged) {
  const auto& en = uiTexts(Lang::en);
  // Four placeholders in one template, with the quotes, the dash and the spaces around them
  // untouched.
  EXPECT_EQ(fillText(en.lessonMsg, {{"number", "2"},
                                    {"title", "A button switch"},
                                    {"stars", "★★"},
                                    {"intro", "Press it!"}}),
            "Lesson 2: \u201CA button switch\u201D ★★ \u2014 Press it!");
  // The value contains its own placeholder, markup and outer spaces. If the result were searched
  // again, the {name} inside the value would be replaced too and the text would grow; instead it
  // comes out once, with both spaces and the tags intact.
  EXPECT_EQ(fillText(en.courseSaved, {{"name", " <b>{name}</b> "}}),
            "💾 Saved as \u201C <b>{name}</b> \u201D — find it under 📂 Load.");
  // The value brings its own spaces and dash into a Chinese sentence, and the full stop of the
  // template follows it directly.
  EXPECT_EQ(fillText(uiTexts(Lang::zh).portPicked, {{"label", "COM3 — Arduino Mega"}}),
            "好，用 COM3 — Arduino Mega。");
  // The template has {age} before {error}, but the values come the other way round, so the name
  // decides and not the position. The two line breaks of the template are kept as well.
  EXPECT_EQ(fillText(en.explainErr, {{"error", "x.ino:3: error"}, {"age", "an 11-year-old"}}),
            "I tried to compile my Arduino sketch and got this error. Explain in simple words for "
            "an 11-year-old what's wrong and how to fix it:\n\nx.ino:3: error");
  // Three things at once: {a} becomes the text "{b}", the {b} in the template has no value and
  // stays as it is, and the last brace is never closed and is copied through. That gives "{b}",
  // "{b}" and "{" in a row.
  EXPECT_EQ(fillText("{a}{b}{", {{"a", "{b}"}}), "{b}{b}{");
}

// Covers what the table of keys leaves out: the lines of the lists, and the texts that functions
// build from a name, a board or a version.
TEST(UiTexts, ListsAndComputedTexts) {
  // The name goes into the first line and the board into the second, so both arguments are seen in
  // the result.
  const auto en = welcomeLines(Lang::en, "Mia", "Arduino Mega 2560");
  EXPECT_EQ(en[0], "Hi Mia! 👋 I'm your Arduino helper.");
  EXPECT_EQ(en[1],
            "We'll use your Arduino Mega 2560 and turn code into lights and circuits that react — "
            "one step at a time.");
  EXPECT_EQ(welcomeLines(Lang::zh, "小明", "ESP32")[0], "嗨 小明！👋 我是你的 Arduino 小助手。");
  EXPECT_EQ(uiTexts(Lang::zh).onboarding[1], "先告诉我：你叫什么名字呀？今年几岁啦？🙂");
  // Picked by index, so moving the hints around fails here even if no wording changes.
  EXPECT_EQ(uiTexts(Lang::en).runHints[3],
            "A bit slow — is the USB cable in and the right port picked?");
  // Icon and label are separate fields, and the label holds no icon of its own.
  const auto& quick = uiTexts(Lang::zh).quickActions;
  EXPECT_EQ(quick[4].icon, "💾");
  EXPECT_EQ(quick[4].label, "存下来");
  // Goes through the Chinese list and reads the English one at the same index, so the two must
  // have their actions in the same order. An action that is added or moved in one language has to
  // be added or moved in the other.
  for (std::size_t i = 0; i < quick.size(); ++i)
    EXPECT_EQ(quick[i].icon, uiTexts(Lang::en).quickActions[i].icon);

  // An empty version leaves out the brackets altogether instead of showing an empty pair. With a
  // version, English puts a space and ASCII brackets before the full stop, while Chinese uses
  // full-width brackets and no space, in line with the punctuation rule above.
  const struct {
    Lang lang;
    const char* version;
    const char* text;
  } none[] = {
      {Lang::en, "", "✅ You're on the latest version."},
      {Lang::en, "0.3.2", "✅ You're on the latest version (0.3.2)."},
      {Lang::zh, "", "✅ 已经是最新版了。"},
      {Lang::zh, "0.3.2", "✅ 已经是最新版了（0.3.2）。"},
  };
  for (const auto& c : none) EXPECT_EQ(updateNone(c.lang, c.version), c.text);
}
