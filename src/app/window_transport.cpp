/*
 * Wraps patches and call results in script that runs in the page; until a window is attached, both
 * sends drop their message without queuing it.
 */
#include "app/window_transport.h"

namespace wirelet::app {

// Id 7 rejected starts as settle(7,false, followed by the value.
std::string settleScript(std::int64_t id, bool ok, const Json& value) {
  return "window.__wirelet.settle(" + std::to_string(id) + (ok ? ",true," : ",false,") +
         toJsonText(value) + ");";
}

std::string patchScript(const Json& patch) {
  return "window.__wirelet.patch(" + toJsonText(patch) + ");";
}

void WindowTransport::sendPatch(const Json& patch) {
  if (window_ != nullptr) window_->evaluate(patchScript(patch));
}

void WindowTransport::settle(std::int64_t id, bool ok, const Json& value) {
  if (window_ != nullptr) window_->evaluate(settleScript(id, ok, value));
}

}  // namespace wirelet::app
