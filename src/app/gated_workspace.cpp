#include "app/gated_workspace.h"

#include <utility>

namespace wirelet::app {

GatedWorkspace::GatedWorkspace(accounts::SignInGate& gate, Make make, Send send)
    : gate_(gate), make_(std::move(make)), send_(std::move(send)) {
  gate_.setObserver([this] { sync(); });
}

GatedWorkspace::~GatedWorkspace() {
  gate_.setObserver(nullptr);
  live_.reset();
}

void GatedWorkspace::start() {
  gate_.start();
}

workspace::Workspace* GatedWorkspace::workspace() {
  return live_ ? &live_->workspace() : nullptr;
}

void GatedWorkspace::sync() {
  // The page hears the screen first, so a workspace's view model arrives for a page that draws it.
  Json gate = gate_.viewModel();
  if (gate != sentGate_) {
    sentGate_ = gate;
    send_({{"gate", std::move(gate)}});
  }
  const bool wanted = gate_.screen() == accounts::GateScreen::workspace;
  if (wanted && !live_) {
    live_ = make_();
    // With family accounts, the lessons done are the signed-in child's own.
    const auto& session = gate_.session();
    if (live_ && session && session->role == accounts::AccountRole::child)
      live_->workspace().setProgressOwner(session->userId);
  }
  if (!wanted && live_) live_.reset();
}

void GatedWorkspace::resend() {
  sentGate_ = gate_.viewModel();
  send_({{"gate", sentGate_}});
  if (live_) live_->resend();
}

}  // namespace wirelet::app
