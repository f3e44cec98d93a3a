/*
 * Looks for a newer version and installs it, reporting to the chat. checkForUpdates stores the
 * offer it finds in the shared update state, and installUpdate works only from that stored offer.
 * Both get their answer in a callback that holds a weak handle and does nothing once the flow is
 * gone.
 */
#include "workspace/update_flow.h"

namespace wirelet::workspace {

void WorkspaceUpdateFlow::checkForUpdates(bool announce) {
  if (announce) chat_.append(Role::system, std::string(texts().updateChecking));
  ports_.getUpdater().check(
      [self = alive_.weak(), announce](
          std::expected<std::optional<ports::UpdateOffer>, std::string> found) {
        WorkspaceUpdateFlow* flow = self.get();
        if (!flow) return;
        // Without announce, a failed check and one that finds nothing both end silently.
        if (!found) {
          if (announce)
            flow->chat_.append(Role::system, fillText(flow->texts().updateCheckFailed,
                                                      {{"error", found.error()}}));
          return;
        }
        if (!*found) {
          if (announce)
            flow->chat_.append(Role::system, updateNone(flow->lang_(), flow->runningVersion_));
          return;
        }
        flow->state_.edit([&](UpdateState& s) {
          // The version is read before the move below, which may leave it empty.
          s.offer = (*found)->version;
          s.held = std::move(**found);
        });
      });
}

void WorkspaceUpdateFlow::installUpdate() {
  // The updating flag keeps a second call from starting another install.
  if (!state_->held || state_->updating || !state_->held->apply) return;
  state_.edit([](UpdateState& s) { s.updating = true; });
  // A copy: the held offer is dropped when the install fails.
  const auto apply = state_->held->apply;
  apply([self = alive_.weak()](std::expected<void, std::string> applied) {
    WorkspaceUpdateFlow* flow = self.get();
    if (!flow || applied) return;  // on success this process is replaced
    ChangeHub::Scope change(flow->state_.hub());
    // Also drops the offer, so another attempt first needs a check that finds one.
    flow->state_.edit([](UpdateState& s) { s = {}; });
    flow->chat_.append(Role::ai,
                       fillText(flow->texts().updateFailed, {{"error", applied.error()}}));
  });
}

}  // namespace wirelet::workspace
