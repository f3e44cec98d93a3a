#include "workspace/tutor_turn.h"

#include <utility>

#include "base/utf8.h"
#include "base/with_timeout.h"
#include "tutor/tools.h"

namespace wirelet::workspace {

using ports::ChatError;
using ports::ChatResult;
using Outcome = std::expected<ChatResult, ChatError>;

struct TutorTurnFlow::Turn {
  std::uint64_t conversation = 0;
  std::size_t historyBefore = 0;  // history length before the turn's user entry
  bool userAdded = false;
  std::optional<std::uint64_t> reply;  // the turn's own reply bubble
  std::size_t shown = 0;               // how much of the reply the bubble holds
  bool cut = false;                    // the reply outgrew kMaxReply and was stopped
  std::string asked;                   // what the child asked, when the turn is theirs
  bool live = true;
};

namespace {
// The timed-out turn's error: the same text as the client's own abort.
constexpr std::string_view kTurnTimeout = "ai-timeout";

// The reply as the chat shows it and the history keeps it: at most kMaxReply bytes, whole
// characters, with the notice when it was cut.
std::string keptReply(const std::string& text, std::string_view notice) {
  if (text.size() <= kMaxReply) return text;
  return std::string(base::prefixWithin(text, kMaxReply)) + "\n\n" + std::string(notice);
}
}  // namespace

std::vector<ports::ModelMessage> historyWithin(const std::vector<ports::ModelMessage>& history,
                                               std::size_t budget) {
  // Whole turns from the newest back, each starting with the child's message; the newest turn
  // always goes, however long.
  std::size_t start = history.size(), used = 0;
  for (std::size_t i = history.size(); i-- > 0;) {
    used += history[i].content.size();
    if (history[i].role != "user") continue;
    if (used > budget && start != history.size()) break;
    start = i;
  }
  if (start == history.size()) start = 0;
  return {history.begin() + static_cast<std::ptrdiff_t>(start), history.end()};
}

void TutorTurnFlow::runTutorTurn(std::string modelText, std::string bubbleText) {
  if (inFlight_) return;
  inFlight_ = true;
  auto turn = std::make_shared<Turn>();
  turn->conversation = ws_.chat().conversation();
  if (!bubbleText.empty()) turn->asked = modelText;
  ws_.edit([&](WorkspaceState& s) {
    s.busy = true;
    s.thinking = true;
    if (!bubbleText.empty()) ws_.chat().append(Role::user, std::move(bubbleText));
  });
  try {
    ports::ChatRequest request;
    request.system = ws_.systemPrompt();
    ws_.edit([&](WorkspaceState& s) {
      s.history.push_back({"user", std::move(modelText)});
      // What no longer fits is forgotten here too, so a long afternoon never grows the memory.
      if (s.history.size() > 1) s.history = historyWithin(s.history, kHistoryBudget);
      turn->historyBefore = s.history.size() - 1;
    });
    turn->userAdded = true;
    request.messages = ws_.state().history;
    const auto tools = tutor::tutorTools(ws_.board());
    request.tools.assign(tools.begin(), tools.end());
    ports::AIGatewayPort& gateway = ports_.getAIGateway();
    const auto self = alive_.weak();
    base::withTimeout<Outcome>(
        ws_.loop(), kTurnLimit,
        [&gateway, &request, self, turn](std::function<void(Outcome)> settle) {
          gateway.streamChat(
              std::move(request),
              [self, turn](const std::string& text) {
                if (auto* flow = self.get(); flow && turn->live) flow->onText(*turn, text);
              },
              std::move(settle));
        },
        [] {
          return Outcome(std::unexpected(ChatError{"Error", std::string(kTurnTimeout)}));
        },
        [self, turn](Outcome outcome) {
          if (auto* flow = self.get(); flow && turn->live)
            flow->onResult(turn, std::move(outcome));
        });
  } catch (const std::exception& error) {
    fail(*turn, ChatError{"Error", error.what()});
    end(*turn);
  }
}

void TutorTurnFlow::onText(Turn& turn, const std::string& text) {
  // A switch that replaced the conversation took the turn's place in the chat with it.
  if (ws_.chat().conversation() != turn.conversation || turn.cut) return;
  // `text` is the whole reply so far; the bubble takes only what is new.
  const std::string_view within = base::prefixWithin(text, kMaxReply);
  ws_.edit([&](WorkspaceState& s) {
    if (!turn.reply) {
      s.thinking = false;
      turn.reply = ws_.chat().append(Role::ai, std::string(within), true, true);
    } else if (within.size() >= turn.shown) {
      ws_.chat().extend(*turn.reply, within.substr(turn.shown));
    } else {
      ws_.chat().replace(*turn.reply, Role::ai, std::string(within), true);
    }
    turn.shown = within.size();
    if (within.size() < text.size()) {
      turn.cut = true;
      ws_.chat().extend(*turn.reply, "\n\n" + std::string(ws_.texts().replyCut));
      ws_.chat().finish(*turn.reply);
    }
  });
}

void TutorTurnFlow::onResult(const std::shared_ptr<Turn>& turn, Outcome outcome) {
  try {
    if (!outcome) {
      fail(*turn, outcome.error());
    } else if (ws_.chat().conversation() == turn->conversation) {
      ChatResult& result = *outcome;
      std::string kept = keptReply(result.text, ws_.texts().replyCut);
      ws_.edit([&](WorkspaceState& s) {
        if (turn->reply)
          ws_.chat().finish(*turn->reply);
        else if (!kept.empty())
          turn->reply = ws_.chat().append(Role::ai, kept, true);
        s.history.push_back({"assistant", std::move(kept)});
      });
      // One action that fails does not take the reply or the others with it.
      for (const ports::ToolCall& call : result.toolCalls) {
        try {
          if (auto action = tutor::parseToolCall(call)) ws_.dispatchAction(std::move(*action));
        } catch (const std::exception& error) {
          ws_.chat().append(Role::system,
                            fillText(ws_.texts().aiDetail, {{"error", error.what()}}));
        }
      }
    }
  } catch (const std::exception& error) {
    fail(*turn, ChatError{"Error", error.what()});
  }
  end(*turn);
}

namespace {

// The child's line for a failure: plain words for what happened, the key mentioned only when the
// provider refused it.
std::string_view failureText(const TextTable& t, const ChatError& error) {
  if (error.name == "AbortError" || error.message == kTurnTimeout) return t.aiTimeout;
  switch (error.kind) {
    case ports::ChatFailure::network:
      return t.aiOffline;
    case ports::ChatFailure::auth:
      return t.aiKeyRefused;
    case ports::ChatFailure::busy:
      return t.aiBusy;
    case ports::ChatFailure::noProvider:
      return t.aiNoProvider;
    case ports::ChatFailure::other:
      break;
  }
  return t.aiError;
}

}  // namespace

void TutorTurnFlow::fail(Turn& turn, const ChatError& error) {
  // What the new conversation shows and remembers does not include a turn begun in the old one.
  if (ws_.chat().conversation() != turn.conversation) return;
  const TextTable& t = ws_.texts();
  const std::string text(failureText(t, error));
  // The technical detail is for a grown-up, on a small line of its own; a time-out and a missing
  // choice say all there is to say.
  const bool detail = text != t.aiTimeout && error.kind != ports::ChatFailure::noProvider &&
                      !error.message.empty();
  ws_.edit([&](WorkspaceState& s) {
    // The model never sees an exchange that did not complete.
    if (turn.userAdded && s.history.size() > turn.historyBefore)
      s.history.resize(turn.historyBefore);
    if (!turn.reply || !ws_.chat().replace(*turn.reply, Role::ai, text, false))
      turn.reply = ws_.chat().append(Role::ai, text);
    if (detail) ws_.chat().append(Role::system, fillText(t.aiDetail, {{"error", error.message}}));
    // Nobody has chosen an AI yet: the question waits for one instead of being lost.
    if (error.kind == ports::ChatFailure::noProvider && !turn.asked.empty())
      s.unsentForAI = turn.asked;
  });
}

void TutorTurnFlow::end(Turn& turn) {
  turn.live = false;
  // The guard goes first, so the idle check that runs when busy drops can start the next turn.
  inFlight_ = false;
  ws_.edit([](WorkspaceState& s) {
    s.thinking = false;
    s.busy = false;
  });
}

}  // namespace wirelet::workspace
