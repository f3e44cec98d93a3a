/*
 * Carries out account work (parent sign-up and sign-in, the family and its children, a child's own
 * sign-in) through the registered database client, and reports results through callbacks. Settings
 * come from built-in values that the environment may replace with loopback addresses. Most
 * operations fetch the client through one helper, which posts an error to the event loop when none
 * is registered. A child's sign-in first asks an HTTP function for two tokens and then hands them
 * to the client as the session. Reads of the family, the children and the session turn query
 * failures into empty results, while changes pass the error text on.
 */
#include "accounts/account_service.h"

#include <cstdlib>
#include <utility>

#include "base/js_text.h"
#include "base/settings.h"
#include "ports/http_fetch.h"

namespace wirelet::accounts {

namespace {

constexpr std::string_view kChildLoginPath = "/functions/v1/child-login";
constexpr std::chrono::seconds kChildLoginLimit{60};
constexpr std::size_t kLargestAnswer = 1u << 20;

const char* const kChildColumns = "id,family_id,name,dob,level,traits,created_at";

// A member that is a non-empty text, or empty.
std::string nonEmptyText(const Json& object, const char* key) {
  // A missing member, a number and an empty text all come back as empty, so callers need a single
  // empty() test.
  const Json* value = base::member(object, key);
  if (value == nullptr || !value->is_string()) return {};
  return value->get<std::string>();
}

}  // namespace

// Built-in values are the starting point, and an override that is refused leaves them in place
// rather than failing.
AccountsConfig resolveAccountsConfig(AccountsBuiltIn builtIn,
                                     std::function<const char*(const char*)> getenv,
                                     std::function<void(const std::string&)> warn) {
  if (!getenv) getenv = [](const char* name) { return std::getenv(name); };
  // An unset variable and an empty one read the same, so setting a variable to nothing does not
  // clear a built-in value.
  const auto env = [&](const char* name) -> std::string {
    const char* value = getenv(name);
    return value == nullptr ? std::string() : std::string(value);
  };
  const auto refuse = [&](const char* name) {
    if (warn)
      warn(std::string(name) + " may only point at a loopback address at run time; ignored");
  };
  AccountsConfig config{std::string(builtIn.backendUrl), std::string(builtIn.anonKey),
                        std::string(builtIn.childLoginUrl)};
  // The key variable is read only once the URL has been accepted; set on its own, or beside a
  // refused URL, it has no effect.
  if (const std::string url = env("WIRELET_BACKEND_URL"); !url.empty()) {
    if (base::isLoopbackUrl(url)) {
      config.backendUrl = url;
      // A key handed in at run time is only ever sent to this machine.
      if (std::string key = env("WIRELET_BACKEND_ANON_KEY"); !key.empty())
        config.anonKey = std::move(key);
    } else {
      refuse("WIRELET_BACKEND_URL");
    }
  }
  if (const std::string url = env("WIRELET_CHILD_LOGIN_URL"); !url.empty()) {
    if (base::isLoopbackUrl(url))
      config.childLoginUrl = url;
    else
      refuse("WIRELET_CHILD_LOGIN_URL");
  }
  // Must follow both overrides: the derived address then uses the final backend, and a login URL
  // that was built in or accepted above is kept. With no backend either, it stays empty.
  if (config.childLoginUrl.empty() && !config.backendUrl.empty())
    config.childLoginUrl = config.backendUrl + std::string(kChildLoginPath);
  return config;
}

SessionInfo sessionInfoFromUser(const Json& user) {
  SessionInfo info;
  // An id that is not text is kept as its JSON text, so the number 42 becomes "42".
  if (const Json* id = base::member(user, "id"); id != nullptr)
    info.userId = id->is_string() ? id->get<std::string>() : id->dump();
  if (const Json* email = base::member(user, "email"); email != nullptr && email->is_string())
    info.email = email->get<std::string>();
  const Json* metadata = base::member(user, "app_metadata");
  const Json* role = metadata == nullptr ? nullptr : base::member(*metadata, "user_role");
  // Only the exact text "child" gives the child role. Missing metadata, a missing role, another
  // type or any other text gives parent.
  info.role = role != nullptr && role->is_string() && role->get<std::string>() == "child"
                  ? AccountRole::child
                  : AccountRole::parent;
  return info;
}

std::expected<ChildTokens, std::string> readChildLoginAnswer(int status, std::string_view body) {
  // An answer that is not JSON reads as an empty object.
  Json answer = base::parseJson(body);
  if (answer.is_discarded()) answer = Json::object();
  ChildTokens tokens{nonEmptyText(answer, "access_token"), nonEmptyText(answer, "refresh_token")};
  // Both tokens and a 2xx status are required. A 200 with only an access token falls through to
  // the answer's own error text or, without one, to "HTTP 200".
  if (status >= 200 && status <= 299 && !tokens.accessToken.empty() && !tokens.refreshToken.empty())
    return tokens;
  if (std::string error = nonEmptyText(answer, "error"); !error.empty())
    return std::unexpected(std::move(error));
  return std::unexpected("HTTP " + std::to_string(status));
}

Accounts::Accounts(ports::PortRegistry& registry, base::EventLoop& loop, AccountsConfig config,
                   std::shared_ptr<ports::HttpClient> http)
    : registry_(registry), loop_(loop), config_(std::move(config)), http_(std::move(http)) {}

// Returns the client, or null after arranging for `done` to get the error. `done` is moved from
// only in the null case, so callers may still hand it on after a non-null result and must simply
// stop after a null one.
template <typename T>
ports::DbClient* Accounts::client(ports::Done<T>& done) {
  try {
    return &registry_.getDbClient();
  } catch (const ports::PortNotSet& error) {
    // Posted rather than called here, so the callback does not run inside the caller's own call.
    // The message is copied because the exception is gone by the time the loop gets to it.
    loop_.post([done = std::move(done), message = std::string(error.what())] {
      done(std::unexpected(message));
    });
    return nullptr;
  }
}

// Without a configured backend the answer is "no session", not an error, and it still arrives
// through the loop.
void Accounts::readSession(ports::Done<std::optional<SessionInfo>> done) {
  if (!configured()) {
    loop_.post([done = std::move(done)] { done(std::optional<SessionInfo>{}); });
    return;
  }
  ports::DbClient* db = client(done);
  if (db == nullptr) return;
  db->currentUser([done = std::move(done)](std::expected<std::optional<Json>, std::string> user) {
    // A failed lookup is reported like a signed-out user, so the error a caller can see here is
    // the one for a missing client.
    if (!user || !*user) return done(std::optional<SessionInfo>{});
    done(std::optional<SessionInfo>(sessionInfoFromUser(**user)));
  });
}

std::function<void()> Accounts::onAuthChange(std::function<void()> listener) {
  // The empty function stands in for the one the client would return, so callers can call the
  // result either way.
  if (!configured()) return [] {};
  // Goes to the registry directly, as there is no callback to carry an error; PortNotSet therefore
  // reaches the caller.
  return registry_.getDbClient().onAuthStateChange(std::move(listener));
}

void Accounts::signOutUser(ports::Done<void> done) {
  if (!configured()) {
    // With no backend there is no session to end, so signing out counts as a success.
    loop_.post([done = std::move(done)] { done({}); });
    return;
  }
  if (ports::DbClient* db = client(done)) db->signOut(std::move(done));
}

void Accounts::signUpParent(std::string email, std::string password, ports::Done<void> done) {
  if (ports::DbClient* db = client(done))
    db->signUp(std::move(email), std::move(password), std::move(done));
}

void Accounts::signInParent(std::string email, std::string password, ports::Done<void> done) {
  if (ports::DbClient* db = client(done))
    db->signInWithPassword(std::move(email), std::move(password), std::move(done));
}

void Accounts::createFamily(std::string name, std::string familyCode, ports::Done<Json> done) {
  if (ports::DbClient* db = client(done))
    db->rpc("app_create_family",
            {{"p_name", std::move(name)}, {"p_family_code", std::move(familyCode)}},
            std::move(done));
}

void Accounts::readFamily(std::function<void(std::optional<Json>)> done) {
  // Wrapping `done` first lets client() report a missing port through the same path, where it
  // becomes an empty result.
  ports::Done<Json> read = [done](std::expected<Json, std::string> rows) {
    if (!rows.has_value()) return done(std::nullopt);
    const Json& found = rows.value();
    // Exactly one row counts as the family. None, several or a failed query all give nullopt, so
    // the caller cannot tell them apart.
    if (!found.is_array() || found.size() != 1) return done(std::nullopt);
    done(std::optional<Json>(found[0]));
  };
  if (ports::DbClient* db = client(read)) db->select("families", {}, std::move(read));
}

void Accounts::listChildren(std::function<void(Json)> done) {
  ports::Done<Json> read = [done](std::expected<Json, std::string> rows) {
    // Errors and answers that are not an array become an empty list, so `done` can iterate what it
    // gets without checking.
    done(rows && rows->is_array() ? std::move(*rows) : Json::array());
  };
  // Sorted by creation time, ascending, so the oldest entry comes first.
  if (ports::DbClient* db = client(read))
    db->select("children", {kChildColumns, "created_at.asc"}, std::move(read));
}

void Accounts::addChild(Json familyId, std::string name, ports::Done<Json> done) {
  // From here on `done` lives inside this wrapper, which is why the wrapper is what client() and
  // insert() receive.
  ports::Done<Json> inserted = [done = std::move(done)](std::expected<Json, std::string> row) {
    if (!row) return done(std::unexpected(row.error()));
    const Json* id = base::member(*row, "id");
    // A row without an id is an error even though the insert succeeded, because the id is all the
    // caller is given.
    if (id == nullptr || id->is_null())
      return done(std::unexpected(std::string("the new child came back without an id")));
    done(*id);
  };
  if (ports::DbClient* db = client(inserted))
    db->insert("children", {{"family_id", std::move(familyId)}, {"name", std::move(name)}}, "id",
               std::move(inserted));
}

void Accounts::setChildPin(Json childId, std::string pin, ports::Done<void> done) {
  // Drops whatever value the database function returns; only success or the error text goes on.
  ports::Done<Json> called = [done = std::move(done)](std::expected<Json, std::string> result) {
    if (!result) return done(std::unexpected(result.error()));
    done({});
  };
  if (ports::DbClient* db = client(called))
    db->rpc("app_set_child_pin", {{"p_child_id", std::move(childId)}, {"p_pin", std::move(pin)}},
            std::move(called));
}

void Accounts::childLogin(std::string url, std::string anonKey, std::string familyCode,
                          std::string childName, std::string pin, ports::Done<void> done) {
  ports::HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  // The function is reached with the project key alone: no one is signed in yet.
  request.headers = {{"content-type", "application/json"}, {"apikey", std::move(anonKey)}};
  request.body = Json{{"family_code", std::move(familyCode)},
                      {"child_name", std::move(childName)},
                      {"pin", std::move(pin)}}
                     .dump();
  // The limits are 60 seconds and 1,048,576 bytes of answer. The callback uses `this`, so the
  // object has to outlive the request.
  ports::fetch(
      loop_, *http_, std::move(request), kChildLoginLimit, kLargestAnswer, "family sign-in",
      [this,
       done = std::move(done)](std::expected<ports::HttpResponse, std::string> answer) mutable {
        if (!answer) return done(std::unexpected(answer.error()));
        auto tokens = readChildLoginAnswer(answer->status, answer->body);
        if (!tokens) return done(std::unexpected(tokens.error()));
        // The client is looked up only after the tokens have arrived, so a missing one is reported
        // at this point. Sign-in is complete when setSession calls `done`, not when the HTTP
        // answer comes in.
        if (ports::DbClient* db = client(done))
          db->setSession(std::move(tokens->accessToken), std::move(tokens->refreshToken),
                         std::move(done));
      });
}

}  // namespace wirelet::accounts
