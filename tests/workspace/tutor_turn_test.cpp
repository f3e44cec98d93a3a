/*
 * Drives tutor turns from the child's message to the last action of the reply, and checks what
 * ends up in the chat, the history and the workspace. The fixture tests open a workspace, send a
 * message and then play the provider by hand: gateway->text passes the reply so far,
 * gateway->reply ends the turn with its tool calls, and gateway->fail breaks it off. Time moves
 * when a test calls loop.advance, so the turn limit is reached without waiting. Chat and history
 * are checked apart, because an error line appears in the chat but stays out of the history.
 */
#include "workspace/tutor_turn.h"

#include <gtest/gtest.h>

#include "support/live_flows.h"
#include "tutor/prompt.h"

using namespace wirelet;
using namespace std::chrono_literals;
using workspace::Json;
using workspace::Role;
using workspace::Tab;

namespace {

using TutorTurnTest = wirelet::testing::LiveFlowsFixture;

ports::ToolCall call(std::string name, const char* args) {
  return {std::move(name), Json::parse(args)};
}

// An updateCircuit call carrying the parts and nets of `circuit`.
ports::ToolCall circuitCall(const char* circuit) {
  // The fixtures are whole circuit records; only these two fields become arguments, so anything
  // else in the record does not reach the tool.
  const Json record = Json::parse(circuit);
  Json args = Json::object();
  args["parts"] = record["parts"];
  args["nets"] = record["nets"];
  return {"updateCircuit", args};
}

// Flattens the entries to pairs, which compare with == against a literal list and print readably
// when a check fails.
std::vector<std::pair<std::string, std::string>> historyOf(const workspace::WorkspaceState& s) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (const auto& entry : s.history) entries.emplace_back(entry.role, entry.content);
  return entries;
}

using History = std::vector<std::pair<std::string, std::string>>;

std::vector<std::string> texts(const workspace::ChatLog& chat) {
  std::vector<std::string> out;
  for (const auto& message : chat.messages()) out.push_back(message.text);
  return out;
}

TEST_F(TutorTurnTest, ReplyStreamsIntoOneBubbleThenItsCodeIsApplied) {
  auto& ws = openLive();
  // Counted before sending, so the checks below hold however many bubbles opening the workspace
  // has put in the chat.
  const std::size_t before = chat().messages().size();
  send("  make it blink  ");
  ASSERT_EQ(gateway->calls.size(), 1u);
  EXPECT_TRUE(state().busy);
  EXPECT_TRUE(state().thinking);
  EXPECT_EQ(state().input, "");
  // The request: this moment's prompt, the history ending with the trimmed text, every tool.
  const ports::ChatRequest& request = gateway->last().request;
  EXPECT_EQ(request.system, ws.systemPrompt());
  ASSERT_EQ(request.messages.size(), 1u);
  EXPECT_EQ(request.messages[0].role, "user");
  EXPECT_EQ(request.messages[0].content, "make it blink");
  EXPECT_EQ(request.tools.size(), tutor::tutorTools().size());
  EXPECT_EQ(chat().messages().back().text, "make it blink");
  EXPECT_EQ(chat().messages().back().role, Role::user);

  gateway->text("Hel");
  EXPECT_FALSE(state().thinking);
  // Each call to text carries the whole reply so far, not the new piece: "Hel" then "Hello" must
  // show as "Hello", not "HelHello". The count of before + 2 is the child's bubble plus one reply
  // bubble.
  gateway->text("Hello");
  ASSERT_EQ(chat().messages().size(), before + 2);
  EXPECT_EQ(chat().messages().back().text, "Hello");
  EXPECT_TRUE(chat().messages().back().md);
  EXPECT_EQ(chat().messages().back().role, Role::ai);

  // In the raw string \n is a backslash and an n; the JSON parser turns it into the line break
  // that the check on state().code expects.
  gateway->reply("Hello", {call("setCode", R"({"source":"void setup(){}\nvoid loop(){}"})")});
  EXPECT_EQ(state().code, "void setup(){}\nvoid loop(){}");
  // Looked up by position, because applying the code may add a bubble after the reply.
  EXPECT_EQ(chat().messages()[before + 1].text, "Hello");
  EXPECT_EQ(historyOf(state()), (History{{"user", "make it blink"}, {"assistant", "Hello"}}));
  EXPECT_FALSE(state().busy);
  EXPECT_FALSE(state().thinking);
  EXPECT_FALSE(tutorFlow->inFlight());
}

