#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/event_loop.h"
#include "ports/http.h"
#include "ports/ports.h"
#include "ports/registry.h"

namespace wirelet::accounts {

using Json = nlohmann::ordered_json;

// Where the family-account backend is, as this run sees it.
struct AccountsConfig {
  std::string backendUrl;
  std::string anonKey;
  std::string childLoginUrl;

  // Accounts are on exactly when the backend has an address and a key.
  bool configured() const { return !backendUrl.empty() && !anonKey.empty(); }
};

// The built-in values of the three settings.
struct AccountsBuiltIn {
  std::string_view backendUrl;
  std::string_view anonKey;
  std::string_view childLoginUrl;
};

// The settings for this run: the built-in values, where tests and development may point the
// backend (and the child-login function) at this machine through environment variables of the
// same names; a key from the environment counts only together with such a loopback backend. The
// child-login address defaults to the backend address followed by /functions/v1/child-login.
// `getenv` reads the environment (std::getenv when empty); refused overrides are reported to
// `warn`.
AccountsConfig resolveAccountsConfig(AccountsBuiltIn builtIn,
                                     std::function<const char*(const char*)> getenv = {},
                                     std::function<void(const std::string&)> warn = {});

enum class AccountRole { child, parent };

// Who is signed in.
struct SessionInfo {
  std::string userId;
  std::optional<std::string> email;
  AccountRole role = AccountRole::parent;
  bool operator==(const SessionInfo&) const = default;
};

// The session's user as the interface sees it: a child exactly when `app_metadata.user_role` is
// the text "child"; everyone else signed in is a parent.
SessionInfo sessionInfoFromUser(const Json& user);

// The backend's answer to a child's sign-in, read as the function speaks it: the two tokens, or
// the body's `error` text (else "HTTP " and the status).
struct ChildTokens {
  std::string accessToken;
  std::string refreshToken;
};
std::expected<ChildTokens, std::string> readChildLoginAnswer(int status, std::string_view body);

// The account operations of the interface, each one backend call. Every answer arrives later on
// the loop. They reach the backend through the registry's DbClient, which exists only when
// accounts are configured.
class Accounts {
 public:
  Accounts(ports::PortRegistry& registry, base::EventLoop& loop, AccountsConfig config,
           std::shared_ptr<ports::HttpClient> http);

  const AccountsConfig& config() const { return config_; }
  bool configured() const { return config_.configured(); }

  // The signed-in user, or none (also when accounts are off or the session cannot be read).
  void readSession(ports::Done<std::optional<SessionInfo>> done);
  // `listener` hears every change of the session; the returned function ends that.
  std::function<void()> onAuthChange(std::function<void()> listener);
  void signOutUser(ports::Done<void> done);
  // Sign-up and sign-in report the backend's message on failure.
  void signUpParent(std::string email, std::string password, ports::Done<void> done);
  void signInParent(std::string email, std::string password, ports::Done<void> done);
  void createFamily(std::string name, std::string familyCode, ports::Done<Json> done);
  // The one family the parent can see; none for no row, several rows or any failure.
  void readFamily(std::function<void(std::optional<Json>)> done);
  // The family's children, oldest first; empty on any failure.
  void listChildren(std::function<void(Json)> done);
  // The new child's id.
  void addChild(Json familyId, std::string name, ports::Done<Json> done);
  void setChildPin(Json childId, std::string pin, ports::Done<void> done);
  // Sends the child's family code, name and PIN to the child-login function at `url` and
  // installs the session it hands out.
  void childLogin(std::string url, std::string anonKey, std::string familyCode,
                  std::string childName, std::string pin, ports::Done<void> done);

 private:
  // The registered client, or the registry's error as a failure of `done`.
  template <typename T>
  ports::DbClient* client(ports::Done<T>& done);

  ports::PortRegistry& registry_;
  base::EventLoop& loop_;
  AccountsConfig config_;
  std::shared_ptr<ports::HttpClient> http_;
};

}  // namespace wirelet::accounts
