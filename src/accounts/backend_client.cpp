/*
 * Speaks to the account backend over HTTP for one signed-in user and keeps that user's session in
 * memory and in the credential store. Table and procedure calls first obtain a bearer token, which
 * may mean renewing it, then send the request and turn the answer into JSON or an error text.
 * Sign-in, sign-up and renewal all end in the same installation step, which stores the session,
 * sets the renewal timer and tells the listeners. The stored session is loaded once, before the
 * first operation that depends on it. Callbacks that touch the client hold a weak handle and drop
 * the answer once the client is gone.
 */
#include "accounts/backend_client.h"

#include <algorithm>
#include <array>
#include <iostream>
#include <utility>

#include "base/js_text.h"

namespace wirelet::accounts {

namespace {

// 4 × 1,048,576 = 4,194,304, passed to ports::fetch with each request.
constexpr std::size_t kLargestAnswer = 4u << 20;
const char* const kCredentialLabel = "Wirelet family account";

// Base64url without padding (padding is tolerated); none for anything else.
std::optional<std::string> decodeBase64Url(std::string_view text) {
  // Built once, on the first call. -1 marks a character outside the alphabet, which makes the
  // whole decode fail.
  static const std::array<int, 256> kValues = [] {
    std::array<int, 256> values{};
    values.fill(-1);
    const std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    for (std::size_t i = 0; i < alphabet.size(); ++i)
      values[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
    // The two characters in which plain base64 differs from base64url are accepted as well.
    values['+'] = 62;
    values['/'] = 63;
    return values;
  }();
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  std::string out;
  unsigned bits = 0;
  int count = 0;
  // Each character adds six bits, and a byte leaves as soon as eight are waiting. For "TQ", T is
  // 19 and Q is 16, so bits is 19 × 64 + 16 = 1232 with count 12; 1232 >> 4 is 77, the letter M,
  // and the four bits left over are dropped. Older bits shifted out of the unsigned value do no
  // harm, since only the lowest `count` bits are still needed.
  for (const char c : text) {
    const int value = kValues[static_cast<unsigned char>(c)];
    if (value < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<unsigned>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

// Percent-encodes a query value, keeping what PostgREST reads literally.
std::string queryValue(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    // std::isalnum is undefined for negative values, and the hex lookup needs an index from 0 to
    // 15, so the byte must be unsigned first. A space (0x20) becomes %20.
    const auto byte = static_cast<unsigned char>(c);
    // Commas separate columns and dots join a column to its direction, so "created_at.desc" passes
    // unchanged.
    if (std::isalnum(byte) != 0 || c == '-' || c == '_' || c == '.' || c == '~' || c == ',' ||
        c == '*') {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

// A missing key and a value that is not a string both come back as the empty string, so callers
// need only one test for "not there".
std::string text(const Json& object, const char* key) {
  const Json* value = base::member(object, key);
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

// The session written into the credential store.
Json sessionJson(const BackendSession& session) {
  // These key names are read back by sessionFromJson. Change both together, or sessions already
  // stored are discarded at the next start.
  return {{"access_token", session.accessToken},
          {"refresh_token", session.refreshToken},
          {"expires_at", session.expiresAt},
          {"user", session.user}};
}

// All or nothing: a session lacking either token, an integer expiry or a user object is rejected
// whole, and restore then erases the entry.
std::optional<BackendSession> sessionFromJson(const Json& stored) {
  BackendSession session{text(stored, "access_token"), text(stored, "refresh_token"), 0,
                         Json::object()};
  const Json* expires = base::member(stored, "expires_at");
  const Json* user = base::member(stored, "user");
  if (session.accessToken.empty() || session.refreshToken.empty() || expires == nullptr ||
      !expires->is_number_integer() || user == nullptr || !user->is_object())
    return std::nullopt;
  session.expiresAt = expires->get<std::int64_t>();
  session.user = *user;
  return session;
}

// A renewal the backend refused for good (an unknown or used refresh token), as opposed to one
// that failed on the way.
bool refusedForGood(int status) {
  // A 503 falls outside this range, so refresh keeps the session and tries again later.
  return status >= 400 && status <= 499;
}

}  // namespace

// Reads the part between the first two dots. In "aa.bb.cc" the dots are at 2 and 5, so substr(3,
// 2) yields "bb", which is then decoded and parsed. Fewer than two dots, a character outside the
// alphabet or an `exp` that is not a number gives none.
std::optional<std::int64_t> jwtExpiry(std::string_view token) {
  const auto first = token.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  const auto second = token.find('.', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const auto payload = decodeBase64Url(token.substr(first + 1, second - first - 1));
  if (!payload) return std::nullopt;
  const Json claims = base::parseJson(*payload);
  const Json* exp = base::member(claims, "exp");
  if (exp == nullptr || !exp->is_number()) return std::nullopt;
  return exp->get<std::int64_t>();
}

std::string backendMessage(int status, std::string_view body) {
  const Json answer = base::parseJson(body);
  // The order matters: the first key holding a non-empty string wins, so an empty `msg` does not
  // hide a filled `error`.
  for (const char* key : {"msg", "message", "error_description", "error"}) {
    if (std::string message = text(answer, key); !message.empty()) return message;
  }
  return "HTTP " + std::to_string(status);
}

// Trailing slashes are cut from the address because the paths given to `call` begin with one. The
// credential store is not read here; restore does that on first use. The loop is held by reference
// and must outlive the client.
BackendClient::BackendClient(base::EventLoop& loop, std::shared_ptr<ports::HttpClient> http,
                             std::shared_ptr<ports::CredentialPort> credentials,
                             BackendClientOptions options)
    : loop_(loop),
      http_(std::move(http)),
      credentials_(std::move(credentials)),
      options_(std::move(options)) {
  while (!options_.url.empty() && options_.url.back() == '/') options_.url.pop_back();
}

// Requests still under way are not cancelled here; their callbacks find the weak handle empty and
// return without calling `done`.
BackendClient::~BackendClient() {
  loop_.cancel(refreshTimer_);
}

std::int64_t BackendClient::nowSeconds() const {
  if (options_.wallClock) return options_.wallClock();
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// `bearer` is either the project key or a user's access token, while `apikey` carries the project
// key in both cases.
void BackendClient::call(std::string method, const std::string& path, std::optional<Json> body,
                         const std::string& bearer,
                         std::vector<std::pair<std::string, std::string>> extra, Answer done) {
  ports::HttpRequest request;
  request.method = std::move(method);
  request.url = options_.url + path;
  request.headers = {{"apikey", options_.anonKey},
                     {"Authorization", "Bearer " + bearer},
                     {"Accept", "application/json"}};
  // The presence of a body decides, not its content: a JSON null is still sent, as the text
  // "null".
  if (body) {
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = body->dump();
  }
  for (auto& header : extra) request.headers.push_back(std::move(header));
  ports::fetch(loop_, *http_, std::move(request), options_.callLimit, kLargestAnswer,
               "account service's answer", std::move(done));
}

std::expected<Json, std::string> BackendClient::result(
    std::expected<ports::HttpResponse, std::string> answer) {
  // Transport failures come first, then statuses outside 200 to 299, whose body is searched for a
  // message. Only a successful answer is parsed as data.
  if (!answer) return std::unexpected(answer.error());
  if (answer->status < 200 || answer->status > 299)
    return std::unexpected(backendMessage(answer->status, answer->body));
  // An empty body is a success without data, so it must be caught before the parser would reject
  // it.
  if (answer->body.empty()) return Json();
  Json parsed = base::parseJson(answer->body);
  if (parsed.is_discarded())
    return std::unexpected(std::string("the account service sent an answer that is not JSON"));
  return parsed;
}

void BackendClient::restore() {
  // The flag is set before the lookup, so a failed lookup is reported once and not repeated by
  // later operations. Listeners are not told about a restored session.
  if (std::exchange(restored_, true)) return;
  auto stored = credentials_->lookup(options_.credentialName);
  if (!stored) {
    std::cerr << "wirelet: cannot read the family-account session: " << stored.error() << "\n";
    return;
  }
  // Two levels: the outer test above means the store failed, this one means it holds no entry.
  if (!*stored) return;
  auto session = sessionFromJson(base::parseJson(**stored));
  if (!session) {
    (void)credentials_->erase(options_.credentialName);  // unreadable: as good as signed out
    return;
  }
  session_ = std::move(*session);
  // With 3600 seconds left and a margin of 90 the timer waits 3510 seconds. With 60 left the
  // difference is -30, raised to 0, so renewal starts as soon as the loop gets to it.
  scheduleRefresh(std::chrono::seconds(std::max<std::int64_t>(
      0, session_->expiresAt - nowSeconds() - options_.refreshMargin.count())));
}

// Replaces whatever session was held. Listeners are told last, when session_ and the timer already
// belong to the new session.
void BackendClient::install(BackendSession session) {
  session_ = std::move(session);
  if (auto kept = credentials_->store(options_.credentialName, kCredentialLabel,
                                      sessionJson(*session_).dump());
      !kept) {
    // Signed in for this run only; nothing goes anywhere in the clear.
    std::cerr << "wirelet: the family-account session cannot be kept on this computer: "
              << kept.error() << "\n";
  }
  scheduleRefresh(std::chrono::seconds(std::max<std::int64_t>(
      0, session_->expiresAt - nowSeconds() - options_.refreshMargin.count())));
  notify();
}

// The timer goes first so that no renewal starts for a session that is gone. The stored entry is
// erased even if nobody was signed in, but listeners hear only of a real change.
void BackendClient::endSession() {
  loop_.cancel(refreshTimer_);
  refreshTimer_ = 0;
  const bool had = session_.has_value();
  session_.reset();
  if (auto erased = credentials_->erase(options_.credentialName); !erased)
    std::cerr << "wirelet: cannot remove the family-account session: " << erased.error() << "\n";
  if (had) notify();
}

void BackendClient::scheduleRefresh(std::chrono::seconds in) {
  // Cancelling the earlier timer keeps at most one renewal pending, however often a session is
  // installed.
  loop_.cancel(refreshTimer_);
  refreshTimer_ = loop_.after(in, [alive = alive_.weak()] {
    auto* self = alive.get();
    if (!self) return;
    BackendClient& client = *self;
    // This timer has fired, so its id is cleared before refresh would cancel it.
    client.refreshTimer_ = 0;
    // Nobody waits for this outcome: refresh itself sets the next timer or ends the session.
    client.refresh([](std::expected<void, std::string>) {});
  });
}

void BackendClient::notify() {
  // The ids are copied because a listener may change the map while it is being walked. Listeners
  // added during the round are not called until the next change.
  std::vector<std::uint64_t> ids;
  for (const auto& [id, listener] : listeners_) ids.push_back(id);
  for (const std::uint64_t id : ids) {
    // A listener may end its own or another subscription.
    const auto it = listeners_.find(id);
    if (it == listeners_.end()) continue;
    // Calling a copy keeps the function alive even if it removes its own entry while running.
    auto listener = it->second;
    listener();
  }
}

// Shared by sign-up, sign-in and renewal. Without both tokens nothing is installed and the earlier
// session stays as it was.
std::expected<void, std::string> BackendClient::installAnswer(const Json& answer) {
  BackendSession session{text(answer, "access_token"), text(answer, "refresh_token"), 0,
                         Json::object()};
  if (session.accessToken.empty() || session.refreshToken.empty())
    return std::unexpected(std::string("the account service sent no session"));
  // An absolute expiry is preferred, then a lifetime counted from now (3600 at 1,000,000 gives
  // 1,003,600), then the token's own `exp`. If none can be read, the token counts as expiring now,
  // so it is renewed before its next use.
  const Json* expiresAt = base::member(answer, "expires_at");
  const Json* expiresIn = base::member(answer, "expires_in");
  if (expiresAt != nullptr && expiresAt->is_number())
    session.expiresAt = expiresAt->get<std::int64_t>();
  else if (expiresIn != nullptr && expiresIn->is_number())
    session.expiresAt = nowSeconds() + expiresIn->get<std::int64_t>();
  else
    session.expiresAt = jwtExpiry(session.accessToken).value_or(nowSeconds());
  // Without a user in the answer the empty object from above stays, which sessionFromJson still
  // accepts.
  if (const Json* user = base::member(answer, "user"); user != nullptr && user->is_object())
    session.user = *user;
  install(std::move(session));
  return {};
}

void BackendClient::refresh(std::function<void(std::expected<void, std::string>)> then) {
  // Queued before the flag is tested, so the caller that starts the renewal and those that join it
  // are all answered by finishRefresh.
  refreshWaiters_.push_back(std::move(then));
  if (std::exchange(refreshing_, true)) return;  // one renewal serves everyone waiting
  // The flag is already set here, so leaving without finishRefresh would block every later
  // renewal.
  if (!session_) return finishRefresh(std::unexpected(std::string("nobody is signed in")));
  loop_.cancel(refreshTimer_);
  refreshTimer_ = 0;
  // The refresh token doubles as the session's identity: if it differs when the answer arrives,
  // the answer belongs to a session no longer held and is ignored.
  const std::string used = session_->refreshToken;
  call("POST", "/auth/v1/token?grant_type=refresh_token", Json{{"refresh_token", used}},
       options_.anonKey, {},
       [alive = alive_.weak(),
        used](std::expected<ports::HttpResponse, std::string> answer) {
         auto* self = alive.get();
         if (!self) return;
         BackendClient& client = *self;
         // Signed out, or signed in afresh, while the renewal was on its way.
         if (!client.session_ || client.session_->refreshToken != used)
           return client.finishRefresh({});
         // The session is ended before the waiters run, so that withToken finds none and falls
         // back to the project key.
         if (answer && refusedForGood(answer->status)) {
           const std::string why = backendMessage(answer->status, answer->body);
           client.endSession();
           return client.finishRefresh(std::unexpected(why));
         }
         auto renewed = result(std::move(answer));
         if (renewed) {
           // A renewal answer may leave the user out; the one already known is carried over, or
           // installing would replace it with an empty object.
           Json session = std::move(*renewed);
           if (!base::member(session, "user")) session["user"] = client.session_->user;
           if (auto installed = client.installAnswer(session); !installed)
             renewed = std::unexpected(installed.error());
         }
         // Reached on transport errors, statuses such as 503, unreadable JSON and answers without
         // tokens.
         if (!renewed) {
           // Kept: the next try may find the network again.
           client.scheduleRefresh(client.options_.refreshRetry);
           return client.finishRefresh(std::unexpected(renewed.error()));
         }
         client.finishRefresh({});
       });
}

void BackendClient::finishRefresh(std::expected<void, std::string> outcome) {
  // The flag is cleared and the list emptied before the waiters run, because a waiter may call
  // refresh again. That call then starts a new renewal instead of adding to the list being walked.
  refreshing_ = false;
  auto waiters = std::exchange(refreshWaiters_, {});
  for (auto& waiter : waiters) waiter(outcome);
}

void BackendClient::withToken(std::function<void(std::expected<std::string, std::string>)> then) {
  restore();
  if (!session_) return then(options_.anonKey);
  // With the default margin, 91 seconds left means the token is used as it is, and 90 means it is
  // renewed first. `then` runs inside this call when no renewal is needed.
  if (session_->expiresAt - nowSeconds() > options_.refreshMargin.count())
    return then(session_->accessToken);
  refresh([alive = alive_.weak(),
           then = std::move(then)](std::expected<void, std::string> renewed) {
    auto* self = alive.get();
    if (!self) return;
    BackendClient& client = *self;
    // The session may have ended while the renewal was under way. If it still exists, a failed
    // renewal with 40 seconds left hands out the old token, and only a token that has run out
    // turns the failure into an error.
    if (!client.session_) return then(client.options_.anonKey);
    // A token that has not run out yet still serves when only the renewal failed.
    if (!renewed && client.session_->expiresAt <= client.nowSeconds())
      return then(std::unexpected(renewed.error()));
    then(client.session_->accessToken);
  });
}

void BackendClient::currentUser(ports::Done<std::optional<Json>> done) {
  restore();
  if (!session_) {
    loop_.post([done = std::move(done)] { done(std::optional<Json>{}); });
    return;
  }
  // The token itself is ignored; withToken is called so that a session close to expiry is renewed,
  // and possibly ended, before the user is reported. The user comes from the held session, not
  // from a separate request.
  withToken([alive = alive_.weak(),
             done = std::move(done)](std::expected<std::string, std::string>) {
    auto* self = alive.get();
    if (!self) return;
    BackendClient& client = *self;
    // The user stays signed in while the backend cannot be reached; only a refused renewal
    // ends the session.
    if (!client.session_) return done(std::optional<Json>{});
    done(std::optional<Json>(client.session_->user));
  });
}

void BackendClient::signUp(std::string email, std::string password, ports::Done<void> done) {
  // Loading the stored session now keeps a later restore from putting it over the one this sign-up
  // installs.
  restore();
  call("POST", "/auth/v1/signup",
       Json{{"email", std::move(email)}, {"password", std::move(password)}}, options_.anonKey, {},
       [alive = alive_.weak(),
        done = std::move(done)](std::expected<ports::HttpResponse, std::string> answer) {
         auto* self = alive.get();
         if (!self) return;
         auto created = result(std::move(answer));
         if (!created) return done(std::unexpected(created.error()));
         // With e-mail confirmation off the new account comes back signed in.
         if (base::member(*created, "access_token") != nullptr) {
           if (auto installed = self->installAnswer(*created); !installed)
             return done(std::unexpected(installed.error()));
         }
         // An answer without an access token is also a success: the account exists, but nobody is
         // signed in by it.
         done({});
       });
}

void BackendClient::signInWithPassword(std::string email, std::string password,
                                       ports::Done<void> done) {
  restore();
  call("POST", "/auth/v1/token?grant_type=password",
       Json{{"email", std::move(email)}, {"password", std::move(password)}}, options_.anonKey, {},
       [alive = alive_.weak(),
        done = std::move(done)](std::expected<ports::HttpResponse, std::string> answer) {
         auto* self = alive.get();
         if (!self) return;
         auto signedIn = result(std::move(answer));
         if (!signedIn) return done(std::unexpected(signedIn.error()));
         // An answer that lacks either token is reported as a failure, even with a successful
         // status.
         done(self->installAnswer(*signedIn));
       });
}

void BackendClient::signOut(ports::Done<void> done) {
  // Needed so that signing out as the very first operation also reaches a session that is still
  // only in the store.
  restore();
  // The request must be built before endSession, which discards the access token it carries. Its
  // outcome is ignored, and `done` reports success either way.
  if (session_) {
    // The backend forgets the session too when it can be reached; this computer forgets it in
    // any case.
    call("POST", "/auth/v1/logout?scope=global", std::nullopt, session_->accessToken, {},
         [](std::expected<ports::HttpResponse, std::string>) {});
  }
  endSession();
  loop_.post([done = std::move(done)] { done({}); });
}

void BackendClient::setSession(std::string accessToken, std::string refreshToken,
                               ports::Done<void> done) {
  restore();
  const auto expiry = jwtExpiry(accessToken);
  // Without a readable expiry no renewal could be planned, so the tokens are turned down before
  // any request is made.
  if (!expiry) {
    loop_.post([done = std::move(done)] {
      done(std::unexpected(std::string("the session's access token cannot be read")));
    });
    return;
  }
  auto alive = alive_.weak();
  if (*expiry <= nowSeconds()) {
    // Already run out: renew it straight away.
    call("POST", "/auth/v1/token?grant_type=refresh_token", Json{{"refresh_token", refreshToken}},
         options_.anonKey, {},
         [alive, done = std::move(done)](std::expected<ports::HttpResponse, std::string> answer) {
           auto* self = alive.get();
           if (!self) return;
           auto renewed = result(std::move(answer));
           if (!renewed) return done(std::unexpected(renewed.error()));
           done(self->installAnswer(*renewed));
         });
    return;
  }
  // The token has not run out, so the backend is asked whose it is. This both shows that it is
  // accepted and supplies the user; until then the previous session stays in place.
  call("GET", "/auth/v1/user", std::nullopt, accessToken, {},
       [alive, accessToken, refreshToken, expiresAt = *expiry,
        done = std::move(done)](std::expected<ports::HttpResponse, std::string> answer) {
         auto* self = alive.get();
         if (!self) return;
         auto user = result(std::move(answer));
         if (!user) return done(std::unexpected(user.error()));
         if (!user->is_object())
           return done(std::unexpected(std::string("the account service sent no user")));
         self->install({accessToken, refreshToken, expiresAt, std::move(*user)});
         done({});
       });
}

std::function<void()> BackendClient::onAuthStateChange(std::function<void()> listener) {
  const std::uint64_t id = nextListener_++;
  listeners_.emplace(id, std::move(listener));
  // The returned function may be called after the client is gone, and more than once: ids are not
  // reused, and erasing a missing one does nothing.
  return [alive = alive_.weak(), id] {
    if (auto* self = alive.get()) self->listeners_.erase(id);
  };
}

void BackendClient::callAsUser(std::string method, std::string path, std::optional<Json> body,
                               std::vector<std::pair<std::string, std::string>> extra,
                               Answer done) {
  withToken([alive = alive_.weak(), method = std::move(method),
             path = std::move(path), body = std::move(body), extra = std::move(extra),
             done = std::move(done)](std::expected<std::string, std::string> bearer) mutable {
    auto* self = alive.get();
    if (!self) return;
    // Happens only when the token has run out and its renewal failed; the request is then not sent
    // at all.
    if (!bearer) return done(std::unexpected(bearer.error()));
    self->call(std::move(method), path, std::move(body), *bearer, std::move(extra),
                  std::move(done));
  });
}

void BackendClient::select(std::string table, ports::DbQuery query, ports::Done<Json> done) {
  // For table "t", columns "id,name" and order "created_at.desc" the path is
  // /rest/v1/t?select=id,name&order=created_at.desc.
  std::string path = "/rest/v1/" + table + "?select=" + queryValue(query.select);
  if (!query.order.empty()) path += "&order=" + queryValue(query.order);
  callAsUser("GET", std::move(path), std::nullopt, {},
             [done = std::move(done)](std::expected<ports::HttpResponse, std::string> answer) {
               auto rows = result(std::move(answer));
               // Only a successful answer of the wrong shape is replaced here; earlier errors pass
               // through unchanged below.
               if (rows && !rows->is_array())
                 return done(std::unexpected(std::string("the account service sent no rows")));
               done(std::move(rows));
             });
}

void BackendClient::insert(std::string table, Json row, std::string returning,
                           ports::Done<Json> done) {
  callAsUser("POST", "/rest/v1/" + table + "?select=" + queryValue(returning), std::move(row),
             {{"Prefer", "return=representation"}},
             [done = std::move(done)](std::expected<ports::HttpResponse, std::string> answer) {
               auto rows = result(std::move(answer));
               if (!rows) return done(std::unexpected(rows.error()));
               // PostgREST normally answers with an array, so a single row is unwrapped. An empty
               // array or one with several rows ends in the error below.
               if (rows->is_array() && rows->size() == 1) return done((*rows)[0]);
               if (rows->is_object()) return done(std::move(*rows));
               done(std::unexpected(std::string("the account service sent no new row")));
             });
}

void BackendClient::rpc(std::string name, Json params, ports::Done<Json> done) {
  callAsUser("POST", "/rest/v1/rpc/" + name, std::move(params), {},
             [done = std::move(done)](std::expected<ports::HttpResponse, std::string> answer) {
               // Any JSON is accepted, and a procedure that returns nothing gives null through the
               // empty-body case of `result`.
               done(result(std::move(answer)));
             });
}

}  // namespace wirelet::accounts