TEST_F(TutorTurnTest, AReplyOver64KBIsCutWithANoticeAndTheHistoryKeepsTheCut) {
  const std::string notice =
      "✂️ That answer got too long, so I stopped it here. Ask me for the rest in smaller pieces 🙂";
  // 65,535 bytes of "a" and then "电" (3 bytes) straddles the limit: the cut keeps whole
  // characters.
  const std::string head(workspace::kMaxReply - 1, 'a');
  // The three bytes of the character would end at 65,538, past the limit of 65,536, so the cut
  // falls back to the end of head. The notice comes on top of the limit and is not counted in it.
  const std::string kept = head + "\n\n" + notice;
  // The limit has to hold on both paths: text that crosses it while streaming, and a reply that
  // arrives in one piece with nothing streamed before it.
  for (const bool streamed : {true, false}) {
    SCOPED_TRACE(streamed ? "streamed" : "whole at the end");
    openLive();
    send("tell me everything");
    const std::string whole = head + "电" + std::string(5'000'000, 'b');
    if (streamed) {
      // One byte under the limit, so this is still shown in full; the next call is the one that
      // crosses it.
      gateway->text(head);
      gateway->text(head + "电b");
      EXPECT_EQ(chat().messages().back().text, kept);
      gateway->text(whole);  // nothing more shows
      EXPECT_EQ(chat().messages().back().text, kept);
    }
    gateway->reply(whole, {call("switchTab", R"({"tab":"code"})")});
    EXPECT_EQ(chat().messages().back().text, kept);
    EXPECT_FALSE(chat().messages().back().live);
    // The history holds the same cut text as the bubble, so the five million bytes are not sent
    // back with the next question.
    EXPECT_EQ(state().history.back().content, kept);
    EXPECT_EQ(state().tab, Tab::code);  // its actions still run
  }
}

TEST_F(TutorTurnTest, AFullDiskDuringATurnKeepsTheReplyAndTheOtherActions) {
  openLive();
  send("save it and show me the code");
  // Set after the message has gone out, so the failure begins with the reply's own saveCourse. The
  // two calls behind it must still run.
  storage->failWith = "database or disk is full";
  gateway->reply("Saved! Here it is.",
                 {call("saveCourse", R"({"name":"Lamp"})"), call("setCode", R"({"source":"int x;"})"),
                  call("switchTab", R"({"tab":"code"})")});
  // The texts are searched rather than indexed, which leaves the order of the reply and the
  // notices open.
  const auto shown = texts(chat());
  EXPECT_NE(std::find(shown.begin(), shown.end(), "Saved! Here it is."), shown.end());
  EXPECT_NE(std::find(shown.begin(), shown.end(),
                      "⚠️ “Lamp” isn't saved on this computer yet — it's kept here while Wirelet is "
                      "open, and I'll keep trying."),
            shown.end());
  // A storage error must not be reported as a failed turn, so neither the offline text nor the
  // general error may show up.
  for (const std::string& text : shown) {
    EXPECT_EQ(text.find("internet"), std::string::npos) << text;
    EXPECT_EQ(text.find("Something went wrong"), std::string::npos) << text;
  }
  EXPECT_EQ(state().code, "int x;");
  EXPECT_EQ(state().tab, Tab::code);
  EXPECT_EQ(state().history.back().content, "Saved! Here it is.");
  // The course becomes the current one although it could not be written.
  ASSERT_TRUE(state().currentCourse);
}

