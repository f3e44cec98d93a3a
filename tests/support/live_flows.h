#pragma once

#include <memory>

#include "support/scripted_ports.h"
#include "support/workspace_fixture.h"
#include "workspace/run_flow.h"
#include "workspace/tutor_turn.h"

namespace wirelet::testing {

// A workspace with the real tutor turns and Run flow over a scripted AI gateway and toolchain.
struct LiveFlowsFixture : WorkspaceFixture {
  LiveFlowsFixture() {
    ports.setAIGateway(gateway);
    ports.setToolchainAdapter(tools);
  }

  workspace::Workspace& openLive() {
    runFlow.reset();
    tutorFlow.reset();
    wsPtr = std::make_unique<workspace::Workspace>(ports, loop);
    tutorFlow = std::make_unique<workspace::TutorTurnFlow>(*wsPtr, ports);
    runFlow = std::make_unique<workspace::ToolchainRunFlow>(*wsPtr, ports, *tutorFlow);
    wsPtr->attach({tutorFlow.get(), runFlow.get(), &flows});
    return *wsPtr;
  }

  // The child types `text` and sends it.
  void send(const std::string& text) {
    wsPtr->setInput(text);
    wsPtr->submitInput();
  }

  std::shared_ptr<ScriptedGateway> gateway = std::make_shared<ScriptedGateway>();
  std::shared_ptr<ScriptedToolchain> tools = std::make_shared<ScriptedToolchain>();
  std::unique_ptr<workspace::TutorTurnFlow> tutorFlow;
  std::unique_ptr<workspace::ToolchainRunFlow> runFlow;
};

}  // namespace wirelet::testing
