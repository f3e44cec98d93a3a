// The page's intents reaching the workspace through the bridge's command table.
#include "app/intents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "app/bridge_contract.h"
#include "app/commands.h"
#include "support/workspace_fixture.h"
#include "workspace/view_model.h"

namespace {

using namespace wirelet;
using app::Json;

// Sends JSON-argument intents to an open workspace and checks what they change, or the exact error
// text when they are refused. The fixture's constructor opens the workspace, so a test can
// dispatch at once, and send() hands back success or the error string for the test to read. State
// builds up within a test, so the order of sends matters: text must be typed before it is
// submitted, and a question must be asked before it is answered. The tests near the end compare
// the declared contract with the handlers, the generated page types and the built view model.
struct IntentsTest : wirelet::testing::WorkspaceFixture {
  IntentsTest() { open(); }
  // Parses `args` as JSON text first, so every call needs valid JSON, with "{}" for an intent that
  // takes nothing. The result holds either no value or the error string.
  std::expected<void, std::string> send(std::string_view name, const char* args) {
    return app::dispatchIntent(*wsPtr, name, Json::parse(args));
  }
};

// Each row is an intent, its arguments and the whole error expected. The rows separate a missing
// key from a value of the wrong kind and from a value outside the listed choices: 1234 is a whole
// number, yet is refused because it is not a listed speed. An array in place of an object is
// reported as a missing key.
TEST_F(IntentsTest, MalformedArgumentsAreRejectedAndChangeNothing) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"ui.input", "{}", "invalid args `text` for command `ui.input`: missing required key text"},
      {"ui.input", R"({"text":5})",
       "invalid args `text` for command `ui.input`: expected a string"},
      {"ui.quick", R"({"index":-1})",
       "invalid args `index` for command `ui.quick`: expected a whole number ≥ 0"},
      {"ui.quick", R"({"index":"1"})",
       "invalid args `index` for command `ui.quick`: expected a whole number ≥ 0"},
      {"ui.lang", R"({"lang":"fr"})",
       "invalid args `lang` for command `ui.lang`: expected one of en, zh"},
      {"ui.tab", R"({"tab":null})", "invalid args `tab` for command `ui.tab`: expected a string"},
      {"ui.view", R"({"view":"3d"})",
       "invalid args `view` for command `ui.view`: expected one of schematic, breadboard"},
      {"ui.confirm", R"({"yes":1})",
       "invalid args `yes` for command `ui.confirm`: expected true or false"},
      {"ui.codeChanged", "[]",
       "invalid args `text` for command `ui.codeChanged`: missing required key text"},
      {"ui.monitor.baud", R"({"baud":1234})",
       "invalid args `baud` for command `ui.monitor.baud`: expected one of the listed speeds"},
      {"ui.monitor.ending", R"({"ending":"lf"})",
       "invalid args `ending` for command `ui.monitor.ending`: expected one of none, nl, cr, crlf"},
      {"ui.nothing", "{}", "unknown command `ui.nothing`"},
  };
  // Taken before the loop, so the comparisons after it show that none of the refused intents
  // touched the code or the chat.
  const auto code = state().code;
  const auto messages = chat().messages().size();
  for (const auto& [name, args, error] : cases) {
    const auto result = send(name, args);
    // This has to stop the test, because error() may not be read from a result that holds success.
    ASSERT_FALSE(result) << name << " " << args;
    EXPECT_EQ(result.error(), error);
  }
  EXPECT_EQ(state().code, code);
  EXPECT_EQ(chat().messages().size(), messages);
  // The refused "fr" must leave the language as it was.
  EXPECT_EQ(state().lang, base::Lang::en);
}

TEST_F(IntentsTest, TypedTextIsSubmittedTrimmedToTheTutor) {
  ASSERT_TRUE(send("ui.input", R"({"text":"  make it blink  "})"));
  // The spaces stay in the input box while the child types; trimming happens on submission, which
  // also empties the box.
  EXPECT_EQ(state().input, "  make it blink  ");
  ASSERT_TRUE(send("ui.send", "{}"));
  EXPECT_EQ(state().input, "");
  // Ends the test here if no turn was made, since the next lines index the first one.
  ASSERT_EQ(flows.turns.size(), 1u);
  EXPECT_EQ(flows.turns[0].modelText, "make it blink");
  EXPECT_EQ(flows.turns[0].bubbleText, "make it blink");
  ASSERT_TRUE(send("ui.quick", R"({"index":0})"));
  // A quick button makes a turn with two texts: a short label for the chat bubble and a full
  // request for the model. For typed text the two are the same.
  EXPECT_EQ(flows.turns[1].bubbleText, "💡 Explain");
  EXPECT_EQ(flows.turns[1].modelText,
            "Explain what this code does, in simple words I can understand.");
}

