// The code panel's host side: the sketch in a reply, the file name, copy and save.
#include "workspace/code_panel.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/workspace_fixture.h"
#include "workspace/view_model.h"

namespace {

using namespace wirelet;
using workspace::Role;

// Each row runs one reply through extractCodeBlock. A later block replaces an earlier one only
// when strictly longer, so of AAAA and BBBB the first stays.
TEST(ExtractCodeBlockTest, PicksTheLongestBlockLikeTheFenceRules) {
  struct Case {
    const char* name;
    std::string text;
    // Holds nullopt where nothing usable is found, which includes a closed block of blank lines:
    // that gives no sketch rather than an empty one.
    std::optional<std::string> sketch;
  };
  // Two rows turn on exact counting. With four backticks, the first three are followed by another
  // backtick instead of an info word and newline, so the opening matches from the second one. The
  // emoji takes four bytes in UTF-8 but two UTF-16 units, so counting bytes would wrongly let it
  // beat the three letters of abc.
  const Case cases[] = {
      {"no block", "Just words, no code.", std::nullopt},
      {"one block with info word", "Try:\n```cpp\nvoid setup() {}\n```\nok", "void setup() {}"},
      {"longer block wins over earlier shorter",
       "```\nshort\n```\ntext\n```cpp\nvoid loop() { blink(); }\n```", "void loop() { blink(); }"},
      {"equal length keeps the first", "```\nAAAA\n```\n```\nBBBB\n```", "AAAA"},
      {"only blank lines", "```cpp\n\n   \n\n```", std::nullopt},
      {"trailing space trimmed, leading kept", "```\n  int x;  \n\n```", "  int x;"},
      {"info word with a space is no opening", "``` cpp\nint a;\n```", std::nullopt},
      {"info word with a dot is no opening", "```main.ino\nint a;\n```", std::nullopt},
      {"carriage return after the info word", "```cpp\r\nint a;\r\n```", std::nullopt},
      {"closing backticks anywhere", "```\nint a; ```tail", "int a;"},
      {"unclosed block", "```cpp\nint a;\n", std::nullopt},
      {"four backticks open one position later", "````cpp\nint b;\n```", "int b;"},
      {"info word of plus, minus, underscore, digits", "```c++_v2-x\nint c;\n```", "int c;"},
      {"length counted as the page counts it",  // one emoji is two units, three letters three
       "```\n😀\n```\n```\nabc\n```", "abc"},
  };
  for (const Case& c : cases) EXPECT_EQ(workspace::extractCodeBlock(c.text), c.sketch) << c.name;
}

// A run of refused characters becomes a single underscore and outer whitespace goes: " :: " ends
// as "_.ino". Inner spaces stay, so "My: Robot / Mk2?" keeps the ones around its slash. Only a
// name with nothing left after trimming falls back to sketch.ino.
TEST(SketchFileNameTest, ReplacesRefusedRunsTrimsAndFallsBack) {
  const std::pair<const char*, const char*> cases[] = {
      {"My: Robot / Mk2?", "My_ Robot _ Mk2_.ino"},
      {" :: ", "_.ino"},
      {"", "sketch.ino"},
      {"  \t ", "sketch.ino"},
      {"a\\b|c<d>e\"f*g", "a_b_c_d_e_f_g.ino"},
      {"闪烁的灯", "闪烁的灯.ino"},
      {"Blink", "Blink.ino"},
  };
  for (const auto& [name, file] : cases) EXPECT_EQ(workspace::sketchFileName(name), file) << name;
}

struct FakeClipboard final : workspace::Clipboard {
  std::expected<void, std::string> copyText(const std::string& text) override {
    // A refused copy returns before recording, so the copied list holds successful copies only.
    if (broken) return std::unexpected("no clipboard here");
    copied.push_back(text);
    return {};
  }
  bool broken = false;
  std::vector<std::string> copied;
};

// Saving is asynchronous here: the request is recorded and the test plays the dialog's answer by
// calling pending itself.
struct FakeFiles final : workspace::SketchFiles {
  void saveSketch(const std::string& fileName, const std::string& text,
                  std::function<void(Saved)> done) override {
    asked.push_back({fileName, text});
    // Only the newest callback is kept, so a test has to answer one save before asking for the
    // next.
    pending = std::move(done);
  }
  std::vector<std::pair<std::string, std::string>> asked;
  std::function<void(Saved)> pending;
};

struct CodePanelTest : wirelet::testing::WorkspaceFixture {
  workspace::Workspace& openPanel() {
    workspace::Workspace& ws = open();
    // The one flows object fills the first three roles; the two fakes take the clipboard and file
    // roles.
    ws.attach({&flows, &flows, &flows, &clipboard, &files});
    return ws;
  }
  FakeClipboard clipboard;
  FakeFiles files;
};

TEST_F(CodePanelTest, CopiedShowsFor1600msFromEachCopyWithoutCancellingEarlierResets) {
  auto& ws = openPanel();
  ws.editCode("void loop() {}");
  ws.copyCode();
  EXPECT_EQ(clipboard.copied, std::vector<std::string>{"void loop() {}"});
  EXPECT_TRUE(state().copied);
  loop.advance(std::chrono::milliseconds(1000));
  ws.copyCode();
  EXPECT_TRUE(state().copied);
  // Now at 1599 ms, one short of the first copy's reset.
  loop.advance(std::chrono::milliseconds(599));
  EXPECT_TRUE(state().copied);
  loop.advance(std::chrono::milliseconds(1));  // 1600 ms after the first copy
  // The second copy is only 600 ms old here, yet the label is gone: the first copy's timer still
  // fires and clears it for both.
  EXPECT_FALSE(state().copied);
  // Reaches 2600 ms, when the second copy's own reset falls due and must leave the label off.
  loop.advance(std::chrono::milliseconds(1000));
  EXPECT_FALSE(state().copied);
}

TEST_F(CodePanelTest, AFailedCopySaysSoAndLeavesTheLabel) {
  auto& ws = openPanel();
  clipboard.broken = true;
  const auto code = state().code;
  ws.copyCode();
  EXPECT_FALSE(state().copied);
  EXPECT_EQ(chat().messages().back().role, Role::system);
  EXPECT_EQ(lastText(), "⚠️ Couldn't copy to the clipboard.");
  EXPECT_EQ(state().code, code);
}

TEST_F(CodePanelTest, SaveProposesTheLessonTitleAndTellsOnlyFailures) {
  auto& ws = openPanel();
  ws.editCode("int x;");
  // Baseline for the silent outcomes: a cancelled save and a successful one must both leave the
  // message count as it was.
  const auto before = chat().messages().size();
  ws.saveSketch();
  ASSERT_EQ(files.asked.size(), 1u);
  EXPECT_EQ(files.asked[0].second, "int x;");
  EXPECT_TRUE(files.asked[0].first.ends_with(".ino"));
  // The answer has three forms: an empty optional for cancelled, a path for saved, and an
  // unexpected value for failed.
  files.pending(std::optional<std::string>());  // cancelled
  EXPECT_EQ(chat().messages().size(), before);
  ws.saveSketch();
  files.pending(std::optional<std::string>("/home/kid/blink.ino"));
  EXPECT_EQ(chat().messages().size(), before);
  ws.saveSketch();
  files.pending(std::unexpected("Permission denied"));
  // The chat gets a fixed sentence; the system's own "Permission denied" is not passed on to the
  // child.
  EXPECT_EQ(lastText(), "⚠️ Couldn't save the file.");
  // A table for a grown-up says where it went.
  ws.exportPlot();
  // Three sketch saves came before, so the table is the fourth request, at index 3.
  ASSERT_EQ(files.asked.size(), 4u);
  EXPECT_EQ(files.asked[3].first, "wirelet-plot.csv");
  files.pending(std::optional<std::string>("/home/dad/wirelet-plot.csv"));
  EXPECT_EQ(lastText(), "💾 Saved to /home/dad/wirelet-plot.csv");
}

TEST_F(CodePanelTest, SaveUsesTheOpenCourseNameAndAnswersAfterTheWorkspaceAreIgnored) {
  auto& ws = openPanel();
  // The open course's name becomes the proposed file name, cleaned by the same rules as in the
  // table test above.
  turn({tutor::SaveCourse{"My: Robot / Mk2?"}});
  ws.saveSketch();
  ASSERT_EQ(files.asked.size(), 1u);
  EXPECT_EQ(files.asked[0].first, "My_ Robot _ Mk2_.ino");
  // The callback is copied out first so that it can be called after the workspace is destroyed. A
  // failure is the answer to try, since on a live workspace it would add a chat message.
  auto late = files.pending;
  wsPtr.reset();
  late(std::unexpected("disk gone"));  // must not touch the workspace that is gone
}

// A page in a browser away from the host copies and saves for itself: the text is handed over in
// the view model, each hand-over with its own number, and the host's clipboard and dialog stay
// untouched.
TEST_F(CodePanelTest, APageAwayFromTheHostIsHandedTheCopyAndTheFiles) {
  auto& ws = open();
  // The fakes stay attached although pageHands is set, so the empty lists at the end prove they
  // were passed over, not merely absent.
  ws.attach({.tutor = &flows, .run = &flows, .updates = &flows, .clipboard = &clipboard, .files = &files,
             .pageHands = true});
  workspace::ViewModelBuilder builder;
  EXPECT_TRUE(builder.build(ws)["handOver"].is_null());
  ws.editCode("void loop() {}");
  ws.copyCode();
  // The label shows at once, without waiting for the page to report back.
  EXPECT_TRUE(state().copied);
  auto handed = builder.build(ws)["handOver"];
  EXPECT_EQ(handed["seq"], 1);
  EXPECT_EQ(handed["kind"], "copy");
  EXPECT_EQ(handed["text"], "void loop() {}");
  const auto before = chat().messages().size();
  ws.saveSketch();
  handed = builder.build(ws)["handOver"];
  // The number rises with each hand-over, whatever its kind: copy 1, sketch 2, table 3.
  EXPECT_EQ(handed["seq"], 2);
  EXPECT_EQ(handed["kind"], "save");
  EXPECT_TRUE(handed["name"].get<std::string>().ends_with(".ino"));
  EXPECT_EQ(chat().messages().size(), before);  // a sketch saved is not told
  ws.exportPlot();
  handed = builder.build(ws)["handOver"];
  EXPECT_EQ(handed["seq"], 3);
  EXPECT_EQ(handed["name"], "wirelet-plot.csv");
  // The host never learns a path in this mode, so the message carries the bare file name.
  EXPECT_EQ(lastText(), "💾 Saved to wirelet-plot.csv");
  EXPECT_TRUE(clipboard.copied.empty());
  EXPECT_TRUE(files.asked.empty());
}

TEST_F(CodePanelTest, UseThisCodeAppliesOnlyFromTutorMarkdownReplies) {
  auto& ws = openPanel();
  const auto reply = ws.chat().append(Role::ai, "Here:\n```cpp\nvoid setup() { go(); }\n```", true);
  const auto plain = ws.chat().append(Role::ai, "```\nnot markdown\n```", false);
  const auto child = ws.chat().append(Role::user, "```\nmine\n```", false);
  // The revision is compared rather than the text, so even a rewrite with identical code would be
  // noticed.
  const auto revision = state().codeRevision;
  // The refused ids are a tutor reply without the markdown flag, a message from the child, and an
  // id that no message has.
  for (const auto id : {plain, child, std::uint64_t{999}}) {
    ws.applyCodeFrom(id);
    EXPECT_EQ(state().codeRevision, revision) << id;
  }
  // Leaves the code tab first, so the later check shows that applying the code brings it back.
  ws.setTab(workspace::Tab::circuit);
  ws.applyCodeFrom(reply);
  EXPECT_EQ(state().code, "void setup() { go(); }");
  EXPECT_GT(state().codeRevision, revision);
  EXPECT_EQ(state().tab, workspace::Tab::code);
  ws.applyCodeFrom(reply);  // as often as the child likes
  EXPECT_EQ(state().code, "void setup() { go(); }");
}

}  // namespace
