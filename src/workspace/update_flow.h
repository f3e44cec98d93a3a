#pragma once

#include <memory>
#include <string>

#include "base/liveness.h"
#include "ports/registry.h"
#include "workspace/workspace.h"

namespace wirelet::workspace {

// Application updates as the workspace shows them: the quiet check at start, the announced check
// from the settings dialog, the update bar's offer and its installation.
class WorkspaceUpdateFlow final : public UpdateFlow {
 public:
  // `runningVersion` is what "you're on the latest version" names; empty when it is not known.
  WorkspaceUpdateFlow(Workspace& ws, const ports::PortRegistry& ports, std::string runningVersion)
      : ws_(ws), ports_(ports), runningVersion_(std::move(runningVersion)) {}

  void checkForUpdates(bool announce) override;
  void installUpdate() override;

 private:
  Workspace& ws_;
  const ports::PortRegistry& ports_;
  std::string runningVersion_;
  // Reports that arrive after the flow is gone find this expired.
  base::Liveness<WorkspaceUpdateFlow> alive_{this};
};

}  // namespace wirelet::workspace
