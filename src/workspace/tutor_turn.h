#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/liveness.h"
#include "ports/registry.h"
#include "workspace/workspace.h"

namespace wirelet::workspace {

// The longest reply the chat shows and the history keeps, in bytes; a longer one is cut with a
// notice.
inline constexpr std::size_t kMaxReply = ports::kMaxReplyBytes;
// About how many bytes of earlier exchanges a turn sends along with the system prompt.
inline constexpr std::size_t kHistoryBudget = 200 * 1024;

// The most recent whole turns of `history` (each from a child's message on) that fit `budget`
// bytes; the newest turn always.
std::vector<ports::ModelMessage> historyWithin(const std::vector<ports::ModelMessage>& history,
                                               std::size_t budget);

// Tutor turns: one exchange with the model at a time, the reply streamed into its own bubble,
// the tool calls handed to the workspace, every failure told in the chat, and the model history
// kept to exchanges that completed.
class TutorTurnFlow final : public TutorTurns {
 public:
  static constexpr std::chrono::milliseconds kTurnLimit{240'000};

  TutorTurnFlow(Workspace& ws, const ports::PortRegistry& ports) : ws_(ws), ports_(ports) {}

  // Returns once the turn is under way; a turn started while another runs is dropped.
  void runTutorTurn(std::string modelText, std::string bubbleText) override;

  bool inFlight() const { return inFlight_; }

 private:
  struct Turn;
  void onText(Turn& turn, const std::string& text);
  void onResult(const std::shared_ptr<Turn>& turn,
                std::expected<ports::ChatResult, ports::ChatError> outcome);
  void fail(Turn& turn, const ports::ChatError& error);
  void end(Turn& turn);

  Workspace& ws_;
  const ports::PortRegistry& ports_;
  bool inFlight_ = false;
  // Reports that arrive after the flow is gone find this expired.
  base::Liveness<TutorTurnFlow> alive_{this};
};

}  // namespace wirelet::workspace
