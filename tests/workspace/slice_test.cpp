// Slices announce their own edits: once per outermost change, with what settling added.
#include "workspace/slice.h"

#include <gtest/gtest.h>

#include "support/workspace_fixture.h"
#include "workspace/chat_log.h"
#include "workspace/view_model.h"

using namespace wirelet;
using workspace::ChangeHub;
using workspace::Slice;

TEST(Slices, AnEditIsAnnouncedOnceWhenTheOutermostChangeEnds) {
  ChangeHub hub;
  Slice<int> count(hub);
  Slice<std::string> note(hub);
  int heard = 0;
  std::string noteWhenHeard;
  hub.setObserver([&] {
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
  builder.forget();
  EXPECT_EQ(builder.changedSlices(ws), builder.buildSlices(ws));
}
