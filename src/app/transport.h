#pragma once

// How a page reaches the host. The core never knows which page it serves or how: a transport
// carries the page's bridge messages in and the host's patches and answers out. The window's web
// view is one transport; a browser tab's connection is another.

#include <cstdint>
#include <functional>
#include <string>

#include "app/bridge.h"

namespace wirelet::app {

class CommandTable;

class Transport {
 public:
  using Receive = std::function<void(const std::string& message)>;
  virtual ~Transport() = default;
  // Who hears the page's messages ({"id", "cmd", "args"} as JSON text, as the page sent them).
  virtual void onMessage(Receive receive) = 0;
  // Hands the page the slices of the view model that changed.
  virtual void sendPatch(const Json& patch) = 0;
  // Settles the page's call `id`: a result value, or a rejection string.
  virtual void settle(std::int64_t id, bool ok, const Json& value) = 0;
};

// Hands each message `transport` receives to the command table `commands` gives (none while
// there is none) and each answer back, exactly once per call. A message without an id has
// nothing to answer and is dropped; a command that fails unexpectedly (a store that cannot be
// written) is answered with why, so nothing unwinds into the transport.
void serveBridge(Transport& transport, std::function<CommandTable*()> commands);

}  // namespace wirelet::app