TEST_F(IntentsTest, PanelIntentsChangeTheWorkspace) {
  ASSERT_TRUE(send("ui.tab", R"({"tab":"code"})"));
  EXPECT_EQ(state().tab, workspace::Tab::code);
  ASSERT_TRUE(send("ui.view", R"({"view":"breadboard"})"));
  EXPECT_EQ(state().view, workspace::View::breadboard);
  // Read just before the edit, so the later comparison covers that edit alone.
  const auto revision = state().codeRevision;
  ASSERT_TRUE(send("ui.codeChanged", R"({"text":"int typed;"})"));
  EXPECT_EQ(state().code, "int typed;");
  EXPECT_EQ(state().codeRevision, revision);  // the editor's own text is not sent back to it
  ASSERT_TRUE(send("ui.lang", R"({"lang":"zh"})"));
  EXPECT_EQ(state().lang, base::Lang::zh);
  // The child typed code, so the board switch waits for their yes.
  ASSERT_TRUE(send("ui.board", R"({"id":"esp32"})"));
  // The new board is held as pending, and boardId takes it once the yes arrives.
  EXPECT_EQ(state().pendingBoard, "esp32");
  ASSERT_TRUE(send("ui.confirm", R"({"yes":true})"));
  EXPECT_EQ(state().boardId, "esp32");
  ASSERT_TRUE(send("ui.run", "{}"));
  EXPECT_EQ(flows.runs, 1);
}

// The same delete and lesson intents are sent with the dialog closed and then open. While it is
// closed they still report success but have no effect, so the test has to look at the stored
// courses and the lesson index rather than at the result.
TEST_F(IntentsTest, DialogIntentsReachOnlyWhatTheOpenDialogLists) {
  turn({tutor::SaveCourse{"Robot"}});
  // A copy of the id, because it is used again after the dialog has been opened and the course's
  // deletion asked for twice.
  const std::string id = state().currentCourse->id();
  // Nothing is deleted or picked while the dialog is closed.
  ASSERT_TRUE(send("ui.load.delete", (R"({"id":")" + id + R"("})").c_str()));
  EXPECT_NE(stored("courses"), "[]");
  ASSERT_TRUE(send("ui.load.lesson", R"({"index":2})"));
  EXPECT_EQ(state().lessonIdx, 0u);

  ASSERT_TRUE(send("ui.load.open", "{}"));
  EXPECT_TRUE(load().isOpen());
  // A ✕ asks first; "keep it" keeps it, a yes deletes it.
  ASSERT_TRUE(send("ui.load.delete", (R"({"id":")" + id + R"("})").c_str()));
  EXPECT_EQ(load().deleting(), id);
  EXPECT_EQ(load().courses().size(), 1u);
  EXPECT_EQ(workspace::ViewModelBuilder().build(*wsPtr)["load"]["courses"][0]["deleteAsk"],
            "Delete “Robot” for good? It can't come back.");
  ASSERT_TRUE(send("ui.load.deleteAnswer", R"({"yes":false})"));
  // A no clears the remembered id. That is why the yes sent next, with nothing asked, deletes
  // nothing.
  EXPECT_EQ(load().deleting(), "");
  EXPECT_EQ(load().courses().size(), 1u);
  EXPECT_NE(stored("courses"), "[]");
  ASSERT_TRUE(send("ui.load.deleteAnswer", R"({"yes":true})")) << "a yes with nothing asked";
  EXPECT_EQ(load().courses().size(), 1u);
  ASSERT_TRUE(send("ui.load.delete", (R"({"id":")" + id + R"("})").c_str()));
  ASSERT_TRUE(send("ui.load.deleteAnswer", R"({"yes":true})"));
  EXPECT_TRUE(load().courses().empty());
  // Deleting the last course leaves the dialog open, whereas picking a lesson below closes it.
  EXPECT_TRUE(load().isOpen());
  ASSERT_TRUE(send("ui.load.lesson", R"({"index":2})"));
  EXPECT_FALSE(load().isOpen());
  // Index 2 was ignored while the dialog was closed; now it is taken.
  EXPECT_EQ(state().lessonIdx, 2u);

  ASSERT_TRUE(send("ui.settings.open", "{}"));
  ASSERT_TRUE(send("ui.settings.model", R"({"text":"my-model"})"));
  ASSERT_TRUE(send("ui.settings.provider", R"({"id":"openai"})"));
  // Choosing a provider replaces the model typed a moment earlier, so "my-model" gives way to that
  // provider's own.
  EXPECT_EQ(settings().draft().model, "gpt-4o");
  ASSERT_TRUE(send("ui.settings.cancel", "{}"));
  EXPECT_FALSE(settings().isOpen());
}

