// What stays from one afternoon to the next: where the child was, the chat, and the work made in
// each lesson on each board, until the child starts the lesson over.
#include <chrono>

#include "workspace/tutor_turn.h"
#include "workspace/workspace.h"

namespace wirelet::workspace {

namespace {
constexpr std::chrono::milliseconds kChatKeepDelay{1000};

std::optional<Role> roleNamed(std::string_view name) {
  for (Role role : {Role::ai, Role::user, Role::system})
    if (roleName(role) == name) return role;
  return std::nullopt;
}
}  // namespace

void Workspace::restoreChat() {
  const std::vector<KeptMessage> kept =
      state_.child ? stores_.loadChat() : std::vector<KeptMessage>{};
  if (kept.empty()) return greetAfresh();
  chat_.clear();
  for (const KeptMessage& message : kept)
    if (const std::optional<Role> role = roleNamed(message.role))
      chat_.append(*role, message.text, message.md && *role == Role::ai);
  appendSystem(fillText(texts().welcomeBack, {{"name", state_.child->name()}}));
  chat_.append(Role::ai, openLine());
  // What came back is what is kept already.
  chatKeptAt_ = chat_.revision();
}

void Workspace::keepPlace() {
  const Place place{currentLesson().id, std::string(tabName(state_.tab)),
                    std::string(viewName(state_.view))};
  if (keptPlace_ == place) return;
  keptPlace_ = place;
  stores_.savePlace(place);
}

void Workspace::saveNow() {
  flushCodeSave();
  keepChat();
  ports_.getStorage().flush();
}

void Workspace::keepChatSoon() {
  if (chat_.revision() == chatKeptAt_ || chatKeepTimer_ != 0) return;
  // Before a child is known the chat is the onboarding, said afresh at every start.
  if (!state_.child) {
    chatKeptAt_ = chat_.revision();
    return;
  }
  // A streaming reply changes the chat many times a second: it is written once it rests.
  chatKeepTimer_ = loop_.after(kChatKeepDelay, [this] {
    chatKeepTimer_ = 0;
    ChangeHub::Scope scope(hub_);
    keepChat();
  });
}

void Workspace::keepChat() {
  if (chatKeepTimer_ != 0) {
    loop_.cancel(chatKeepTimer_);
    chatKeepTimer_ = 0;
  }
  if (chat_.revision() == chatKeptAt_) return;
  chatKeptAt_ = chat_.revision();
  if (!state_.child) return;
  std::vector<KeptMessage> kept;
  for (const ChatMessage& message : chat_.messages())
    kept.push_back({std::string(roleName(message.role)), message.text, message.md});
  stores_.saveChat(kept, kHistoryBudget);
}

bool Workspace::lessonHasWork() const {
  return !state_.currentCourse && (ownCircuit() || !isStarter(state_.code));
}

void Workspace::askRestartLesson() {
  if (!lessonHasWork() || !idle()) return;
  edit([](WorkspaceState& s) {
    s.pendingConfirm.reset();
    s.pendingBoard.reset();
    s.pendingRestart = true;
  });
}

void Workspace::restartLesson() {
  StateChange change(*this);
  stopVirtualBoard();
  // Typing the autosave still holds would bring the draft back a moment later.
  cancelCodeSave();
  const curriculum::Lesson& lesson = currentLesson();
  stores_.removeDraft(draftKey());
  stores_.removeLessonCircuit(state_.boardId, lesson.id);
  state_.circuit = lesson.circuitModel;
  changeCode(lesson.code.in(base::langCode(state_.lang)), true);
  state_.runLog.clear();
  appendSystem(
      fillText(texts().lessonRestarted, {{"title", lesson.title.in(base::langCode(state_.lang))}}));
}

}  // namespace wirelet::workspace
