#pragma once

// The window's transport: the page in the web view posts its messages to the bridge handler, and
// the host answers by running script in the page. The only place that writes JavaScript.

#include "app/transport.h"
#include "platform/app_window.h"

namespace wirelet::app {

// The script that settles call `id` in the page: a result value, or a rejection string.
std::string settleScript(std::int64_t id, bool ok, const Json& value);

// The script that hands the page the slices of the view model that changed.
std::string patchScript(const Json& patch);

class WindowTransport final : public Transport {
 public:
  WindowTransport() = default;
  // The window whose page this carries; messages that come before it is attached still arrive.
  void attach(platform::AppWindow& window) { window_ = &window; }
  // What the window's bridge handler is given.
  void received(const std::string& message) {
    if (receive_) receive_(message);
  }

  void onMessage(Receive receive) override { receive_ = std::move(receive); }
  void sendPatch(const Json& patch) override;
  void settle(std::int64_t id, bool ok, const Json& value) override;

 private:
  platform::AppWindow* window_ = nullptr;
  Receive receive_;
};

}  // namespace wirelet::app
