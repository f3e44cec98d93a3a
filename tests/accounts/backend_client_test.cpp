/*
 * Runs the accounts client against a local backend and checks both what callers get back and what
 * went over the wire. A test builds its own AccountsFixture and starts a call through f.answer,
 * which hands a done callback to the lambda and gives back the value done received. A session
 * shows in f.session(), in f.client->session() and as the secret stored under kSessionName, and
 * these have to agree. Token expiry is reached by moving the fixture's clock, after which
 * pumpUntil runs the loop until the client has caught up.
 */
#include <gtest/gtest.h>

#include "support/accounts_fixture.h"

using namespace wirelet;
using namespace std::chrono_literals;
using accounts::AccountRole;
using wirelet::testing::AccountsFixture;
using wirelet::testing::BackendAnswer;
using wirelet::testing::BackendRequest;
using Json = nlohmann::ordered_json;
using Void = std::expected<void, std::string>;

namespace {

// Name of the stored secret. The tests count it to tell a session kept for the next start (1) from
// one that was ended (0).
constexpr const char* kSessionName = "family-account-session";

TEST(BackendClient, ParentSignsUpSignsInAndOutWithTheProjectKeyOnEveryCall) {
  AccountsFixture f;
  int changes = 0;
  auto unsubscribe = f.accounts->onAuthChange([&] { ++changes; });

  const Void created = f.answer<Void>(
      [&](auto done) { f.accounts->signUpParent("mum@example.com", "secret1", done); });
  ASSERT_TRUE(created.has_value()) << created.error();
  EXPECT_EQ(changes, 1);  // the backend signed the new account in at once
  const auto session = f.session();
  ASSERT_TRUE(session.has_value());
  EXPECT_EQ(session->email, "mum@example.com");
  EXPECT_EQ(session->role, AccountRole::parent);

  const Void again = f.answer<Void>(
      [&](auto done) { f.accounts->signUpParent("mum@example.com", "secret1", done); });
  EXPECT_EQ(again.error(), "User already registered");
  EXPECT_EQ(f.signIn("mum@example.com", "wrong").error(), "Invalid login credentials");

  const Void out = f.answer<Void>([&](auto done) { f.accounts->signOutUser(done); });
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(changes, 2);
  EXPECT_FALSE(f.session().has_value());
  EXPECT_EQ(f.credentials->secrets.count(kSessionName), 0u);

  const auto requests = f.backend.requests();
  ASSERT_FALSE(requests.empty());
  // ordered_json compares objects in key order, so email must come before password in the body as
  // sent. The emptiness check above has to come first, since front() on an empty vector is
  // undefined.
  EXPECT_EQ(Json::parse(requests.front().body),
            (Json{{"email", "mum@example.com"}, {"password", "secret1"}}));
  for (const BackendRequest& request : requests) {
    SCOPED_TRACE(request.path);
    EXPECT_EQ(request.apikey, f.backend.anonKey());
  }
  // The callback writes to the local changes, which is destroyed before the fixture because it was
  // declared after it, so the listener is removed first.
  unsubscribe();
}

TEST(BackendClient, RolesComeFromTheAppMetadataOnly) {
  AccountsFixture f;
  // Just the exact lower-case "child" gives the child role. "Child", "admin" and an empty role all
  // come out as parent, so the comparison must stay case-sensitive.
  const struct {
    const char* email;
    const char* role;
    AccountRole expected;
  } users[] = {{"kid@x", "child", AccountRole::child},
               {"cap@x", "Child", AccountRole::parent},
               {"admin@x", "admin", AccountRole::parent},
               {"plain@x", "", AccountRole::parent}};
  for (const auto& user : users) {
    SCOPED_TRACE(user.email);
    f.backend.addUser(user.email, "pw1234", user.role);
    ASSERT_TRUE(f.signIn(user.email, "pw1234").has_value());
    const auto session = f.session();
    ASSERT_TRUE(session.has_value());
    EXPECT_EQ(session->role, user.expected);
  }
}

TEST(BackendClient, FamilyAndChildrenAreReadWithTheParentsToken) {
  AccountsFixture f;
  f.backend.addParent("dad@x", "pw1234");
  f.backend.addParent("other@x", "pw1234");
  // Put in before dad signs in, so that the empty answers below show the other family being hidden
  // and not a backend with no data.
  f.backend.addFamily("other@x", "Others", "OTHER2", {{"Zed", "123456"}});
  ASSERT_TRUE(f.signIn("dad@x", "pw1234").has_value());
  const auto family = [&] {
    return f.answer<std::optional<Json>>([&](auto done) { f.accounts->readFamily(done); });
  };
  const auto children = [&] {
    return f.answer<Json>([&](auto done) { f.accounts->listChildren(done); });
  };
  EXPECT_EQ(family(), std::nullopt);  // someone else's family is not visible
  EXPECT_EQ(children(), Json::array());

  f.backend.addFamily("dad@x", "Brenwicks", "BREN23", {{"Ada", "111111"}, {"Bo", "222222"}});
  const auto mine = family();
  ASSERT_TRUE(mine.has_value());
  EXPECT_EQ((*mine)["family_code"], "BREN23");
  const Json kids = children();
  ASSERT_EQ(kids.size(), 2u);
  EXPECT_EQ(kids[0]["name"], "Ada");  // oldest first
  EXPECT_EQ(kids[1]["name"], "Bo");
  // Keys keep the order in which they arrived, so this checks the order of the columns as well as
  // their names. One column more or fewer fails it.
  std::vector<std::string> columns;
  for (const auto& [column, value] : kids[0].items()) columns.push_back(column);
  EXPECT_EQ(columns, (std::vector<std::string>{"id", "family_id", "name", "dob", "level", "traits",
                                               "created_at"}));

  // New child and PIN, with the backend's messages on refusal.
  const auto id = f.answer<std::expected<Json, std::string>>(
      [&](auto done) { f.accounts->addChild((*mine)["id"], "Cy", done); });
  ASSERT_TRUE(id.has_value()) << id.error();
  const Void shortPin =
      f.answer<Void>([&](auto done) { f.accounts->setChildPin(*id, "12345", done); });
  EXPECT_EQ(shortPin.error(), "PIN must be 6-8 digits");
  EXPECT_TRUE(f.answer<Void>([&](auto done) { f.accounts->setChildPin(*id, "123456", done); }));
  // Ada, Bo and Cy. Adding a child and setting the PIN are separate calls, so the refused "12345"
  // left Cy in the list.
  EXPECT_EQ(children().size(), 3u);
  const auto duplicate = f.answer<std::expected<Json, std::string>>(
      [&](auto done) { f.accounts->createFamily("Again", "BREN23", done); });
  EXPECT_EQ(duplicate.error(),
            "duplicate key value violates unique constraint \"families_family_code_key\"");

  // A second visible family makes the read give none.
  using Made = std::expected<Json, std::string>;
  const Made second =
      f.answer<Made>([&](auto done) { f.accounts->createFamily("Second", "SECND2", done); });
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(family(), std::nullopt);

  // Sign-in goes to an /auth/ path and is left out, since no user token exists yet at that point.
  // "ey" is how the base64 of a JSON object starting with {" begins, as in a JWT.
  for (const BackendRequest& request : f.backend.requests()) {
    if (request.path.starts_with("/rest/")) {
      SCOPED_TRACE(request.path);
      EXPECT_TRUE(request.authorization.starts_with("Bearer ey"));  // the user's token
    }
  }
}

TEST(BackendClient, ChildLoginSendsTheThreeFieldsAndInstallsTheSession) {
  AccountsFixture f;
  f.backend.addParent("dad@x", "pw1234");
  f.backend.addFamily("dad@x", "Brenwicks", "BREN23", {{"Ada", "111111"}});
  int changes = 0;
  auto unsubscribe = f.accounts->onAuthChange([&] { ++changes; });
  const auto login = [&](std::string code, std::string name, std::string pin) {
    return f.answer<Void>([&](auto done) {
      f.accounts->childLogin(f.config().childLoginUrl, f.backend.anonKey(), code, name, pin, done);
    });
  };
  // The error field of a JSON answer wins over the status, even with 200: the second row gives
  // "half a session". Without one the text is built from the status, so 401 with plain text gives
  // "HTTP 401". A 200 that lacks the refresh token counts as a failure.
  const struct {
    const char* name;
    BackendAnswer scripted;
    const char* error;
  } failures[] = {
      {"no refresh token", {200, R"({"access_token":"a"})"}, "HTTP 200"},
      {"no refresh token, with error",
       {200, R"({"access_token":"a","error":"half a session"})"},
       "half a session"},
      {"not JSON", {401, "Unauthorized", "text/plain"}, "HTTP 401"},
      {"backend's own refusal", {}, "Invalid family code, name or PIN"},
  };
  for (const auto& c : failures) {
    SCOPED_TRACE(c.name);
    // Status 200 with an empty body marks a row that isn't scripted. A script serves one request,
    // so the last row reaches the backend's own PIN check although three scripts went to the same
    // path before it.
    if (c.scripted.status != 200 || !c.scripted.body.empty())
      f.backend.script("/functions/v1/child-login", c.scripted);
    EXPECT_EQ(login("BREN23", "Ada", "999999").error(), c.error);
  }
  EXPECT_EQ(changes, 0);
  EXPECT_FALSE(f.session().has_value());

  f.backend.clearRequests();
  ASSERT_TRUE(login("BREN23", "Ada", "111111").has_value());
  EXPECT_EQ(changes, 1);
  const auto session = f.session();
  ASSERT_TRUE(session.has_value());
  EXPECT_EQ(session->role, AccountRole::child);
  EXPECT_EQ(session->email, std::nullopt);

  const auto requests = f.backend.requests();
  ASSERT_GE(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/functions/v1/child-login");
  EXPECT_EQ(requests[0].authorization, "");
  EXPECT_EQ(Json::parse(requests[0].body),
            (Json{{"family_code", "BREN23"}, {"child_name", "Ada"}, {"pin", "111111"}}));
  unsubscribe();
}

TEST(BackendClient, RenewsTheTokenBeforeItExpiresInVirtualTime) {
  AccountsFixture f;
  f.backend.addParent("dad@x", "pw1234");
  int changes = 0;
  auto unsubscribe = f.accounts->onAuthChange([&] { ++changes; });
  ASSERT_TRUE(f.signIn("dad@x", "pw1234").has_value());
  const std::string first = f.client->session()->accessToken;
  // Signing in uses the same path, so one request is taken off. The count therefore holds only
  // after the sign-in above.
  const auto renewals = [&] { return f.requestsTo("/auth/v1/token") - 1; };

  f.advance(3400s);
  EXPECT_EQ(renewals(), 0u);
  // Within the last 90 s of the hour, and no further: past the renewal's own time limit its
  // answer, still on its way on a busy machine, would come too late.
  f.advanceToRenewal();
  ASSERT_TRUE(wirelet::testing::pumpUntil(
      f.loop, [&] { return f.client->session()->accessToken != first; }));
  EXPECT_EQ(renewals(), 1u);
  EXPECT_EQ(changes, 2);
  // The old token has run out on the backend; reads use the new one.
  f.advance(100s);
  // The read needs a family to find: EXPECT_TRUE tests the optional, which would be empty without
  // one whatever the token.
  f.backend.addFamily("dad@x", "Brenwicks", "BREN23");
  EXPECT_TRUE(f.answer<std::optional<Json>>([&](auto done) { f.accounts->readFamily(done); }));

  // A refused renewal ends the session everywhere.
  f.backend.script(
      "/auth/v1/token",
      {400, R"({"error":"invalid_grant","error_description":"Refresh Token Not Found"})"});
  f.advanceToRenewal();
  ASSERT_TRUE(wirelet::testing::pumpUntil(f.loop, [&] { return !f.client->session(); }));
  EXPECT_EQ(changes, 3);  // signed in, renewed, ended
  EXPECT_FALSE(f.session().has_value());
  EXPECT_EQ(f.credentials->secrets.count(kSessionName), 0u);
  unsubscribe();
}

TEST(BackendClient, ARenewalThatCannotReachTheBackendKeepsTheSessionAndTriesAgain) {
  AccountsFixture f;
  f.backend.addParent("dad@x", "pw1234");
  ASSERT_TRUE(f.signIn("dad@x", "pw1234").has_value());
  // 503 says nothing about the token, so the session stays and the renewal is repeated. The 400 in
  // the test above ends the session instead.
  f.backend.script("/auth/v1/token", {503, R"({"message":"upstream down"})"});
  // 3550 s is inside the last 90 s of the 3600 s hour, so a renewal is due. The retry 30 s later,
  // at 3580 s, still comes before the token runs out.
  f.advance(3550s);
  ASSERT_TRUE(
      wirelet::testing::pumpUntil(f.loop, [&] { return f.requestsTo("/auth/v1/token") == 2; }));
  // The count rises when the backend gets the request, so work waiting in the loop is run before
  // the session is checked.
  f.loop.runPending();
  EXPECT_TRUE(f.session().has_value());
  f.advance(30s);
  ASSERT_TRUE(
      wirelet::testing::pumpUntil(f.loop, [&] { return f.requestsTo("/auth/v1/token") == 3; }));
  EXPECT_TRUE(f.session().has_value());
}

TEST(BackendClient, TheSessionOutlastsARestartWithoutANewSignIn) {
  AccountsFixture f;
  f.backend.addParent("dad@x", "pw1234");
  ASSERT_TRUE(f.signIn("dad@x", "pw1234").has_value());
  ASSERT_EQ(f.credentials->secrets.count(kSessionName), 1u);

  f.connect();  // a new start of the app
  f.backend.clearRequests();
  const auto session = f.session();
  ASSERT_TRUE(session.has_value());
  EXPECT_EQ(session->email, "dad@x");
  EXPECT_TRUE(f.backend.requests().empty());  // read from this computer

  // Started again after the token ran out: renewed before the user is reported.
  f.connect();
  f.advance(7200s);
  const auto later = f.session();
  ASSERT_TRUE(later.has_value());
  // Requests were cleared after the first restart, so the one counted here is the renewal and not
  // the original sign-in.
  EXPECT_EQ(f.requestsTo("/auth/v1/token"), 1u);
  f.backend.addFamily("dad@x", "Brenwicks", "BREN23");
  EXPECT_TRUE(f.answer<std::optional<Json>>([&](auto done) { f.accounts->readFamily(done); }));

  // Without a keyring the sign-in still works, for this run only.
  f.credentials->running = false;
  f.credentials->secrets.clear();
  f.connect();
  EXPECT_FALSE(f.session().has_value());
  ASSERT_TRUE(f.signIn("dad@x", "pw1234").has_value());
  EXPECT_TRUE(f.session().has_value());
  EXPECT_TRUE(f.credentials->secrets.empty());
}

TEST(BackendClient, ListenersHearChangesUntilTheyUnsubscribe) {
  AccountsFixture f;
  f.backend.addParent("dad@x", "pw1234");
  std::vector<std::string> heard;
  auto first = f.accounts->onAuthChange([&] { heard.push_back("first"); });
  auto second = f.accounts->onAuthChange([&] { heard.push_back("second"); });
  ASSERT_TRUE(f.signIn("dad@x", "pw1234").has_value());
  first();
  ASSERT_TRUE(f.answer<Void>([&](auto done) { f.accounts->signOutUser(done); }));
  // Signing in calls both in the order they registered. Signing out reaches the second alone,
  // because the first had unsubscribed by then.
  EXPECT_EQ(heard, (std::vector<std::string>{"first", "second", "second"}));
  second();
}

}  // namespace
