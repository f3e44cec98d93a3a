#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "accounts/account_service.h"
#include "base/event_loop.h"
#include "base/lang.h"
#include "platform/native_updater.h"
#include "platform/sqlite_storage.h"
#include "ports/http.h"
#include "ports/registry.h"

namespace wirelet::app {

// Fills the service slots in their fixed order: storage, AI gateway, toolchain, updater, and the
// backend client only when accounts are configured; then the credential store. Runs once, before
// anything reads a slot. The store is wirelet.db in the data folder; how it came up is returned so
// the workspace can tell the child when work will not be kept.
// `restart` replaces the process by a newly installed version (the window's own way to do that).
// `http` carries every exchange (a client of its own when none is given).
platform::StoreHealth wirePorts(ports::PortRegistry& registry, base::EventLoop& loop,
                                platform::Restart restart = nullptr,
                                std::shared_ptr<ports::HttpClient> http = nullptr);

// How this build updates itself: the manifest address (WIRELET_UPDATE_URL, or a loopback
// override), the update key (WIRELET_UPDATE_PUBKEY; a run-time override only together with a
// loopback manifest address, for tests and development), this version, target and executable.
// An error when the build has no usable key: then it does not update itself at all.
std::expected<platform::NativeUpdater::Config, std::string> updaterConfig();

// What the child is told, once, when the store could not be opened as it was: a fresh store
// replaced a damaged one, or nothing will be kept. None when all is well.
std::optional<std::string> storeNotice(base::Lang lang, const platform::StoreHealth& health);

// The tutor's AI gateway with the stored provider settings: without a relay address (the default
// build) the provider is called straight from this computer; with one (built in, or a loopback
// address in WIRELET_RELAY_URL) every turn goes through that relay.
// `http` carries the exchanges (a client of its own when none is given).
std::shared_ptr<ports::AIGatewayPort> relayGateway(const ports::PortRegistry& registry,
                                                   base::EventLoop& loop,
                                                   std::shared_ptr<ports::HttpClient> http = nullptr);
// The same with the settings read from `stored` at every call (a classroom's AI, say).
std::shared_ptr<ports::AIGatewayPort> relayGateway(std::function<std::optional<ports::AIChoice>()> stored,
                                                   base::EventLoop& loop,
                                                   std::shared_ptr<ports::HttpClient> http);

// Where this run's family-account backend is: the build's settings, or a loopback backend named
// in the environment (for tests and development).
accounts::AccountsConfig accountsConfig();

// Whether this run has family accounts (backend URL and key both set).
bool accountsConfigured();

}  // namespace wirelet::app
