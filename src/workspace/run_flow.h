#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/liveness.h"
#include "ports/registry.h"
#include "workspace/workspace.h"

namespace wirelet::workspace {

// The address a listing chooses by itself: the first port with a recognised board, else the
// first port, else "".
std::string choosePortAddress(const std::vector<ports::PortInfo>& entries);

// Shows the numbered port list in the chat, "✓" on recognised boards and the tag on the chosen
// one, and waits for the child's pick.
void announcePortList(Workspace& ws, const std::vector<ports::PortInfo>& entries,
                      std::string_view chosen);

// Serial ports and runs: the listing with its automatic choice and chat report, and the Run flow
// from the checks to the log, with its own time limit and the tutor's explanation of a failure.
class ToolchainRunFlow final : public RunFlow {
 public:
  static constexpr std::chrono::milliseconds kRunLimit{240'000};

  // `tutor` explains failed builds.
  ToolchainRunFlow(Workspace& ws, const ports::PortRegistry& ports, TutorTurns& tutor)
      : ws_(ws), ports_(ports), tutor_(tutor) {}
  ~ToolchainRunFlow() override;
  ToolchainRunFlow(const ToolchainRunFlow&) = delete;
  ToolchainRunFlow& operator=(const ToolchainRunFlow&) = delete;

  void refreshPorts(bool remindIfNone) override;
  void startRun() override;

 private:
  // Lists the ports, updates the choice, reports in the chat and hands the list on; a failed
  // listing changes nothing and hands on an empty list.
  void listPorts(bool remindIfNone, std::function<void(std::vector<ports::PortInfo>)> then);
  void build(std::string port);
  void tick();
  // Who the compile error is explained for: "a 10-year-old", or a kid whose age is unknown.
  std::string ageWords() const;
  // `port` and `fqbn` are the run's own, for explaining a failure; `elf` is the program a run
  // on the virtual board starts.
  void finish(std::expected<std::string, std::string> outcome, const std::string& port,
              const curriculum::Board& board, const std::string& elf);

  Workspace& ws_;
  const ports::PortRegistry& ports_;
  TutorTurns& tutor_;
  base::TimerId ticker_ = 0;
  // Reports that arrive after the flow is gone find this expired.
  base::Liveness<ToolchainRunFlow> alive_{this};
};

}  // namespace wirelet::workspace
