// The lessons a child has finished: judged on the virtual board after a run, or told by the tutor
// for a real board, kept with the date and board.
#include <algorithm>

#include "base/csv.h"
#include "base/fill_text.h"
#include "base/iso_time.h"
#include "curriculum/lessons.h"
#include "workspace/workspace.h"

namespace wirelet::workspace {

bool Workspace::isLessonDone(std::string_view lessonId) const {
  const std::vector<LessonDone> done = stores_.loadProgress();
  return std::any_of(done.begin(), done.end(),
                     [&](const LessonDone& lesson) { return lesson.lessonId == lessonId; });
}

void Workspace::lessonDone(std::size_t index) {
  if (index >= lessons_.size()) return;
  const curriculum::Lesson& lesson = lessons_[index];
  if (!stores_.markLessonDone({lesson.id, base::isoTimestampNow(), state_.boardId})) return;
  StateChange change(*this);
  ++state_.progressRevision;
  chat_.append(Role::ai, fillText(texts().lessonDone,
                                  {{"title", lesson.title.in(base::langCode(state_.lang))},
                                   {"number", std::to_string(index + 1)}}));
}

std::string progressCsv(const std::vector<ProgressRow>& rows) {
  std::string csv = "lesson,title,done_at,board\r\n";
  for (const ProgressRow& row : rows)
    csv += base::csvField(row.lessonId) + "," + base::csvField(row.title) + "," +
           base::csvField(row.at) + "," + base::csvField(row.board) + "\r\n";
  return csv;
}

std::vector<ProgressRow> Workspace::progressRows() const {
  const std::string_view code = base::langCode(state_.lang);
  std::vector<ProgressRow> rows;
  for (const LessonDone& done : progress()) {
    const curriculum::Board* board = curriculum::findBoard(done.boardId);
    ProgressRow row{done.lessonId, done.lessonId, done.at, board ? board->name : done.boardId};
    // Its title from this board's lessons, else from the board it was done on.
    std::vector<curriculum::Lesson> other;
    const std::vector<curriculum::Lesson>* lessons = &lessons_;
    if (board != nullptr && board->id != state_.boardId)
      lessons = &(other = curriculum::lessonsForBoard(*board));
    for (const curriculum::Lesson& lesson : *lessons)
      if (lesson.id == done.lessonId) row.title = lesson.title.in(code);
    rows.push_back(std::move(row));
  }
  return rows;
}

void Workspace::setProgressOwner(std::string childAccount) {
  StateChange change(*this);
  stores_.setProgressOwner(std::move(childAccount));
  ++state_.progressRevision;
}

void Workspace::exportProgress() { saveTable("wirelet-progress.csv", progressCsv(progressRows())); }

void Workspace::exportPlot() { saveTable("wirelet-plot.csv", plot_.data().csv()); }

void Workspace::saveTable(std::string_view name, std::string table) {
  // A table goes where a grown-up looks for it afterwards: the chat says where it went.
  const auto report = [alive = alive_.weak()](SketchFiles::Saved saved) {
    auto* self = alive.get();
    if (!self || (saved && !*saved)) return;
    StateChange change(*self);
    if (saved)
      self->appendSystem(fillText(self->texts().tableSaved, {{"path", **saved}}));
    else
      self->appendSystem(self->texts().saveFailed);
  };
  offerFile(std::string(name), std::move(table), report);
}

void Workspace::checkLessonGoal(const std::string& elf) {
  // Only the lesson's own circuit is what its goal speaks of.
  if (state_.currentCourse || ownCircuit()) return;
  const std::size_t index = state_.lessonIdx;
  const curriculum::Lesson& lesson = currentLesson();
  if (lesson.check.is_null() || isLessonDone(lesson.id)) return;
  const auto self = alive_.weak();
  ports_.getToolchain().checkGoal(
      state_.boardId, elf, lesson.circuitModel->record(), lesson.check,
      [self, index, id = lesson.id,
       board = state_.boardId](std::expected<ports::GoalResult, std::string> result) {
        auto* ws = self.get();
        if (ws == nullptr || !result || !result->met) return;
        // Still the same lesson on the same board.
        if (ws->state_.boardId != board || ws->state_.lessonIdx != index ||
            ws->currentLesson().id != id || ws->state_.currentCourse)
          return;
        ws->lessonDone(index);
      });
}

}  // namespace wirelet::workspace