TEST(HistoryWithin, KeepsTheNewestWholeTurnsThatFit) {
  using M = std::vector<ports::ModelMessage>;
  const std::string k40(40, 'x'), k100(100, 'y');
  // A turn starts at a user entry and runs up to the next one. In the second case the contents add
  // up to 120 against 100; dropping the first entry alone would leave 80, but also an answer
  // without its question, so the whole turn goes and one entry remains. In the third case the last
  // two turns take 1 + 40 + 1 = 42 of 60, and the turn before them would make it 82.
  const struct {
    const char* what;
    M history;
    std::size_t budget;
    std::size_t kept;  // how many of the newest entries
  } cases[] = {
      {"everything fits", {{"user", "a"}, {"assistant", "b"}, {"user", "c"}}, 100, 3},
      {"the oldest turn goes whole", {{"user", k40}, {"assistant", k40}, {"user", k40}}, 100, 1},
      {"a turn of several entries stays whole",
       {{"user", k40}, {"assistant", ""}, {"user", "c"}, {"assistant", k40}, {"user", "e"}},
       60, 3},
      {"the newest turn goes however long", {{"user", "a"}, {"user", k100}}, 10, 1},
      {"an answer without its question is not sent", {{"assistant", "a"}, {"user", "b"}}, 100, 1},
      {"empty", {}, 10, 0},
  };
  for (const auto& c : cases) {
    const M kept = workspace::historyWithin(c.history, c.budget);
    // Stops here on a wrong length, since the loop below lines both lists up from their ends: with
    // 5 entries and 3 kept, kept[0] is compared with history[2].
    ASSERT_EQ(kept.size(), c.kept) << c.what;
    for (std::size_t i = 0; i < kept.size(); ++i)
      EXPECT_EQ(kept[i].content, c.history[c.history.size() - c.kept + i].content) << c.what;
  }
}

