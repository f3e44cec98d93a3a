/*
 * Pins down the accounts layer at its edges: settings resolved into a configuration, JSON answers
 * turned into sessions, tokens or error messages, family codes drawn from bytes, and the account
 * calls made when no backend is there. The parsing tests are tables of rows run through one loop,
 * with a SCOPED_TRACE naming the row that failed. The last test drives callbacks through a
 * hand-pumped loop, so it needs no network, thread or real waiting.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "accounts/account_service.h"
#include "accounts/backend_client.h"
#include "accounts/family_code.h"
#include "base/manual_loop.h"

using namespace wirelet;
using accounts::AccountRole;
using Json = nlohmann::ordered_json;

namespace {

// One row: the built-in settings and environment that go in, and the configuration that must come
// out. The expected addresses are checked even when configured is false, because resolving still
// fills in what it can.
struct ConfigCase {
  const char* name;
  accounts::AccountsBuiltIn builtIn;
  std::map<std::string, std::string> env;
  bool configured;
  std::string backendUrl, anonKey, childLoginUrl;
  // Defaults to false so that only the row with the refused remote backend has to spell it out.
  bool warned = false;
};

// Accounts are on only with both an address and a key. The child-login address is derived from the
// backend address unless one is given, even while the key is missing. Environment values count as
// a pair with a loopback address: a key alone is ignored, and a remote address leaves both
// built-in values in place and raises the warning.
TEST(AccountsConfig, SettingsDecideWhetherAccountsAreOnAndWhereChildrenSignIn) {
  const ConfigCase cases[] = {
      {"nothing set", {"", "", ""}, {}, false, "", "", ""},
      {"address without key",
       {"https://db.example", "", ""},
       {},
       false,
       "https://db.example",
       "",
       "https://db.example/functions/v1/child-login"},
      {"key without address", {"", "anon", ""}, {}, false, "", "anon", ""},
      {"both: default child-login address",
       {"https://db.example", "anon", ""},
       {},
       true,
       "https://db.example",
       "anon",
       "https://db.example/functions/v1/child-login"},
      {"own child-login address",
       {"https://db.example", "anon", "https://fn.example/login"},
       {},
       true,
       "https://db.example",
       "anon",
       "https://fn.example/login"},
      {"loopback backend and key from the environment",
       {"", "", ""},
       {{"WIRELET_BACKEND_URL", "http://127.0.0.1:9"}, {"WIRELET_BACKEND_ANON_KEY", "k"}},
       true,
       "http://127.0.0.1:9",
       "k",
       "http://127.0.0.1:9/functions/v1/child-login"},
      {"a key from the environment alone is not taken",
       {"https://db.example", "", ""},
       {{"WIRELET_BACKEND_ANON_KEY", "k"}},
       false,
       "https://db.example",
       "",
       "https://db.example/functions/v1/child-login"},
      {"a remote backend from the environment is refused",
       {"https://db.example", "anon", ""},
       {{"WIRELET_BACKEND_URL", "https://evil.example"}, {"WIRELET_BACKEND_ANON_KEY", "k"}},
       true,
       "https://db.example",
       "anon",
       "https://db.example/functions/v1/child-login",
       true},
  };
  for (const ConfigCase& c : cases) {
    SCOPED_TRACE(c.name);
    bool warned = false;
    const auto config = accounts::resolveAccountsConfig(
        c.builtIn,
        [&](const char* name) -> const char* {
          // Answers as getenv does, with null for an unset name, so the test never depends on the
          // real environment of the machine.
          const auto it = c.env.find(name);
          return it == c.env.end() ? nullptr : it->second.c_str();
        },
        [&](const std::string&) { warned = true; });
    EXPECT_EQ(config.configured(), c.configured);
    EXPECT_EQ(config.backendUrl, c.backendUrl);
    EXPECT_EQ(config.anonKey, c.anonKey);
    EXPECT_EQ(config.childLoginUrl, c.childLoginUrl);
    EXPECT_EQ(warned, c.warned);
  }
}

// The role is read from app_metadata alone and must be the string "child" exactly. Other spelling,
// another type, a missing field or the same value under user_metadata all give parent. A null
// email and an absent one both come out as no email.
TEST(AccountsSession, OnlyTheExactChildRoleIsAChild) {
  const struct {
    const char* user;
    AccountRole role;
    std::optional<std::string> email;
  } cases[] = {
      {R"({"id":"u1","email":"a@b.c","app_metadata":{"user_role":"child"}})", AccountRole::child,
       "a@b.c"},
      {R"({"id":"u1","email":null,"app_metadata":{"user_role":"child"}})", AccountRole::child,
       std::nullopt},
      {R"({"id":"u1","app_metadata":{"user_role":"Child"}})", AccountRole::parent, std::nullopt},
      {R"({"id":"u1","app_metadata":{"user_role":"admin"}})", AccountRole::parent, std::nullopt},
      {R"({"id":"u1","app_metadata":{}})", AccountRole::parent, std::nullopt},
      {R"({"id":"u1"})", AccountRole::parent, std::nullopt},
      {R"({"id":"u1","app_metadata":{"user_role":["child"]}})", AccountRole::parent, std::nullopt},
      {R"({"id":"u1","user_metadata":{"user_role":"child"}})", AccountRole::parent, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    const auto info = accounts::sessionInfoFromUser(Json::parse(c.user));
    EXPECT_EQ(info.userId, "u1");
    EXPECT_EQ(info.role, c.role);
    EXPECT_EQ(info.email, c.email);
  }
}

// Success takes a 2xx status and two non-empty tokens; 302 fails even with both present. On
// failure a non-empty error string in the body wins, even under status 200, and otherwise the
// message is "HTTP " plus the status.
TEST(AccountsChildLogin, AnswersNeedBothTokensAndFailWithTheBodysErrorOrTheStatus) {
  const struct {
    int status;
    const char* body;
    std::optional<std::string> error;  // none: signed in
  } cases[] = {
      {200, R"({"access_token":"a","refresh_token":"r"})", std::nullopt},
      {201, R"({"access_token":"a","refresh_token":"r"})", std::nullopt},
      {200, R"({"access_token":"a"})", "HTTP 200"},
      {200, R"({"access_token":"a","refresh_token":""})", "HTTP 200"},
      {200, R"({"access_token":"a","error":"no refresh token for you"})",
       "no refresh token for you"},
      {401, "Unauthorized", "HTTP 401"},
      {401, R"({"error":"Wrong PIN"})", "Wrong PIN"},
      {500, R"({"error":""})", "HTTP 500"},
      {500, R"({"error":{"code":1}})", "HTTP 500"},
      {302, R"({"access_token":"a","refresh_token":"r"})", "HTTP 302"},
      {200, "", "HTTP 200"},
  };
  for (const auto& c : cases) {
    // The status is part of the label because the same body appears under 200, 201 and 302.
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    const auto tokens = accounts::readChildLoginAnswer(c.status, c.body);
    if (!c.error) {
      // ASSERT rather than EXPECT: it leaves the test before the lines below dereference a result
      // that holds no tokens.
      ASSERT_TRUE(tokens.has_value());
      EXPECT_EQ(tokens->accessToken, "a");
      EXPECT_EQ(tokens->refreshToken, "r");
    } else {
      ASSERT_FALSE(tokens.has_value());
      EXPECT_EQ(tokens.error(), *c.error);
    }
  }
}

// The message comes from msg, message or error_description, with error used when no description
// accompanies it. An empty msg or a body that is not JSON falls back to the status.
TEST(AccountsBackendAnswers, MessagesAndTokenExpiry) {
  const std::pair<const char*, const char*> messages[] = {
      {R"({"code":422,"msg":"User already registered"})", "User already registered"},
      {R"({"code":"PGRST301","message":"JWT expired"})", "JWT expired"},
      {R"({"error":"invalid_grant","error_description":"Invalid login credentials"})",
       "Invalid login credentials"},
      {R"({"error":"invalid_grant"})", "invalid_grant"},
      {R"(<html>bad gateway</html>)", "HTTP 502"},
      {R"({"msg":""})", "HTTP 502"},
  };
  // The status passed is 502 throughout, so the first row also shows that the body's own code,
  // 422, does not reach the message.
  for (const auto& [body, message] : messages)
    EXPECT_EQ(accounts::backendMessage(502, body), message);

  // {"sub":"u","exp":1900000000} in Base64url, with and without padding.
  EXPECT_EQ(accounts::jwtExpiry("h.eyJzdWIiOiJ1IiwiZXhwIjoxOTAwMDAwMDAwfQ.s"), 1900000000);
  EXPECT_EQ(accounts::jwtExpiry("h.eyJzdWIiOiJ1IiwiZXhwIjoxOTAwMDAwMDAwfQ==.s"), 1900000000);
  // Without an expiry that can be read the result is empty, not zero or an exception.
  EXPECT_EQ(accounts::jwtExpiry("not-a-token"), std::nullopt);
  EXPECT_EQ(accounts::jwtExpiry("h.e30.s"), std::nullopt);          // {} without exp
  EXPECT_EQ(accounts::jwtExpiry("h.!!!.s"), std::nullopt);          // not Base64url
  EXPECT_EQ(accounts::jwtExpiry("h.bm90IGpzb24.s"), std::nullopt);  // "not json"
}

TEST(FamilyCode, DrawsSixFairCharactersFromTheAlphabet) {
  // Bytes map onto the alphabet by their remainder; those at or above 248 would favour the
  // first eight characters and are skipped.
  std::vector<std::uint8_t> bytes = {0, 255, 248, 30, 31, 247, 61, 100};
  std::size_t next = 0;
  // Traced with 31 characters: 0 gives A, 255 and 248 are skipped, 30 gives 9, 31 wraps to A, 247
  // and 61 both leave 30 and give 9, and 100 leaves 7, which is H.
  EXPECT_EQ(accounts::familyCodeFrom([&] { return bytes.at(next++); }), "A9A99H");
  // Six characters used eight bytes: the two skipped ones were consumed, and nothing was read
  // beyond the sixth character.
  EXPECT_EQ(next, 8u);

  std::set<char> seen;
  std::set<std::string> codes;
  for (int i = 0; i < 2000; ++i) {
    // From here the generator uses its own byte source, so the checks are statistical instead of
    // an exact string.
    const std::string code = accounts::generateFamilyCode();
    ASSERT_EQ(code.size(), 6u);
    for (const char c : code) {
      ASSERT_NE(accounts::kFamilyCodeAlphabet.find(c), std::string_view::npos) << code;
      seen.insert(c);
    }
    codes.insert(code);
  }
  // With 12,000 characters drawn, missing even one of the 31 by chance is practically impossible,
  // so a smaller count means part of the alphabet cannot be reached.
  EXPECT_EQ(seen.size(), 31u);
  EXPECT_GT(codes.size(), 1990u);  // 887,503,681 codes: repeats are rare
  // Letters and digits that are easily mistaken for one another stay out of the codes.
  for (const char c : std::string_view("ILO01")) EXPECT_EQ(seen.count(c), 0u);
}

TEST(AccountsWithoutBackend, NothingRunsAndNothingIsRegistered) {
  // The loop and registry are declared before the Accounts objects built on them, so they are
  // destroyed after them.
  base::ManualLoop loop;
  ports::PortRegistry registry;
  accounts::Accounts off(registry, loop, {}, nullptr);
  // Three layers to tell apart: whether the callback ran at all, whether reading succeeded, and
  // whether there is a session. Without accounts the right answer is a successful read of no
  // session.
  std::optional<std::expected<std::optional<accounts::SessionInfo>, std::string>> read;
  off.readSession([&](auto session) { read = std::move(session); });
  bool signedOut = false;
  off.signOutUser([&](std::expected<void, std::string> done) { signedOut = done.has_value(); });
  // Subscribing must still return something callable, so callers can unsubscribe without asking
  // whether accounts are on.
  auto unsubscribe = off.onAuthChange([] { FAIL() << "no session changes without accounts"; });
  unsubscribe();
  // Answers may be queued on the loop, so it is pumped before the results are looked at.
  loop.runPending();
  ASSERT_TRUE(read.has_value() && read->has_value());
  EXPECT_FALSE(read->value().has_value());
  EXPECT_TRUE(signedOut);

  // Configured but never registered: the registry's fixed message.
  accounts::Accounts unregistered(registry, loop, {"https://db.example", "k", "u"}, nullptr);
  std::string why;
  unregistered.signInParent("a@b.c", "pw", [&](std::expected<void, std::string> done) {
    why = done ? "" : done.error();
  });
  loop.runPending();
  // Compared word for word, so changing the registry's text means changing it here too. An empty
  // string would mean that the callback never ran or that sign-in reported success.
  EXPECT_EQ(why, "DbClient not set. Call setDbClient() at startup (Supabase not configured?).");
}

}  // namespace
