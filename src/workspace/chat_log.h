#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "workspace/slice.h"

namespace wirelet::workspace {

enum class Role { ai, user, system };
std::string_view roleName(Role role);

// One bubble of the conversation. `id` is unique within a workspace, so a turn can find its own
// reply bubble again, or learn that a language or board switch has taken it away.
struct ChatMessage {
  std::uint64_t id = 0;
  Role role = Role::system;
  std::string text;
  bool md = false;    // render as Markdown: tutor replies only
  bool live = false;  // a reply still streaming in
  // Grows with every change. Since `grownSince` the text has only been added to, so a copy taken
  // at a later revision is a prefix of the text.
  std::uint64_t rev = 0;
  std::uint64_t grownSince = 0;

  friend bool operator==(const ChatMessage&, const ChatMessage&) = default;
};

struct ChatState {
  std::vector<ChatMessage> messages;
  // Which conversation the messages belong to; grows when a language or board switch starts a
  // new one, so a turn still running can tell that its conversation is gone.
  std::uint64_t conversation = 0;
};

// The chat log: every bubble on screen. The only code that writes the messages.
class ChatLog {
 public:
  explicit ChatLog(ChangeHub& hub) : state_(hub) {}

  const std::vector<ChatMessage>& messages() const { return state_->messages; }
  std::uint64_t conversation() const { return state_->conversation; }
  std::uint64_t revision() const { return state_.revision(); }

  // Appends a message and returns its id; a live one is a reply still streaming in.
  std::uint64_t append(Role role, std::string text, bool md = false, bool live = false);
  // Adds `more` to the end of message `id`; false when it is no longer in the chat.
  bool extend(std::uint64_t id, std::string_view more);
  // The streamed message `id` is complete.
  void finish(std::uint64_t id);
  // Replaces the message with `id` by a message with `role`, `text` and `md`; false when it is no
  // longer in the chat.
  bool replace(std::uint64_t id, Role role, std::string text, bool md);
  // Empties the chat (for a fresh greeting).
  void clear();
  // A new conversation begins: replies still streaming stop where they are.
  void newConversation();

 private:
  Slice<ChatState> state_;
  std::uint64_t nextId_ = 1;
  std::uint64_t nextRev_ = 0;
};

}  // namespace wirelet::workspace
