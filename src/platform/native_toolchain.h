#pragma once

#include "base/event_loop.h"
#include "base/offload.h"
#include "host/run_sketch.h"
#include "ports/ports.h"

namespace wirelet::platform {

using Json = nlohmann::ordered_json;

// The toolchain of the desktop app: list_ports and run_sketch, each on a worker thread of its
// own, their answers handed back on the loop's thread.
class NativeToolchainAdapter final : public ports::ToolchainPort {
 public:
  // Judges a built sketch against a lesson's goal (blocking: it runs on a worker thread).
  using GoalChecker = std::function<std::expected<ports::GoalResult, std::string>(
      const std::string& board, const std::string& elf, const Json& circuit, const Json& check)>;

  NativeToolchainAdapter(base::EventLoop& loop, host::ToolchainSetup setup = {},
                         GoalChecker checker = nullptr)
      : offload_(loop), setup_(std::move(setup)), checker_(std::move(checker)) {}

  bool available() const override { return true; }
  // Never fails: anything that goes wrong means no ports.
  void listPorts(ports::Done<std::vector<ports::PortInfo>> done) override;
  // The run log, or the text the child sees about what went wrong.
  void run(ports::RunRequest request, ports::Done<std::string> done) override;
  std::optional<ports::PortAccess> portAccess(const std::string& port) const override;
  // The distribution's AVR tools, on a worker thread.
  void compileForSimulation(ports::RunRequest request,
                            ports::Done<ports::SimulationBuild> done) override;
  void checkGoal(std::string board, std::string elf, Json circuit, Json check,
                 ports::Done<ports::GoalResult> done) override;

 private:
  base::Offload offload_;
  host::ToolchainSetup setup_;
  GoalChecker checker_;
};

}  // namespace wirelet::platform
