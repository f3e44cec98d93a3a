// The tutor's actions on the workspace: lessons, code, the child's name, circuits, courses, tabs,
// and the questions that wait for the child's answer.
#include <algorithm>
#include <utility>

#include "base/iso_time.h"
#include "base/js_text.h"
#include "base/uuid.h"
#include "workspace/workspace.h"

namespace wirelet::workspace {

namespace {

// Trimmed and lower-cased, as course names are compared when saving over one.
std::string nameKey(std::string_view name) {
  return base::jsLowerCase(base::jsTrim(name));
}

}  // namespace

void Workspace::dispatchAction(tutor::TutorAction action) {
  if (tutor::needsConfirmation(action) || changesKnownChild(action)) {
    edit([&](WorkspaceState& s) {
      s.pendingBoard.reset();
      s.pendingRestart = false;
      s.pendingConfirm = std::move(action);
    });
    return;
  }
  executeAction(action);
}

bool Workspace::changesKnownChild(const tutor::TutorAction& action) const {
  const auto* info = std::get_if<tutor::SetChildInfo>(&action);
  if (info == nullptr || !state_.child) return false;
  // The same name and age again is no change; anything else is the child's to agree to.
  const ChildProfile asked = makeChildProfile(info->name, info->age, "");
  return asked.name() != state_.child->name() ||
         base::member(asked.record, "age") == nullptr ||
         base::member(state_.child->record, "age") == nullptr ||
         *base::member(asked.record, "age") != *base::member(state_.child->record, "age");
}

void Workspace::answerConfirmation(bool yes) {
  StateChange change(*this);
  if (state_.pendingRestart) {
    state_.pendingRestart = false;
    if (yes) restartLesson();
    return;
  }
  if (state_.pendingBoard) {
    const std::string boardId = std::move(*state_.pendingBoard);
    state_.pendingBoard.reset();
    if (yes) switchBoardNow(boardId);
    return;
  }
  std::optional<tutor::TutorAction> action = std::move(state_.pendingConfirm);
  state_.pendingConfirm.reset();
  if (yes && action) executeAction(*action);
}

void Workspace::executeAction(const tutor::TutorAction& action) {
  StateChange change(*this);
  std::visit(
      [&](const auto& a) {
        using Action = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<Action, tutor::LoadLesson>) {
          const double last = static_cast<double>(lessons_.size() - 1);
          const double index = std::clamp(a.lesson - 1, 0.0, last);
          openLesson(std::isnan(index) ? 0 : static_cast<std::size_t>(index));
        } else if constexpr (std::is_same_v<Action, tutor::SetCode>) {
          applyCode(a.source);
        } else if constexpr (std::is_same_v<Action, tutor::SetChildInfo>) {
          ChildProfile profile = makeChildProfile(a.name, a.age, base::isoTimestampNow());
          stores_.saveChildProfile(profile);
          appendSystem(fillText(texts().welcomeNamed, {{"name", profile.name()}}));
          state_.child = std::move(profile);
        } else if constexpr (std::is_same_v<Action, tutor::UpdateCircuit>) {
          updateCircuit(a.circuit);
        } else if constexpr (std::is_same_v<Action, tutor::SaveCourse>) {
          saveCourse(a.name);
        } else if constexpr (std::is_same_v<Action, tutor::LoadCourse>) {
          if (auto course = stores_.getCourse(a.courseId)) {
            openCourse(*course);
            return;
          }
          for (std::size_t i = 0; i < lessons_.size(); ++i) {
            if (lessons_[i].id == a.courseId) {
              openLesson(i);
              return;
            }
          }
          appendSystem(texts().courseMissing);
        } else if constexpr (std::is_same_v<Action, tutor::SwitchTab>) {
          state_.tab = a.tab == "code" ? Tab::code : Tab::circuit;
        } else if constexpr (std::is_same_v<Action, tutor::Run>) {
          startRun();
        } else if constexpr (std::is_same_v<Action, tutor::ClearCode>) {
          changeCode("", true);
          Json fields = Json::object();
          fields["code"] = "";
          patchOpenCourse(fields);
          state_.tab = Tab::code;
          appendSystem(texts().codeCleared);
        } else if constexpr (std::is_same_v<Action, tutor::MarkLessonDone>) {
          for (std::size_t i = 0; i < lessons_.size(); ++i)
            if (lessons_[i].id == a.lessonId) return lessonDone(i);
          appendSystem(texts().courseMissing);
        }
      },
      action);
}

