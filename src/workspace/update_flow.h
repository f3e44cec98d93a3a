#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/lang.h"
#include "base/liveness.h"
#include "ports/registry.h"
#include "workspace/chat_log.h"
#include "workspace/flows.h"
#include "workspace/slice.h"
#include "workspace/ui_texts.h"

namespace wirelet::workspace {

// Application updates as the workspace shows them: the quiet check at start, the announced check
// from the settings dialog, the update bar's offer (a slice of its own) and its installation.
class WorkspaceUpdateFlow final : public UpdateFlow {
 public:
  // `runningVersion` is what "you're on the latest version" names; empty when it is not known.
  WorkspaceUpdateFlow(ChangeHub& hub, ChatLog& chat, std::function<base::Lang()> lang,
                      const ports::PortRegistry& ports, std::string runningVersion)
      : state_(hub),
        chat_(chat),
        lang_(std::move(lang)),
        ports_(ports),
        runningVersion_(std::move(runningVersion)) {}

  void checkForUpdates(bool announce) override;
  void installUpdate() override;
  const UpdateState& state() const override { return *state_; }
  std::uint64_t revision() const override { return state_.revision(); }
  const std::string& runningVersion() const override { return runningVersion_; }

 private:
  const TextTable& texts() const { return uiTexts(lang_()); }

  Slice<UpdateState> state_;
  ChatLog& chat_;
  std::function<base::Lang()> lang_;
  const ports::PortRegistry& ports_;
  std::string runningVersion_;
  // Reports that arrive after the flow is gone find this expired.
  base::Liveness<WorkspaceUpdateFlow> alive_{this};
};

}  // namespace wirelet::workspace
