#pragma once

#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ports/ports.h"

namespace wirelet::testing {

// An AI gateway whose exchanges the test plays out: each call waits until the test streams text
// into it and settles it.
class ScriptedGateway final : public ports::AIGatewayPort {
 public:
  struct Call {
    ports::ChatRequest request;
    std::function<void(const std::string&)> onText;
    std::function<void(std::expected<ports::ChatResult, ports::ChatError>)> done;
  };

  void streamChat(
      ports::ChatRequest request, std::function<void(const std::string&)> onText,
      std::function<void(std::expected<ports::ChatResult, ports::ChatError>)> done) override {
    calls.push_back({std::move(request), std::move(onText), std::move(done)});
  }

  Call& last() { return calls.back(); }
  // The reply so far, as the relay client reports it.
  void text(const std::string& soFar) { last().onText(soFar); }
  void reply(std::string text, std::vector<ports::ToolCall> toolCalls = {}) {
    last().done(ports::ChatResult{std::move(text), std::move(toolCalls)});
  }
  void fail(std::string name, std::string message,
            ports::ChatFailure kind = ports::ChatFailure::other) {
    last().done(std::unexpected(ports::ChatError{std::move(name), std::move(message), kind}));
  }
  bool hasBuiltInAI() const override { return builtIn; }

  std::vector<Call> calls;
  bool builtIn = true;  // a relay with an AI of its own, unless a test says otherwise
};

// A toolchain whose listings and runs wait until the test answers them.
class ScriptedToolchain final : public ports::ToolchainPort {
 public:
  bool available() const override { return on; }
  void listPorts(ports::Done<std::vector<ports::PortInfo>> done) override {
    listings.push_back(std::move(done));
  }
  void run(ports::RunRequest request, ports::Done<std::string> done) override {
    runs.push_back({std::move(request), std::move(done)});
  }

  // Answers the oldest open listing.
  void list(std::expected<std::vector<ports::PortInfo>, std::string> entries) {
    auto done = std::move(listings.front());
    listings.pop_front();
    done(std::move(entries));
  }
  // Answers the newest run.
  void finishRun(std::expected<std::string, std::string> outcome) {
    runs.back().second(std::move(outcome));
  }

  void compileForSimulation(ports::RunRequest request,
                            ports::Done<ports::SimulationBuild> done) override {
    simBuilds.push_back({std::move(request), std::move(done)});
  }

  std::optional<ports::PortAccess> portAccess(const std::string& port) const override {
    if (deniedPort && *deniedPort == port) return ports::PortAccess{"dialout", "mia"};
    return std::nullopt;
  }

  bool on = true;
  std::optional<std::string> deniedPort;  // a port this user may not open
  std::deque<ports::Done<std::vector<ports::PortInfo>>> listings;
  std::vector<std::pair<ports::RunRequest, ports::Done<std::string>>> runs;
  std::vector<std::pair<ports::RunRequest, ports::Done<ports::SimulationBuild>>> simBuilds;
};

// An updater whose checks wait until the test answers them; applying an offer is recorded and
// answered by the test too.
class ScriptedUpdater final : public ports::UpdaterPort {
 public:
  bool available() const override { return on; }
  void check(ports::Done<std::optional<ports::UpdateOffer>> done) override {
    checks.push_back(std::move(done));
  }

  // Answers the oldest open check.
  void answer(std::expected<std::optional<ports::UpdateOffer>, std::string> found) {
    auto done = std::move(checks.front());
    checks.pop_front();
    done(std::move(found));
  }
  // An offer of `version` whose installation waits in `applies`.
  ports::UpdateOffer offer(std::string version) {
    return {std::move(version), [this](ports::Done<void> done) { applies.push_back(std::move(done)); }};
  }

  bool on = true;
  std::deque<ports::Done<std::optional<ports::UpdateOffer>>> checks;
  std::vector<ports::Done<void>> applies;
};

// A serial port as the host lists it; `board` marks a recognised one.
inline ports::PortInfo serialPort(std::string address, std::optional<std::string> board = {}) {
  std::string label = board ? *board + " \u2014 " + address : address;
  return {std::move(address), std::move(label), board,
          board ? std::optional<std::string>("arduino:avr:mega") : std::nullopt};
}

}  // namespace wirelet::testing