void Workspace::updateCircuit(const Json& circuit) {
  auto read = curriculum::shareCircuit(circuit);
  // What it asks of this board's pins: a pin the board lacks, two names for one pin, a short, a
  // sensor on a pin that cannot read it, a part on an input-only pin.
  if (read) {
    const curriculum::ValidationResult pins = curriculum::checkPins(**read, board());
    if (!pins.ok) read = std::unexpected(curriculum::joinedErrors(pins));
  }
  if (read) {
    state_.circuitRetries = 0;
    state_.circuit = std::move(*read);
    // A board running now takes the new circuit's buttons and sliders as they stand.
    if (flows_.virtualBoard) flows_.virtualBoard->circuitChanged();
    if (state_.currentCourse) {
      Json fields = Json::object();
      fields["circuit"] = circuit;
      fields["code"] = state_.code;
      patchOpenCourse(fields);
    } else {
      stores_.saveLessonCircuit(state_.boardId, currentLesson().id, circuit);
    }
    state_.view = View::schematic;
    state_.tab = Tab::circuit;
    appendSystem(texts().circuitUpdated);
  } else if (state_.circuitRetries < 2) {
    ++state_.circuitRetries;
    state_.pendingCircuitError = std::move(read.error());
    appendSystem(texts().circuitRetrying);
  } else {
    state_.circuitRetries = 0;
    appendSystem(texts().circuitBad);
  }
}

void Workspace::saveCourse(const std::string& name) {
  // Typing not yet saved belongs to the course open until now, which may not be the one saved.
  flushCodeSave();
  Json circuit;
  if (state_.circuit) {
    circuit = state_.circuit->record();
  } else if (currentLesson().circuitModel) {
    circuit = currentLesson().circuitModel->record();
  } else {
    circuit = curriculum::Circuit::none().record();
  }
  const std::string wanted = nameKey(name);
  std::optional<Course> over;
  for (Course& course : stores_.listCourses()) {
    if (nameKey(course.name()) == wanted) {
      over = std::move(course);
      break;
    }
  }
  Course course = makeCourse(over ? over->id() : base::uuidV4(), name, board().id,
                             std::move(circuit), state_.code, base::isoTimestampNow());
  // Saving over a course keeps the moment it was first made, as it was stored.
  if (const Json* createdAt = over ? base::member(over->record, "createdAt") : nullptr)
    course.record["createdAt"] = *createdAt;
  stores_.upsertCourse(course);
  stores_.saveOpenCourse(course.id());
  state_.currentCourse = std::move(course);
  // "Saved" only when it is; otherwise the course is kept in memory and written later.
  const bool saved = ports_.getStorage().fault().empty();
  appendSystem(fillText(saved ? texts().courseSaved : texts().courseKept, {{"name", name}}));
}

void Workspace::greetingTurn(const std::string& title) {
  if (!idle() || !flows_.tutor) return;
  flows_.tutor->runTutorTurn(tutor::greetingRequest(state_.lang, title), "");
}

void Workspace::idleCheck() {
  if (idle() && state_.pendingCircuitError && flows_.tutor) {
    std::string errors = std::move(*state_.pendingCircuitError);
    state_.pendingCircuitError.reset();
    flows_.tutor->runTutorTurn(tutor::circuitFeedbackRequest(state_.lang, errors), "");
  }
  if (idle() && state_.pendingGreeting) {
    std::string title = std::move(*state_.pendingGreeting);
    state_.pendingGreeting.reset();
    greetingTurn(title);
  }
}

// What the toolbar and the update bar ask of the flows, when there are flows to ask.
void Workspace::refreshPorts(bool remindIfNone) {
  if (flows_.run) flows_.run->refreshPorts(remindIfNone);
}

void Workspace::startRun() {
  if (flows_.run) flows_.run->startRun();
}

void Workspace::stopVirtualBoard() {
  if (flows_.virtualBoard) flows_.virtualBoard->stop();
}

void Workspace::installUpdate() {
  if (flows_.updates) flows_.updates->installUpdate();
}

}  // namespace wirelet::workspace
