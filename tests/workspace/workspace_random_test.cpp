// Long random sessions: whatever the child, the tutor and the clock do, and in whatever order, the
// workspace keeps its promises, and the page, applying nothing but the patches it was sent, holds
// exactly the view model of the moment.
#include <gtest/gtest.h>

#include <random>

#include "curriculum/circuit.h"
#include "support/workspace_fixture.h"
#include "workspace/view_model.h"

using namespace wirelet;
using workspace::Json;

namespace {

struct RandomSession : wirelet::testing::WorkspaceFixture {
  std::mt19937 random;

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }
  template <typename T>
  const T& oneOf(const std::vector<T>& values) {
    return values[static_cast<std::size_t>(pick(static_cast<int>(values.size())))];
  }

  std::string courseId() {
    const auto courses = wsPtr->stores().listCourses();
    if (courses.empty() || pick(4) == 0) return oneOf<std::string>({"blink", "fade", "nope"});
    return courses[static_cast<std::size_t>(pick(static_cast<int>(courses.size())))].id();
  }

  tutor::TutorAction action() {
    switch (pick(9)) {
      case 0:
        return tutor::LoadLesson{static_cast<double>(pick(9) - 2)};
      case 1:
        return tutor::SetCode{"// tutor " + std::to_string(pick(100))};
      case 2:
        return tutor::SetChildInfo{oneOf<std::string>({"Mia", "小明"}), double(pick(12))};
      case 3:
        return tutor::UpdateCircuit{
            Json::parse(pick(2) ? wirelet::testing::kGoodCircuit : wirelet::testing::kBadCircuit)};
      case 4:
        return tutor::SaveCourse{oneOf<std::string>({"Robot", " robot ", "Lamp", "灯"})};
      case 5:
        return tutor::LoadCourse{courseId()};
      case 6:
        return tutor::SwitchTab{pick(2) ? "code" : "circuit"};
      case 7:
        return tutor::Run{};
      default:
        return tutor::ClearCode{};
    }
  }

  void step() {
    auto& ws = *wsPtr;
    switch (pick(12)) {
      case 0:
      case 1: {
        std::vector<tutor::TutorAction> actions;
        for (int n = pick(3) + 1; n > 0; --n) actions.push_back(action());
        turn(std::move(actions));
        break;
      }
      case 2:
        ws.answerConfirmation(pick(2) == 0);
        break;
      case 3:
        ws.switchLanguage(pick(2) ? base::Lang::zh : base::Lang::en);
        break;
      case 4:
        ws.switchBoard(oneOf<std::string>({"mega", "esp32", "uno"}));
        break;
      case 5:
      case 6:
        ws.editCode(state().code + char('a' + pick(26)));
        break;
      case 7:
        loop.advance(std::chrono::milliseconds(pick(1000)));
        break;
      case 8:
        ws.load().open();
        if (pick(3) == 0) {
          ws.deleteCourse(courseId());
        } else if (pick(2) == 0) {
          ws.pickLesson(static_cast<std::size_t>(pick(5)));
        } else {
          ws.pickCourse(courseId());
        }
        if (load().isOpen()) ws.load().close();
        break;
      case 9:
        ws.settings().open();
        ws.settings().setKey(pick(2) ? "sk-1" : "");
        ws.settings().save();
        break;
      case 10:
        ws.edit([&](auto& s) { s.runState = s.running() ? workspace::RunState::idle : workspace::RunState::running; });
        break;
      default:
        ws.setView(pick(2) ? workspace::View::schematic : workspace::View::breadboard);
        break;
    }
  }

  // What the workspace promises after every operation.
  void checkInvariants(int at) {
    const auto& s = state();
    SCOPED_TRACE("step " + std::to_string(at));
    ASSERT_LT(s.lessonIdx, wsPtr->lessons().size());
    ASSERT_LE(s.circuitRetries, 2);
    ASSERT_GE(s.circuitRetries, 0);
    const auto& messages = chat().messages();
    for (std::size_t i = 1; i < messages.size(); ++i)
      ASSERT_LT(messages[i - 1].id, messages[i].id);
    if (s.circuit) {
      ASSERT_TRUE(curriculum::validateCircuit(s.circuit->record()).ok);
    }
    if (s.currentCourse) {
      ASSERT_EQ(stored("course.open"), s.currentCourse->id());
      const auto saved = wsPtr->stores().getCourse(s.currentCourse->id());
      ASSERT_TRUE(saved);
      // What is stored differs from the open course at most by typing the autosave still holds.
      Json a = saved->record, b = s.currentCourse->record;
      a.erase("code");
      b.erase("code");
      ASSERT_EQ(a, b);
      if (loop.pendingTimers() == 0) {
        ASSERT_EQ(saved->code(), s.currentCourse->code());
        ASSERT_EQ(s.code, s.currentCourse->code());
      }
    } else {
      ASSERT_EQ(stored("course.open"), "(absent)");
    }
  }
};

// Applies a patch the way the page does.
void applyPatch(Json& page, const Json& patch) {
  for (const auto& [key, value] : patch.items()) {
    if (key == "liveParts") {
      // As the page does: the changed parts merged in, a part sent as null gone.
      if (value["reset"]) page[key] = Json::object();
      for (const auto& [part, look] : value["set"].items()) {
        if (look.is_null())
          page[key].erase(part);
        else
          page[key][part] = look;
      }
      continue;
    }
    if (key == "plot") {
      // As the page does: new points appended, everything taken afresh on a reset; the copy
      // then reads as the whole view model writes it.
      const auto merge = [](const Json& kept, const Json& fresh) {
        Json whole = fresh;
        Json add = fresh["reset"].get<bool>() || !kept.is_object() ? Json::array() : kept["add"];
        for (const auto& point : fresh["add"]) add.push_back(point);
        whole["reset"] = true;
        whole["add"] = std::move(add);
        return whole;
      };
      const Json held = page.contains(key) ? page[key] : Json();
      Json plot = merge(held, value);
      plot["pins"] = merge(held.is_object() ? held["pins"] : Json(), value["pins"]);
      page[key] = std::move(plot);
      continue;
    }
    if (key != "messages") {
      page[key] = value;
      continue;
    }
    Json& messages = page["messages"];
    if (!messages.is_array()) messages = Json::array();
    messages.erase(messages.begin() + value["from"].get<std::ptrdiff_t>(), messages.end());
    for (const auto& item : value["items"]) messages.push_back(item);
  }
}

TEST_F(RandomSession, PromisesHoldAndPatchesRebuildTheViewModel) {
  for (const unsigned seed : {1u, 7u, 2026u}) {
    random.seed(seed);
    storage->items.clear();
    flows = {};
    open();
    Json page = Json::object();
    workspace::ViewPublisher publisher(*wsPtr, [&](const Json& patch) { applyPatch(page, patch); });
    publisher.publish();
    for (int i = 0; i < 1500; ++i) {
      step();
      checkInvariants(i);
      if (HasFatalFailure()) return;
      // The page's copy equals the view model, except the editor's own text, which the page
      // keeps itself and the host sends only with a new revision.
      Json expected = workspace::ViewModelBuilder().build(*wsPtr);
      Json held = page;
      ASSERT_EQ(held["code"]["revision"], expected["code"]["revision"]) << "seed " << seed;
      held.erase("code");
      expected.erase("code");
      ASSERT_EQ(held, expected) << "seed " << seed << " step " << i;
    }
  }
}

}  // namespace