// The context carries just a loop and the save grants, with no workspace. The answer is expected
// as soon as dispatch returns, as the loop is never run here.
TEST(CommandTableIntentsTest, IntentsWithoutAWorkspaceAreRefused) {
  base::ManualLoop loop;
  host::SaveGrants grants;
  app::CommandTable table(app::CommandContext{loop, grants});
  std::optional<std::pair<bool, Json>> answer;
  table.dispatch("ui.send", Json::object(), app::Answer([&](bool ok, Json value) {
                   answer = {ok, std::move(value)};
                 }));
  // Guards the dereferences below, which need an answer to be there.
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->first);
  EXPECT_EQ(answer->second, "the workspace is not open");
}

// Arguments every intent's declaration says it takes, each with a value of its kind.
Json declaredArgs(const app::IntentSpec& spec) {
  // Builds one acceptable value for each declared argument: false for a flag, 0 for an index, the
  // last choice where choices are listed, and "x" for free text. `baud` is declared as an index
  // but must be a listed speed, so it gets 9600 instead of 0.
  Json args = Json::object();
  for (const app::IntentArg& arg : spec.args) {
    if (arg.kind == app::ArgKind::flag)
      args[std::string(arg.name)] = false;
    else if (arg.kind == app::ArgKind::index)
      args[std::string(arg.name)] = std::uint64_t{arg.name == "baud" ? 9600u : 0u};
    else
      args[std::string(arg.name)] = arg.choices.empty() ? "x" : std::string(arg.choices.back());
  }
  return args;
}

TEST_F(IntentsTest, TheContractNamesEveryIntentWithTheArgumentsItsHandlerReads) {
  std::set<std::string_view> declared, handled;
  for (auto list : {app::workspaceIntentSpecs(), app::gateIntentSpecs()})
    for (const app::IntentSpec& spec : list) declared.insert(spec.name);
  for (std::string_view name : app::intentNames()) handled.insert(name);
  // Comparing whole sets fails both ways: for a declared intent with no handler and for a handler
  // nobody declared.
  EXPECT_EQ(declared, handled);

  // What the declaration says is accepted; leaving out its first argument is refused by name.
  for (const app::IntentSpec& spec : app::workspaceIntentSpecs()) {
    // The remaining intents run one after another on the same workspace, so each must accept its
    // declared arguments in whatever state the earlier ones left.
    if (spec.name == "ui.load.lesson" || spec.name == "ui.update.install") continue;  // switches away
    SCOPED_TRACE(std::string(spec.name));
    const auto accepted = app::dispatchIntent(*wsPtr, spec.name, declaredArgs(spec));
    EXPECT_TRUE(accepted.has_value()) << accepted.error();
    if (spec.args.empty()) continue;
    const auto refused = app::dispatchIntent(*wsPtr, spec.name, Json::object());
    ASSERT_FALSE(refused.has_value());
    // The backquotes are part of the search, so the error has to name the argument itself and not
    // merely contain its letters inside another word.
    EXPECT_NE(refused.error().find("`" + std::string(spec.args[0].name) + "`"), std::string::npos)
        << refused.error();
  }
}

TEST(BridgeContract, ThePagesTypesAreTheContractsAndItsSlicesTheViewModels) {
  // Opened in binary so that line endings are compared as they were written.
  std::ifstream file(WIRELET_PAGE_CONTRACT, std::ios::binary);
  ASSERT_TRUE(file) << "the build writes " << WIRELET_PAGE_CONTRACT;
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_EQ(text.str(), app::pageContractTypes());
  // Equality alone would pass if the generator were wrong in both places, so one line is also
  // checked against a literal.
  EXPECT_NE(text.str().find(R"("ui.monitor.ending": { ending: "none" | "nl" | "cr" | "crlf"; };)"),
            std::string::npos);
}

TEST_F(IntentsTest, TheViewModelHasExactlyTheContractsSlices) {
  workspace::ViewModelBuilder builder;
  std::set<std::string> built;
  const Json vm = builder.build(*wsPtr);
  // Collects the top-level keys alone; what each slice holds is not compared here.
  for (const auto& [key, value] : vm.items()) built.insert(key);
  built.insert("gate");  // added by the sign-in gate around the workspace's
  std::set<std::string> declared;
  for (std::string_view slice : app::viewModelSlices()) declared.insert(std::string(slice));
  EXPECT_EQ(built, declared);
}

}  // namespace