TEST_F(TutorTurnTest, ALongAfternoonSendsOnlyWhatFitsTheBudget) {
  openLive();
  // Thirty answers of 20,000 bytes make 600,000 in all, and each one stays below the length at
  // which a reply is cut.
  for (int i = 0; i < 30; ++i) {
    send("question " + std::to_string(i));
    gateway->reply(std::string(20'000, 'r'), {});
  }
  send("last question");
  std::size_t bytes = 0;
  for (const auto& entry : gateway->last().request.messages) bytes += entry.content.size();
  EXPECT_LE(bytes, workspace::kHistoryBudget);
  // Whole turns are dropped, so the unused part of the budget is smaller than one turn, here about
  // 20,011 bytes. The lower bound catches a history that is cut far more than needed.
  EXPECT_GT(bytes, workspace::kHistoryBudget - 25'000);
  EXPECT_EQ(gateway->last().request.messages.front().role, "user");
  EXPECT_EQ(gateway->last().request.messages.back().content, "last question");
}

TEST_F(TutorTurnTest, ASecondMessageWhileATurnRunsLeavesNoTrace) {
  auto& ws = openLive();
  send("first");
  // A copy, to be compared after the three attempts below.
  const auto messages = chat().messages();
  // The controls refuse, and a trigger that gets past them meets the guard.
  send("second");
  tutorFlow->runTutorTurn("third", "third");
  ws.quickAction(0);
  EXPECT_EQ(gateway->calls.size(), 1u);
  EXPECT_EQ(chat().messages(), messages);
  EXPECT_EQ(state().input, "second");  // kept for later
  // The one entry is "first": a question enters the history when it is sent, not when it is
  // answered.
  EXPECT_EQ(state().history.size(), 1u);
}

TEST_F(TutorTurnTest, ActionsOfAReplyRunInOrderAndRejectedCallsAreDropped) {
  struct Case {
    const char* name;
    std::vector<ports::ToolCall> calls;
    std::function<void(const workspace::WorkspaceState&, const workspace::ChatLog&)> check;
  };
  const std::vector<Case> cases = {
      {"only a circuit: no bubble, empty assistant entry",
       {circuitCall(wirelet::testing::kGoodCircuit)},
       [](const workspace::WorkspaceState& s, const workspace::ChatLog& chat) {
         EXPECT_EQ(s.circuit->record().dump(), Json::parse(wirelet::testing::kGoodCircuit).dump());
         EXPECT_EQ(s.history.back().content, "");
         EXPECT_EQ(chat.messages().back().role, Role::system);  // the circuit note, no reply bubble
       }},
      {"run then clearCode: only the newer waits",
       {call("run", "{}"), call("clearCode", "{}")},
       [](const workspace::WorkspaceState& s, const workspace::ChatLog&) {
         // Guards the dereference on the next line. ASSERT leaves just this lambda, so the checks
         // in the loop below still run.
         ASSERT_TRUE(s.pendingConfirm);
         EXPECT_TRUE(std::holds_alternative<tutor::ClearCode>(*s.pendingConfirm));
         EXPECT_FALSE(s.running());
       }},
      {"a rejected call beside good ones",
       {call("switchTab", R"({"tab":"sideways"})"), call("launchRocket", "{}"),
        call("switchTab", R"({"tab":"code"})")},
       [](const workspace::WorkspaceState& s, const workspace::ChatLog&) { EXPECT_EQ(s.tab, Tab::code); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Opened anew for each row, so no circuit, tab or waiting confirmation carries over from the
    // row before.
    openLive();
    send("go");
    gateway->reply("", c.calls);
    c.check(state(), chat());
    // The question and the answer, even where the answer has no text.
    EXPECT_EQ(state().history.size(), 2u);
    EXPECT_FALSE(state().busy);
  }
}

TEST_F(TutorTurnTest, FailuresReplaceThePartialReplyAndLeaveTheHistoryAsItWas) {
  using ports::ChatFailure;
  struct Case {
    const char* name;
    bool streamFirst;
    std::function<void(TutorTurnTest&)> fail;
    std::string expected;
    std::string detail;  // the grown-up's line after it; empty when none
  };
  const auto failing = [](ChatFailure kind, std::string message) {
    // Captures by value, because the returned function runs long after the arguments of failing
    // are gone.
    return [kind, message](TutorTurnTest& t) { t.gateway->fail("Error", message, kind); };
  };
  const std::vector<Case> cases = {
      {"key refused", false, failing(ChatFailure::auth, "invalid x-api-key"),
       "My AI didn't accept its key, so I can't think right now. Please ask a grown-up to check "
       "the key in ⚙.",
       "For a grown-up: invalid x-api-key"},
      {"no internet", false, failing(ChatFailure::network, "Could not resolve host: api.x.ai"),
       "I can't reach the internet — is the Wi-Fi on?",
       "For a grown-up: Could not resolve host: api.x.ai"},
      {"provider busy after text", true, failing(ChatFailure::busy, "Overloaded"),
       "My AI is very busy right now. Please try again in a minute 🙂", "For a grown-up: Overloaded"},
      {"anything else", true, failing(ChatFailure::other, "stream error"),
       "Something went wrong while I was thinking. Try asking me again 🙂",
       "For a grown-up: stream error"},
      {"nothing chosen", false, failing(ChatFailure::noProvider, "no AI provider has been chosen yet"),
       "I don't have an AI to think with yet. A parent needs to choose an AI in ⚙ once — then we "
       "can start! 🙂",
       ""},
      {"client abort", true, [](TutorTurnTest& t) { t.gateway->fail("AbortError", "aborted"); },
       "I took too long to think, so I stopped. Try asking me again in a moment 🙂", ""},
      {"turn limit", true, [](TutorTurnTest& t) { t.loop.advance(240s); },
       "I took too long to think, so I stopped. Try asking me again in a moment 🙂", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    openLive();
    // A finished turn goes first, so the check on the history shows that the failed question is
    // taken out while older entries stay.
    send("earlier");
    gateway->reply("fine");
    send("hello");
    // Taken after sending, so count - 1 is the child's bubble and count is where the error must
    // stand. With a partial reply that place is already filled and the error takes it over;
    // otherwise the chat grows by one.
    const std::size_t count = chat().messages().size();
    if (c.streamFirst) gateway->text("partial");
    c.fail(*this);
    // The error stands where the partial reply stood, or is appended; the child's bubble stays,
    // and the detail follows on a small line of its own.
    ASSERT_EQ(chat().messages().size(), count + 1 + (c.detail.empty() ? 0 : 1));
    EXPECT_EQ(chat().messages()[count - 1].text, "hello");
    const workspace::ChatMessage& said = chat().messages()[count];
    EXPECT_EQ(said.text, c.expected);
    EXPECT_EQ(said.role, Role::ai);
    EXPECT_FALSE(said.md);
    if (!c.detail.empty()) {
      EXPECT_EQ(chat().messages().back().text, c.detail);
      EXPECT_EQ(chat().messages().back().role, Role::system);
    }
    EXPECT_EQ(historyOf(state()), (History{{"user", "earlier"}, {"assistant", "fine"}}));
    EXPECT_FALSE(state().busy);
    EXPECT_FALSE(state().thinking);
  }
}

// What the child typed before a grown-up chose an AI is asked once one is chosen, not lost.
TEST_F(TutorTurnTest, AQuestionAskedBeforeAnAIWasChosenIsAskedOnceOneIs) {
  auto& ws = openLive();
  send("how do I make it blink faster?");
  gateway->fail("Error", "no AI provider has been chosen yet", ports::ChatFailure::noProvider);
  EXPECT_EQ(state().unsentForAI, "how do I make it blink faster?");
  // The failed attempt is in this count, so the check after saving sees just the request that
  // saving sets off.
  const std::size_t calls = gateway->calls.size();
  ws.settings().open();
  ws.settings().setProvider("openai");
  ws.settings().setKey("sk-test");
  ws.settings().save();
  ASSERT_EQ(gateway->calls.size(), calls + 1);
  EXPECT_EQ(gateway->last().request.messages.back().content, "how do I make it blink faster?");
  EXPECT_FALSE(state().unsentForAI);
  gateway->reply("Make the delay shorter!");
  EXPECT_EQ(lastText(), "Make the delay shorter!");
  // Asked once: the child's own bubble is not repeated.
  int asked = 0;
  for (const auto& m : chat().messages()) asked += m.text == "how do I make it blink faster?";
  EXPECT_EQ(asked, 1);
}

TEST_F(TutorTurnTest, NothingLateReachesTheChatAfterTheTurnLimit) {
  openLive();
  send("hello");
  // The limit is 240 seconds: one millisecond earlier the turn still runs, and the next step ends
  // it.
  loop.advance(239'999ms);
  EXPECT_TRUE(state().busy);
  loop.advance(1ms);
  // Copied after the limit has struck, so the line about taking too long is included and nothing
  // may follow it.
  const auto messages = chat().messages();
  gateway->text("late text");
  gateway->reply("late text", {call("switchTab", R"({"tab":"code"})")});
  EXPECT_EQ(chat().messages(), messages);
  EXPECT_EQ(state().tab, Tab::circuit);
  EXPECT_TRUE(state().history.empty());
  // The next question is a fresh turn.
  send("again");
  EXPECT_EQ(gateway->calls.size(), 2u);
}

TEST_F(TutorTurnTest, NoticesAppendedMidStreamStayPutWhileTheReplyGrows) {
  auto& ws = openLive();
  send("hello");
  gateway->text("A");
  const std::size_t reply = chat().messages().size() - 1;
  // Lands behind the growing bubble, so from here on the reply is no longer the last message and
  // must be found by its own place.
  ws.chat().append(Role::ai, "✅ Found your board on COM3.");
  gateway->text("AB");
  // The final text is longer than what was streamed, and the bubble keeps the streamed "AB".
  gateway->reply("ABC");
  EXPECT_EQ(chat().messages()[reply].text, "AB");  // the result adds no second bubble
  EXPECT_EQ(chat().messages()[reply + 1].text, "✅ Found your board on COM3.");
  EXPECT_EQ(chat().messages().size(), reply + 2);
}

TEST_F(TutorTurnTest, ARejectedCircuitStartsASilentRepairTurnInTheLanguageOfThatMoment) {
  auto& ws = openLive();
  ws.switchLanguage(base::Lang::zh);
  send("画个电路");
  gateway->reply("", {circuitCall(wirelet::testing::kBadCircuit)});
  ASSERT_EQ(gateway->calls.size(), 2u);
  const auto& repair = gateway->last().request.messages;
  // The child's question, the empty answer that carried the circuit, and the repair request.
  ASSERT_EQ(repair.size(), 3u);
  EXPECT_TRUE(repair.back().content.starts_with("刚才的 updateCircuit 没通过校验："))
      << repair.back().content;
  EXPECT_EQ(chat().messages().back().role, Role::system);  // the retry note, no child bubble
  // The repair request has not been answered yet, so the child's one question still keeps the
  // tutor busy.
  EXPECT_TRUE(state().busy);
  EXPECT_FALSE(state().pendingCircuitError);
}

TEST_F(TutorTurnTest, ALanguageSwitchBetweenTurnsStartsAFreshHistoryAndPrompt) {
  auto& ws = openLive();
  send("hello");
  gateway->reply("hi");
  ws.switchLanguage(base::Lang::zh);
  send("你好");
  const ports::ChatRequest& request = gateway->last().request;
  // Just the new question: the exchange from before the switch is gone.
  ASSERT_EQ(request.messages.size(), 1u);
  EXPECT_EQ(request.messages[0].content, "你好");
  EXPECT_EQ(request.system, ws.systemPrompt());
  EXPECT_NE(request.system, gateway->calls[0].request.system);
}

TEST_F(TutorTurnTest, ATurnWhoseConversationWasReplacedEndsQuietly) {
  auto& ws = openLive();
  send("hello");
  gateway->text("Hal");
  ws.switchBoard("esp32");
  // Copied after the switch, so whatever changing the board wrote is included; the old turn may
  // add nothing to it.
  const auto messages = chat().messages();
  gateway->text("Hallo");
  gateway->reply("Hallo", {call("switchTab", R"({"tab":"code"})")});
  EXPECT_EQ(chat().messages(), messages);
  EXPECT_TRUE(state().history.empty());
  EXPECT_EQ(state().tab, Tab::circuit);
  EXPECT_FALSE(state().busy);
}

TEST_F(TutorTurnTest, QuickPromptsShowTheLabelAndSendThePrompt) {
  auto& ws = openLive();
  ws.quickAction(0);
  ASSERT_EQ(gateway->calls.size(), 1u);
  EXPECT_EQ(gateway->last().request.messages.back().content,
            "Explain what this code does, in simple words I can understand.");
  // Skips the icon in front of the label by cutting behind the first space.
  EXPECT_EQ(chat().messages().back().text.substr(chat().messages().back().text.find(' ') + 1),
            "Explain");
  // Blank input sends nothing.
  gateway->reply("ok");
  send("   ");
  EXPECT_EQ(gateway->calls.size(), 1u);
  // Blank text is left in the input as typed, spaces included.
  EXPECT_EQ(state().input, "   ");
}

TEST_F(TutorTurnTest, AMissingGatewayIsToldInTheChat) {
  // An empty registry that gets everything back except the gateway. This has to happen before
  // openLive, so the workspace starts without one.
  ports = ports::PortRegistry();
  ports.setStorageAdapter(storage);
  ports.setCredentialStore(credentials);
  ports.setToolchainAdapter(tools);
  ports.setUpdaterAdapter(updater);
  openLive();
  send("hello");
  EXPECT_NE(chat().messages().back().text.find("AIGatewayPort not set"), std::string::npos);
  EXPECT_FALSE(state().busy);
  EXPECT_TRUE(state().history.empty());
}

}  // namespace
