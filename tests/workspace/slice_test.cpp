// Slices announce their own edits: once per outermost change, with what settling added.
#include "workspace/slice.h"

#include <gtest/gtest.h>

#include "support/workspace_fixture.h"
#include "workspace/chat_log.h"
#include "workspace/view_model.h"

using namespace wirelet;
using workspace::ChangeHub;
using workspace::Slice;
using Json = nlohmann::ordered_json;

TEST(Slices, AnEditIsAnnouncedOnceWhenTheOutermostChangeEnds) {
  ChangeHub hub;
  Slice<int> count(hub);
  Slice<std::string> note(hub);
  int heard = 0;
  std::string noteWhenHeard;
  hub.addObserver([&] {
    ++heard;
    noteWhenHeard = *note;
  });
  // Settling may edit another slice; that edit is part of the same announcement.
  hub.setSettle([&] {
    if (*count == 2 && note->empty()) note.edit([](std::string& n) { n = "two"; });
  });

  count.edit([](int& c) { c = 1; });
  EXPECT_EQ(heard, 1);
  {
    ChangeHub::Scope outer(hub);
    count.edit([](int& c) { ++c; });
    count.edit([](int& c) { c += 0; });
    EXPECT_EQ(heard, 1) << "nothing is heard while the change is going on";
  }
  EXPECT_EQ(heard, 2);
  EXPECT_EQ(noteWhenHeard, "two");
  EXPECT_EQ(count.revision(), 4u) << "every edit moves the revision, even one that changes nothing";
  EXPECT_EQ(note.revision(), 2u);
}

class SlicedViewTest : public wirelet::testing::WorkspaceFixture {};

TEST_F(SlicedViewTest, OnlyTheSlicesWhoseOwnersChangedAreBuiltAgain) {
  auto& ws = open();
  workspace::ViewModelBuilder builder;
  const auto first = builder.changedSlices(ws);
  EXPECT_TRUE(first.contains("toolbar") && first.contains("settings") && first.contains("load"));
  // A streamed reply touches the chat alone: no slice is built again.
  const auto reply = ws.chat().append(workspace::Role::ai, "Let", true, true);
  ws.chat().extend(reply, "'s go");
  EXPECT_TRUE(builder.changedSlices(ws).empty());
  // The settings dialog is its own slice; the coordinator's do not move with it.
  ws.settings().open();
  const auto settings = builder.changedSlices(ws);
  EXPECT_EQ(settings.size(), 1u) << settings.dump();
  EXPECT_FALSE(settings["settings"].is_null());
  // A change of the coordinator's own state rebuilds its slices.
  ws.setTab(workspace::Tab::code);
  const auto tab = builder.changedSlices(ws);
  EXPECT_EQ(tab["tab"], "code");
  // A keystroke in the chat input makes the input again, and nothing else.
  ws.setInput("h");
  EXPECT_EQ(builder.changedSlices(ws), Json({{"input", "h"}}));
  // What the virtual board's pins drive makes the live parts and the board's strip again.
  ws.editLive([](workspace::VirtualBoardState& v) { v.outputs[13] = 1; });
  const auto live = builder.changedSlices(ws);
  std::vector<std::string> keys;
  for (const auto& [key, value] : live.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"virtualBoard", "liveParts"}));
  builder.forget();
  EXPECT_EQ(builder.changedSlices(ws), builder.buildSlices(ws));
  EXPECT_EQ(builder.buildSlices(ws)["input"], "h");
}

// Two pages on one workspace (a window and a browser tab, two tabs of one child): each has its
// own publisher, and each hears every change as the other does.
TEST_F(SlicedViewTest, EveryPublisherOnTheHubGetsTheSamePatches) {
  auto& ws = open();
  std::vector<Json> first, second;
  workspace::ViewPublisher one(ws, [&](const Json& patch) { first.push_back(patch); });
  auto two = std::make_unique<workspace::ViewPublisher>(
      ws, [&](const Json& patch) { second.push_back(patch); });
  one.resend();
  two->resend();
  ws.setTab(workspace::Tab::code);
  ws.chat().append(workspace::Role::ai, "Hello!");
  ASSERT_GE(first.size(), 3u);
  EXPECT_EQ(first, second);
  EXPECT_EQ(one.current(), two->current());
  // A page that goes away hears nothing more; the other goes on.
  const std::size_t heardBoth = second.size();
  two.reset();
  ws.setTab(workspace::Tab::circuit);
  EXPECT_EQ(first.size(), heardBoth + 1);
  EXPECT_EQ(second.size(), heardBoth);
}

TEST(Slices, AnObserverRemovedWhileOthersHearIsNotCalled) {
  ChangeHub hub;
  Slice<int> count(hub);
  std::vector<std::string> heard;
  ChangeHub::ObserverId second = 0;
  hub.addObserver([&] {
    heard.push_back("first");
    hub.removeObserver(second);
  });
  second = hub.addObserver([&] { heard.push_back("second"); });
  count.edit([](int& c) { ++c; });
  EXPECT_EQ(heard, std::vector<std::string>{"first"});
}
