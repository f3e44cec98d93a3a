#pragma once

#include "base/event_loop.h"
#include "ports/registry.h"

namespace wirelet::app {

// Fills the service slots in their fixed order: storage, AI gateway, toolchain, updater, and the
// backend client only when accounts are configured. Runs once, before anything reads a slot.
void wirePorts(ports::PortRegistry& registry, base::EventLoop& loop);

// Whether this build has family accounts (backend URL and key both set).
bool accountsConfigured();

}  // namespace wirelet::app
