#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/manual_loop.h"
#include "ports/kept_storage.h"
#include "ports/registry.h"
#include "support/memory_ports.h"
#include "workspace/workspace.h"

namespace wirelet::testing {

// Records what the workspace asks of the flows around it.
struct RecordingFlows final : workspace::TutorTurns, workspace::RunFlow, workspace::UpdateFlow {
  struct Turn {
    std::string modelText;
    std::string bubbleText;
    bool operator==(const Turn&) const = default;
  };
  void runTutorTurn(std::string modelText, std::string bubbleText) override {
    turns.push_back({std::move(modelText), std::move(bubbleText)});
  }
  void refreshPorts(bool remindIfNone) override { refreshes.push_back(remindIfNone); }
  void startRun() override { ++runs; }
  void checkForUpdates(bool announce) override { checks.push_back(announce); }
  void installUpdate() override { ++installs; }
  const workspace::UpdateState& state() const override { return update; }
  std::uint64_t revision() const override { return 1; }
  const std::string& runningVersion() const override { return version; }
  std::string version = "0.9.0";

  std::vector<Turn> turns;
  std::vector<bool> refreshes;
  int runs = 0;
  std::vector<bool> checks;
  int installs = 0;
  workspace::UpdateState update;
};

// A toolchain or updater whose availability a test chooses; nothing is ever listed or offered.
struct SwitchableToolchain final : ports::ToolchainPort {
  bool available() const override { return on; }
  void listPorts(ports::Done<std::vector<ports::PortInfo>>) override {}
  void run(ports::RunRequest, ports::Done<std::string>) override {}
  // Answers at once: `goal` when a test set one.
  void checkGoal(std::string, std::string elf, ports::Json, ports::Json,
                 ports::Done<ports::GoalResult> done) override {
    goalChecks.push_back(std::move(elf));
    if (goal) return done(*goal);
    done(std::unexpected(std::string("no checker")));
  }
  bool on = true;
  std::optional<ports::GoalResult> goal;
  std::vector<std::string> goalChecks;
};
struct SwitchableUpdater final : ports::UpdaterPort {
  bool available() const override { return on; }
  bool installedBySystem() const override { return bySystem; }
  void check(ports::Done<std::optional<ports::UpdateOffer>>) override {}
  bool on = true;
  bool bySystem = false;
};

// A workspace over an in-memory store, in virtual time, with recording flows.
struct WorkspaceFixture : ::testing::Test {
  WorkspaceFixture() {
    // As in the app, a write that fails is kept in memory in front of the store.
    ports.setStorageAdapter(std::make_shared<ports::KeptStorage>(storage));
    ports.setCredentialStore(credentials);
    ports.setToolchainAdapter(toolchain);
    ports.setUpdaterAdapter(updater);
  }

  // Builds the workspace from whatever the store holds now.
  workspace::Workspace& open() {
    wsPtr = std::make_unique<workspace::Workspace>(ports, loop);
    wsPtr->attach({&flows, &flows, &flows});
    return *wsPtr;
  }

  // Closes the workspace (as when the app quits) and builds it again from the store.
  workspace::Workspace& restart() {
    wsPtr.reset();
    return open();
  }

  // One finished tutor turn: its actions are dispatched while it still counts as busy.
  void turn(std::vector<tutor::TutorAction> actions) {
    wsPtr->edit([](workspace::WorkspaceState& s) { s.busy = true; });
    for (auto& action : actions) wsPtr->dispatchAction(std::move(action));
    wsPtr->edit([](workspace::WorkspaceState& s) { s.busy = false; });
  }

  // The child opens a saved course from the load dialog.
  void pickFromLoadDialog(const std::string& courseId) {
    wsPtr->load().open();
    wsPtr->pickCourse(courseId);
  }

  const workspace::WorkspaceState& state() const { return wsPtr->state(); }
  const workspace::ChatLog& chat() const { return wsPtr->chat(); }
  const workspace::SettingsDialog& settings() const { return wsPtr->settings(); }
  const workspace::LoadDialog& load() const { return wsPtr->load(); }
  const std::string& lastText() const { return wsPtr->chat().messages().back().text; }
  std::string stored(const std::string& key) const {
    const auto it = storage->items.find(key);
    return it == storage->items.end() ? "(absent)" : it->second;
  }

  base::ManualLoop loop;
  std::shared_ptr<MemoryStorage> storage = std::make_shared<MemoryStorage>();
  std::shared_ptr<MemoryCredentials> credentials = std::make_shared<MemoryCredentials>();
  std::shared_ptr<SwitchableToolchain> toolchain = std::make_shared<SwitchableToolchain>();
  std::shared_ptr<SwitchableUpdater> updater = std::make_shared<SwitchableUpdater>();
  ports::PortRegistry ports;
  RecordingFlows flows;
  std::unique_ptr<workspace::Workspace> wsPtr;
};

// A circuit that validates: the built-in LED pin through a resistor to an LED and to ground.
inline const char* kGoodCircuit =
    R"({"schemaVersion":1,"parts":[{"id":"led1","kind":"led","color":"红"},{"id":"r1","kind":"resistor","value":"220Ω"}],)"
    R"("nets":[{"endpoints":[{"pin":"DOUT"},{"part":"r1","terminal":"a"}]},)"
    R"({"endpoints":[{"part":"r1","terminal":"b"},{"part":"led1","terminal":"anode"}]},)"
    R"({"endpoints":[{"part":"led1","terminal":"cathode"},{"pin":"GND"}]}]})";

// A circuit that does not: an unknown part kind and a net with one endpoint.
inline const char* kBadCircuit =
    R"({"schemaVersion":1,"parts":[{"id":"x1","kind":"laser"}],)"
    R"("nets":[{"endpoints":[{"pin":"GND"}]}]})";

}  // namespace wirelet::testing
