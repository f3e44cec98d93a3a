/*
 * Keeps the conversation's bubbles, which a running turn adds, lengthens, swaps and completes by
 * id. A change to a bubble stamps it with the next nextRev_, shared by all bubbles, so a reader
 * can compare revisions to see what is new. The methods that take an id look it up before entering
 * edit, so an id that is gone leaves the state alone.
 */
#include "workspace/chat_log.h"

namespace wirelet::workspace {

namespace {

// The message a turn updates is nearly always the last one or close to it.
template <typename Chat>
auto findMessage(Chat& chat, std::uint64_t id) -> decltype(&chat.messages.front()) {
  for (auto it = chat.messages.rbegin(); it != chat.messages.rend(); ++it)
    if (it->id == id) return &*it;
  return nullptr;
}

}  // namespace

std::string_view roleName(Role role) {
  switch (role) {
    case Role::ai:
      return "ai";
    case Role::user:
      return "user";
    case Role::system:
      break;
  }
  return "system";
}

std::uint64_t ChatLog::append(Role role, std::string text, bool md, bool live) {
  // Ids start at 1 and clear does not reset the counter, so an id held from before a clear cannot
  // match a later bubble.
  const std::uint64_t id = nextId_++;
  const std::uint64_t rev = ++nextRev_;
  state_.edit([&](ChatState& chat) {
    chat.messages.push_back({id, role, std::move(text), md, live, rev, rev});
  });
  return id;
}

bool ChatLog::replace(std::uint64_t id, Role role, std::string text, bool md) {
  if (findMessage(*state_, id) == nullptr) return false;
  return state_.edit([&](ChatState& chat) {
    ChatMessage& message = *findMessage(chat, id);
    message.role = role;
    message.text = std::move(text);
    message.md = md;
    message.live = false;
    // Moving grownSince marks older copies as unusable: after append at 5 and extend at 6, a copy
    // from 5 is still a prefix, but replace sets both to 7.
    message.rev = message.grownSince = ++nextRev_;
    return true;
  });
}

bool ChatLog::extend(std::uint64_t id, std::string_view more) {
  if (findMessage(*state_, id) == nullptr) return false;
  return state_.edit([&](ChatState& chat) {
    ChatMessage& message = *findMessage(chat, id);
    message.text += more;
    message.rev = ++nextRev_;
    return true;
  });
}

void ChatLog::finish(std::uint64_t id) {
  const ChatMessage* found = findMessage(*state_, id);
  if (found == nullptr || !found->live) return;
  state_.edit([&](ChatState& chat) {
    ChatMessage& message = *findMessage(chat, id);
    message.live = false;
    message.rev = ++nextRev_;
  });
}

void ChatLog::clear() {
  state_.edit([](ChatState& chat) { chat.messages.clear(); });
}

void ChatLog::newConversation() {
  state_.edit([&](ChatState& chat) {
    ++chat.conversation;
    for (ChatMessage& message : chat.messages)
      if (message.live) {
        message.live = false;
        message.rev = ++nextRev_;
      }
  });
}

}  // namespace wirelet::workspace
