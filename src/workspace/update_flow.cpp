#include "workspace/update_flow.h"

namespace wirelet::workspace {

void WorkspaceUpdateFlow::checkForUpdates(bool announce) {
  if (announce) ws_.chat().append(Role::system, std::string(ws_.texts().updateChecking));
  const auto self = alive_.weak();
  ports_.getUpdater().check(
      [self, announce](std::expected<std::optional<ports::UpdateOffer>, std::string> found) {
        auto* flow = self.get();
        if (!flow) return;
        Workspace& ws = flow->ws_;
        if (!found) {
          if (announce)
            ws.chat().append(Role::system,
                             fillText(ws.texts().updateCheckFailed, {{"error", found.error()}}));
          return;
        }
        if (!*found) {
          if (announce)
            ws.chat().append(Role::system, updateNone(ws.state().lang, flow->runningVersion_));
          return;
        }
        ws.edit([&](WorkspaceState& s) {
          s.updateOffer = (*found)->version;
          s.heldUpdate = std::move(**found);
        });
      });
}

void WorkspaceUpdateFlow::installUpdate() {
  const WorkspaceState& state = ws_.state();
  if (!state.heldUpdate || state.updating || !state.heldUpdate->apply) return;
  ws_.edit([](WorkspaceState& s) { s.updating = true; });
  const auto self = alive_.weak();
  // A copy: the held offer is dropped when the install fails.
  const auto apply = state.heldUpdate->apply;
  apply([self](std::expected<void, std::string> applied) {
    auto* flow = self.get();
    if (!flow || applied) return;  // on success this process is replaced
    Workspace& ws = flow->ws_;
    ws.edit([&](WorkspaceState& s) {
      s.updating = false;
      s.updateOffer.reset();
      s.heldUpdate.reset();
      ws.chat().append(Role::ai, fillText(ws.texts().updateFailed, {{"error", applied.error()}}));
    });
  });
}

}  // namespace wirelet::workspace
