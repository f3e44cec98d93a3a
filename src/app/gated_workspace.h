#pragma once

#include <functional>
#include <memory>

#include "accounts/sign_in_gate.h"
#include "app/bridge.h"
#include "workspace/workspace.h"

namespace wirelet::app {

// A workspace with everything around it (its flows, its link to the page), made when someone is
// let in and dropped, with all it held only in memory, when they leave.
class LiveWorkspace {
 public:
  virtual ~LiveWorkspace() = default;
  virtual workspace::Workspace& workspace() = 0;
  // Sends the page the whole view model again.
  virtual void resend() = 0;
};

// Keeps the window's workspace in step with the sign-in gate: it exists exactly while the gate
// shows it. The page hears the gate's screen as the `gate` slice of its view model.
class GatedWorkspace {
 public:
  using Make = std::function<std::unique_ptr<LiveWorkspace>()>;
  using Send = std::function<void(const Json& patch)>;

  GatedWorkspace(accounts::SignInGate& gate, Make make, Send send);
  ~GatedWorkspace();
  GatedWorkspace(const GatedWorkspace&) = delete;
  GatedWorkspace& operator=(const GatedWorkspace&) = delete;

  // Starts the gate; without accounts the workspace is made at once.
  void start();
  // The workspace on screen, or null.
  workspace::Workspace* workspace();
  accounts::SignInGate& gate() { return gate_; }
  // A page that has just loaded gets the gate and the workspace whole.
  void resend();

 private:
  void sync();

  accounts::SignInGate& gate_;
  Make make_;
  Send send_;
  Json sentGate_;
  std::unique_ptr<LiveWorkspace> live_;
};

}  // namespace wirelet::app
