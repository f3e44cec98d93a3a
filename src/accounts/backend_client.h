#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/liveness.h"
#include "base/event_loop.h"
#include "ports/http.h"
#include "ports/http_fetch.h"
#include "ports/ports.h"

namespace wirelet::accounts {

using Json = nlohmann::ordered_json;

struct BackendClientOptions {
  std::string url;      // the project's base address
  std::string anonKey;  // sent as `apikey` with every call
  // Where the session is kept in the credential store.
  std::string credentialName = "family-account-session";
  // A token this close to its expiry is renewed before it is used.
  std::chrono::seconds refreshMargin{90};
  // How long a renewal that failed for want of a network waits before the next try.
  std::chrono::seconds refreshRetry{30};
  std::chrono::milliseconds callLimit{60000};
  // Seconds since the epoch (the tokens' clock); the system clock when empty.
  std::function<std::int64_t()> wallClock = {};
};

// The session a backend account holds.
struct BackendSession {
  std::string accessToken;
  std::string refreshToken;
  std::int64_t expiresAt = 0;  // seconds since the epoch
  Json user;
};

// The expiry (`exp`, seconds since the epoch) written in a JWT access token, or none.
std::optional<std::int64_t> jwtExpiry(std::string_view token);

// The message a failed backend answer carries (`msg`, `message`, `error_description` or `error`),
// else "HTTP " and the status.
std::string backendMessage(int status, std::string_view body);

// The hosted backend's client over its REST interface (auth, tables, remote procedures). The
// session lives in the credential store, so it outlasts the process and never touches the local
// database; its access token is renewed shortly before it expires.
class BackendClient final : public ports::DbClient {
 public:
  BackendClient(base::EventLoop& loop, std::shared_ptr<ports::HttpClient> http,
                std::shared_ptr<ports::CredentialPort> credentials, BackendClientOptions options);
  ~BackendClient() override;
  BackendClient(const BackendClient&) = delete;
  BackendClient& operator=(const BackendClient&) = delete;

  void currentUser(ports::Done<std::optional<Json>> done) override;
  void signUp(std::string email, std::string password, ports::Done<void> done) override;
  void signInWithPassword(std::string email, std::string password, ports::Done<void> done) override;
  void signOut(ports::Done<void> done) override;
  void setSession(std::string accessToken, std::string refreshToken,
                  ports::Done<void> done) override;
  std::function<void()> onAuthStateChange(std::function<void()> listener) override;
  void select(std::string table, ports::DbQuery query, ports::Done<Json> done) override;
  void insert(std::string table, Json row, std::string returning, ports::Done<Json> done) override;
  void rpc(std::string name, Json params, ports::Done<Json> done) override;

  // The session held now (for tests and diagnostics).
  const std::optional<BackendSession>& session() const { return session_; }

 private:
  using Answer = ports::Done<ports::HttpResponse>;
  void call(std::string method, const std::string& path, std::optional<Json> body,
            const std::string& bearer, std::vector<std::pair<std::string, std::string>> extra,
            Answer done);
  // `call` with the signed-in user's token (the project key when nobody is signed in).
  void callAsUser(std::string method, std::string path, std::optional<Json> body,
                  std::vector<std::pair<std::string, std::string>> extra, Answer done);
  // A successful answer's JSON (null for an empty body), or the backend's message.
  static std::expected<Json, std::string> result(std::expected<ports::HttpResponse, std::string>);
  // Runs `then` with the bearer token to use: the session's (renewed first when close to expiry)
  // or the project key when nobody is signed in.
  void withToken(std::function<void(std::expected<std::string, std::string>)> then);
  void restore();
  void refresh(std::function<void(std::expected<void, std::string>)> then);
  void finishRefresh(std::expected<void, std::string> outcome);
  void install(BackendSession session);
  void endSession();
  void scheduleRefresh(std::chrono::seconds in);
  void notify();
  std::int64_t nowSeconds() const;
  // Signs in with an answer that carries a session.
  std::expected<void, std::string> installAnswer(const Json& answer);

  base::EventLoop& loop_;
  std::shared_ptr<ports::HttpClient> http_;
  std::shared_ptr<ports::CredentialPort> credentials_;
  BackendClientOptions options_;
  bool restored_ = false;
  std::optional<BackendSession> session_;
  base::TimerId refreshTimer_ = 0;
  std::vector<std::function<void(std::expected<void, std::string>)>> refreshWaiters_;
  bool refreshing_ = false;
  std::map<std::uint64_t, std::function<void()>> listeners_;
  std::uint64_t nextListener_ = 1;
  base::Liveness<BackendClient> alive_{this};
};

}  // namespace wirelet::accounts
