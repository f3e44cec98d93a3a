// What the workspace does for its two dialogs: an update check asked for from the settings, and
// the load dialog's choices.
#include <utility>

#include "base/js_text.h"
#include "relay/providers.h"
#include "workspace/workspace.h"

namespace wirelet::workspace {

void Workspace::requestUpdateCheck() {
  StateChange change(*this);
  settings_.close(std::nullopt);
  if (flows_.updates) flows_.updates->checkForUpdates(true);
}

void Workspace::pickLesson(std::size_t index) {
  if (index >= lessons_.size()) return;
  StateChange change(*this);
  load_.close();
  openLesson(index);
  state_.pendingGreeting = lessons_[index].title.in(base::langCode(state_.lang));
  idleCheck();
}

void Workspace::pickCourse(std::string_view courseId) {
  const Course* listed = load_.find(courseId);
  if (listed == nullptr) return;
  StateChange change(*this);
  const Course course = *listed;
  load_.close();
  if (openCourse(course)) {
    state_.pendingGreeting = course.name();
    idleCheck();
  }
}

void Workspace::deleteCourse(std::string_view courseId) {
  StateChange change(*this);
  const std::string id(courseId);
  stores_.deleteCourse(id);
  if (state_.currentCourse && state_.currentCourse->id() == id) {
    // The deleted course must not be written back by a pending autosave.
    cancelCodeSave();
    openLesson(state_.lessonIdx);
  }
  load_.refresh();
}

}  // namespace wirelet::workspace
