#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "accounts/account_service.h"
#include "accounts/backend_client.h"
#include "base/manual_loop.h"
#include "fixtures/local_backend.h"
#include "platform/curl_http.h"
#include "ports/registry.h"
#include "support/memory_ports.h"
#include "support/pump.h"

namespace wirelet::testing {

// The real backend client over real HTTP to the local backend, on a loop whose clock (and the
// tokens' clock with it) moves only when the test says so.
struct AccountsFixture {
  explicit AccountsFixture(LocalBackend::Options options = {}) : backend(std::move(options)) {
    connect();
  }

  // A client as a fresh start of the app makes it, over the same credential store.
  void connect() {
    accounts.reset();
    registry.setDbClient(nullptr);
    client.reset();
    accounts::BackendClientOptions options;
    options.url = backend.url();
    options.anonKey = backend.anonKey();
    options.wallClock = [this] {
      return start + std::chrono::duration_cast<std::chrono::seconds>(loop.now()).count();
    };
    client = std::make_shared<accounts::BackendClient>(loop, http, credentials, options);
    registry.setDbClient(client);
    accounts = std::make_unique<accounts::Accounts>(registry, loop, config(), http);
  }

  accounts::AccountsConfig config() const {
    return accounts::resolveAccountsConfig({backend.url(), backend.anonKey(), ""},
                                           [](const char*) -> const char* { return nullptr; });
  }

  // Moves the app's and the backend's clocks together.
  void advance(std::chrono::seconds by) {
    backend.advanceClock(by.count());
    loop.advance(by);
  }

  // Moves both clocks to just past the session's next renewal, and no further: an hour at once
  // would also reach the renewal's own time limit while its answer was still on its way.
  void advanceToRenewal() {
    const auto due = std::chrono::seconds(client->session()->expiresAt - start -
                                          accounts::BackendClientOptions{}.refreshMargin.count());
    advance(due - std::chrono::duration_cast<std::chrono::seconds>(loop.now()) + std::chrono::seconds(1));
  }

  // Starts an operation and waits (in real time, the loop's clock standing still) for its answer.
  template <typename T, typename Start>
  T answer(Start begin) {
    std::optional<T> out;
    begin([&out](T value) { out = std::move(value); });
    EXPECT_TRUE(pumpUntil(loop, [&] { return out.has_value(); })) << "no answer";
    return out ? std::move(*out) : T{};
  }

  std::expected<void, std::string> signIn(const std::string& email, const std::string& password) {
    return answer<std::expected<void, std::string>>(
        [&](auto done) { accounts->signInParent(email, password, done); });
  }
  std::optional<accounts::SessionInfo> session() {
    auto read = answer<std::expected<std::optional<accounts::SessionInfo>, std::string>>(
        [&](auto done) { accounts->readSession(done); });
    return read ? *read : std::nullopt;
  }
  std::size_t requestsTo(const std::string& path) const {
    std::size_t n = 0;
    for (const BackendRequest& request : backend.requests()) n += request.path == path ? 1 : 0;
    return n;
  }

  base::ManualLoop loop;
  LocalBackend backend;
  std::int64_t start = backend.now();
  std::shared_ptr<MemoryCredentials> credentials = std::make_shared<MemoryCredentials>();
  std::shared_ptr<platform::CurlHttpClient> http = std::make_shared<platform::CurlHttpClient>(loop);
  ports::PortRegistry registry;
  std::shared_ptr<accounts::BackendClient> client;
  std::unique_ptr<accounts::Accounts> accounts;
};

}  // namespace wirelet::testing
