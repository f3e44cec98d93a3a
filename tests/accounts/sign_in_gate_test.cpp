/*
 * Drives the sign-in gate as a person would, with the accounts client and a local backend behind
 * it: type into a form, submit, pump the loop until the state changes, then read the outcome from
 * the JSON view model. That model names the screen and carries the fields, button text and message
 * of the form on show, so it is also how the Gate fixture tells whether a call is still under way.
 * A kid's login leads to the workspace, while a parent is taken to family setup and stays there.
 * With accounts off the workspace shows at once.
 */
#include "accounts/sign_in_gate.h"

#include <gtest/gtest.h>

#include "support/accounts_fixture.h"

using namespace wirelet;
using namespace std::chrono_literals;
using accounts::GateForm;
using accounts::GateScreen;
using accounts::GateTab;
using wirelet::testing::AccountsFixture;
using wirelet::testing::BackendRequest;
using Json = nlohmann::ordered_json;

namespace {

// The gate over the real backend client and the local backend.
struct Gate : AccountsFixture {
  // An empty codes argument falls back to generateFamilyCode; a test that must know the code
  // passes its own source. The gate works on the base's accounts, so the base has to be built
  // first and destroyed last, which deriving from it ensures.
  explicit Gate(base::Lang lang = base::Lang::en, accounts::SignInGate::CodeSource codes = {})
      : gate(*accounts, lang, codes ? std::move(codes) : accounts::generateFamilyCode) {
    gate.setObserver([this] { ++draws; });
  }

  // A family with one kid (Ada, PIN 111111) exists; the gate has started and shows its card.
  void showWithFamily() {
    backend.addParent("dad@x", "pw1234");
    backend.addFamily("dad@x", "Brenwicks", "BREN23", {{"Ada", "111111"}});
    gate.start();
    settle();
  }
  // ASSERT_TRUE returns from this helper alone, so after a timeout the test is marked failed but
  // carries on.
  void settle() {
    ASSERT_TRUE(wirelet::testing::pumpUntil(loop, [this] { return idle(); }));
  }
  // Nothing of the gate's is still waiting for the backend.
  bool idle() {
    loop.runPending();
    const Json vm = gate.viewModel();
    const Json* form = vm.contains("form") ? &vm["form"] : nullptr;
    // create and family are looked up on the setup screen alone: operator[] on a const Json with
    // an absent key is undefined. If both are there, the family's form is the one looked at.
    if (vm["screen"] == "setup" && !vm["create"].is_null()) form = &vm["create"]["form"];
    if (vm["screen"] == "setup" && !vm["family"].is_null()) form = &vm["family"]["form"];
    // The button's text is the sign of a call under way: "…" or, for the kid's login, "Logging
    // in…".
    const bool busyForm = form != nullptr && (*form)["submit"] == "…";
    return vm["screen"] != "loading" && !busyForm && !(form && (*form)["submit"] == "Logging in…");
  }
  void type(GateForm form, const char* field, const char* text) {
    ASSERT_TRUE(gate.typeInto(form, field, text));
  }
  // Gives the form on show: the sign-in form, the create form while there is no family, the
  // add-kid form after that. The workspace and loading screens have none, so don't call it there.
  Json form() const {
    const Json vm = gate.viewModel();
    if (vm["screen"] == "signin") return vm["form"];
    return vm["create"].is_null() ? vm["family"]["form"] : vm["create"]["form"];
  }
  // Keeps the last match, so a retry's body replaces the refused one. With no match it returns
  // null, which fails a comparison instead of crashing.
  Json lastBody(const std::string& path) const {
    Json body;
    for (const BackendRequest& request : backend.requests())
      if (request.path == path) body = Json::parse(request.body);
    return body;
  }

  accounts::SignInGate gate;
  int draws = 0;
};

TEST(SignInGate, WithoutAccountsTheWorkspaceShowsAtOnce) {
  base::ManualLoop loop;
  ports::PortRegistry registry;
  accounts::Accounts off(registry, loop, {}, nullptr);
  accounts::SignInGate gate(off, base::Lang::en);
  EXPECT_EQ(gate.screen(), GateScreen::workspace);
  gate.start();
  EXPECT_EQ(gate.viewModel(), (Json{{"screen", "workspace"}}));
  // Zero means start() left no work on the loop.
  EXPECT_EQ(loop.runPending(), 0u);
}

TEST(SignInGate, NobodySignedInSeesLoadingThenTheKidTab) {
  Gate g;
  g.gate.start();
  // The loop hasn't run since start(), so the session is still unknown here; settle() brings the
  // answer.
  EXPECT_EQ(g.gate.viewModel(),
            (Json{{"screen", "loading"}, {"lang", "en"}, {"text", "Loading…"}}));
  g.settle();
  const Json vm = g.gate.viewModel();
  EXPECT_EQ(vm["screen"], "signin");
  EXPECT_EQ(vm["title"], "Wirelet");
  EXPECT_EQ(vm["tabs"][0], (Json{{"value", "kid"}, {"label", "I'm a kid"}, {"on", true}}));
  EXPECT_EQ(vm["tabs"][1]["on"], false);
  EXPECT_EQ(vm["form"]["id"], "kid");
  EXPECT_EQ(vm["form"]["submit"], "Let's go ▶");
  EXPECT_EQ(vm["form"]["disabled"], true);
  EXPECT_EQ(vm["form"]["message"], nullptr);
  EXPECT_EQ(vm["form"]["fields"][2]["type"], "password");
  EXPECT_EQ(vm["form"]["fields"][2]["inputMode"], "numeric");
  EXPECT_EQ(vm["form"]["fields"][2]["placeholder"], "••••••");
}

TEST(SignInGate, AKidSignsInWithTheCodeTrimmedAndInCapitals) {
  Gate g;
  g.showWithFamily();
  g.type(GateForm::kid, "code", "  bren23 ");
  g.type(GateForm::kid, "name", " Ada");
  EXPECT_EQ(g.form()["disabled"], true);  // the PIN is still empty
  // Submitting a form whose button is disabled does nothing, so the gate keeps the rule itself and
  // doesn't lean on the page.
  g.gate.submit(GateForm::kid);
  EXPECT_EQ(g.requestsTo("/functions/v1/child-login"), 0u);
  g.type(GateForm::kid, "pin", "111111 ");
  EXPECT_EQ(g.form()["disabled"], false);
  g.gate.submit(GateForm::kid);
  EXPECT_EQ(g.form()["submit"], "Logging in…");
  EXPECT_EQ(g.form()["disabled"], true);
  ASSERT_TRUE(wirelet::testing::pumpUntil(
      g.loop, [&] { return g.gate.screen() == GateScreen::workspace; }));
  // "  bren23 " went out as "BREN23" and "111111 " without its space; the name is trimmed but
  // keeps its case.
  EXPECT_EQ(g.lastBody("/functions/v1/child-login"),
            (Json{{"family_code", "BREN23"}, {"child_name", "Ada"}, {"pin", "111111"}}));
  EXPECT_EQ(g.gate.viewModel(), (Json{{"screen", "workspace"}}));
}

TEST(SignInGate, SpacesOnlyEnableTheKidButtonAndEveryFailureGetsTheSameLine) {
  Gate g;
  g.gate.start();
  g.settle();
  // The button looks at the text as typed, and two spaces aren't empty. Trimming comes at submit,
  // so three empty strings reach the backend and are refused there.
  for (const char* field : {"code", "name", "pin"}) g.type(GateForm::kid, field, "  ");
  EXPECT_EQ(g.form()["disabled"], false);
  g.gate.submit(GateForm::kid);
  g.settle();
  EXPECT_EQ(g.lastBody("/functions/v1/child-login"),
            (Json{{"family_code", ""}, {"child_name", ""}, {"pin", ""}}));
  // This is the gate's own line, not the backend's text as on the parent form.
  EXPECT_EQ(g.form()["message"], "Hmm, that didn't work. Check the code, name and PIN.");
  EXPECT_EQ(g.form()["submit"], "Let's go ▶");
  EXPECT_EQ(g.gate.screen(), GateScreen::signIn);

  // Changing the tab shows the other form empty, and coming back empties this one.
  g.gate.chooseTab(GateTab::parent);
  EXPECT_EQ(g.form()["id"], "parent");
  g.gate.chooseTab(GateTab::kid);
  EXPECT_EQ(g.form()["fields"][0]["value"], "");
  EXPECT_EQ(g.form()["message"], nullptr);
}

TEST(SignInGate, AParentSetsUpTheFamilyAndNeverReachesTheWorkspace) {
  // Handed out in order, one per submit of the family form. There are two because the form is sent
  // twice below; a third draw would call front() on an empty vector. Declared before the gate,
  // which holds a reference to it through the lambda.
  std::vector<std::string> codes = {"TAKEN2", "FRESH3"};
  Gate g(base::Lang::en, [&] {
    std::string code = codes.front();
    codes.erase(codes.begin());
    return code;
  });
  g.backend.addParent("dad@x", "pw1234");
  g.backend.addParent("other@x", "pw1234");
  g.backend.addFamily("other@x", "Others", "TAKEN2");
  g.gate.start();
  g.settle();
  g.gate.chooseTab(GateTab::parent);
  g.type(GateForm::parent, "email", " dad@x ");
  g.type(GateForm::parent, "password", "wrong");
  g.gate.submit(GateForm::parent);
  g.settle();
  EXPECT_EQ(g.form()["message"], "Invalid login credentials");
  g.type(GateForm::parent, "password", "pw1234");
  g.gate.submit(GateForm::parent);
  ASSERT_TRUE(
      wirelet::testing::pumpUntil(g.loop, [&] { return g.gate.viewModel()["screen"] == "setup"; }));

  Json vm = g.gate.viewModel();
  EXPECT_EQ(vm["title"], "Parent setup");
  EXPECT_EQ(vm["email"], "dad@x");
  EXPECT_EQ(vm["create"]["note"], "Let's create your family. You'll add your kids next.");
  EXPECT_EQ(g.form()["disabled"], false);  // an empty name is allowed

  // The first code is taken: the backend's message, and the next try draws another code.
  g.gate.submit(GateForm::family);
  g.settle();
  EXPECT_EQ(g.form()["message"],
            "duplicate key value violates unique constraint \"families_family_code_key\"");
  g.gate.submit(GateForm::family);
  ASSERT_TRUE(
      wirelet::testing::pumpUntil(g.loop, [&] { return !g.gate.viewModel()["family"].is_null(); }));
  // The name was left empty, so "My family" is sent in its place, with the second code drawn.
  EXPECT_EQ(g.lastBody("/rest/v1/rpc/app_create_family"),
            (Json{{"p_name", "My family"}, {"p_family_code", "FRESH3"}}));
  vm = g.gate.viewModel();
  EXPECT_EQ(vm["family"]["code"], "FRESH3");
  EXPECT_EQ(vm["family"]["empty"], "No kids yet — add one below.");

  // Five characters keep "Add kid" disabled; six enable it whatever they are.
  g.type(GateForm::add, "name", "Ada");
  g.type(GateForm::add, "pin", "12345");
  EXPECT_EQ(g.form()["disabled"], true);
  g.type(GateForm::add, "pin", "12 4a6");
  EXPECT_EQ(g.form()["disabled"], false);
  // The child is inserted before its PIN is tried, so this refusal leaves an Ada without a PIN
  // behind. The retry inserts a second one, which is why two kids are waited for below.
  g.gate.submit(GateForm::add);
  g.settle();
  EXPECT_EQ(g.form()["message"], "PIN must be 6-8 digits");
  EXPECT_EQ(g.form()["fields"][1]["value"], "12 4a6");  // kept for the next try
  g.type(GateForm::add, "pin", " 123456 ");
  g.backend.clearRequests();
  g.gate.submit(GateForm::add);
  ASSERT_TRUE(wirelet::testing::pumpUntil(
      g.loop, [&] { return g.gate.viewModel()["family"]["kids"].size() == 2; }));
  vm = g.gate.viewModel();
  EXPECT_EQ(vm["family"]["kids"][0]["name"], "Ada");  // the child without a PIN is listed too
  EXPECT_EQ(vm["family"]["empty"], nullptr);
  EXPECT_EQ(g.form()["fields"][0]["value"], "");
  EXPECT_EQ(g.lastBody("/rest/v1/rpc/app_set_child_pin")["p_pin"], "123456");
  EXPECT_EQ(g.backend.childNames("FRESH3"), (std::vector<std::string>{"Ada", "Ada"}));
  // Adding a kid: insert, PIN, then one reload of family and children.
  std::vector<std::string> calls;
  // The order matters: the PIN call needs the id that the insert returns, and the reload has to
  // follow both to show the new kid.
  for (const BackendRequest& request : g.backend.requests())
    calls.push_back(request.method + " " + request.path);
  EXPECT_EQ(calls, (std::vector<std::string>{"POST /rest/v1/children",
                                             "POST /rest/v1/rpc/app_set_child_pin",
                                             "GET /rest/v1/families", "GET /rest/v1/children"}));
  EXPECT_NE(g.gate.screen(), GateScreen::workspace);

  g.gate.signOut();
  ASSERT_TRUE(
      wirelet::testing::pumpUntil(g.loop, [&] { return g.gate.screen() == GateScreen::signIn; }));
  // The parent tab was chosen earlier, but signing out brings back the kid tab with blank fields.
  EXPECT_EQ(g.gate.viewModel()["tabs"][0]["on"], true);
  EXPECT_EQ(g.form()["fields"][0]["value"], "");
}

TEST(SignInGate, CreatingAnAccountShowsTheNoticeAndModeSwitchesKeepTheFields) {
  Gate g(base::Lang::en);
  g.gate.start();
  g.settle();
  g.gate.chooseTab(GateTab::parent);
  EXPECT_EQ(g.form()["link"], "New here? Create an account");
  g.type(GateForm::parent, "email", "new@x");
  g.type(GateForm::parent, "password", "123");
  g.gate.switchParentMode();
  EXPECT_EQ(g.form()["submit"], "Create account");
  EXPECT_EQ(g.form()["link"], "Have an account? Sign in");
  g.gate.submit(GateForm::parent);
  g.settle();
  EXPECT_EQ(g.form()["message"], "Password should be at least 6 characters.");
  // Two switches end in the create mode again, so the next submit is a sign-up. They clear the
  // message and keep the e-mail.
  g.gate.switchParentMode();
  g.gate.switchParentMode();
  EXPECT_EQ(g.form()["message"], nullptr);
  EXPECT_EQ(g.form()["fields"][0]["value"], "new@x");
  g.type(GateForm::parent, "password", "123456");
  g.gate.submit(GateForm::parent);
  // The backend signs the new account in at once, so the setup screen follows the notice.
  ASSERT_TRUE(
      wirelet::testing::pumpUntil(g.loop, [&] { return g.gate.viewModel()["screen"] == "setup"; }));
  EXPECT_EQ(g.lastBody("/auth/v1/signup"), (Json{{"email", "new@x"}, {"password", "123456"}}));
}

TEST(SignInGate, WithEmailConfirmationTheNoticeStaysOnTheForm) {
  // With confirmation on, the backend creates the account but gives no session, so nothing moves
  // the gate off the sign-in card and the notice stays readable. Gate has no way to pass backend
  // options, so the test builds its own pair.
  AccountsFixture f(wirelet::testing::LocalBackend::Options{.confirmEmail = true});
  accounts::SignInGate gate(*f.accounts, base::Lang::zh);
  gate.start();
  ASSERT_TRUE(
      wirelet::testing::pumpUntil(f.loop, [&] { return gate.screen() == GateScreen::signIn; }));
  gate.chooseTab(GateTab::parent);
  gate.switchParentMode();
  gate.typeInto(GateForm::parent, "email", "new@x");
  gate.typeInto(GateForm::parent, "password", "123456");
  gate.submit(GateForm::parent);
  ASSERT_TRUE(wirelet::testing::pumpUntil(
      f.loop, [&] { return !gate.viewModel()["form"]["message"].is_null(); }));
  const Json vm = gate.viewModel();
  EXPECT_EQ(vm["form"]["message"], "账号已创建。若开了邮箱确认，去收件箱确认后再登录。");
  EXPECT_EQ(vm["form"]["submit"], "注册");
  EXPECT_EQ(vm["screen"], "signin");
}

TEST(SignInGate, ChineseScreensKeepTheHeadingAndNameTheFamilyInChinese) {
  Gate g(base::Lang::zh, [] { return std::string("ZHFAM2"); });
  g.backend.addParent("ma@x", "pw1234");
  g.gate.start();
  g.settle();
  Json vm = g.gate.viewModel();
  EXPECT_EQ(vm["title"], "Wirelet");
  EXPECT_EQ(vm["tabs"][0]["label"], "我是小朋友");
  EXPECT_EQ(vm["tabs"][1]["label"], "家长");
  EXPECT_EQ(vm["form"]["submit"], "开始 ▶");
  EXPECT_EQ(vm["form"]["fields"][0]["label"], "家庭码");
  g.gate.chooseTab(GateTab::parent);
  EXPECT_EQ(g.form()["link"], "第一次？注册一个");
  g.type(GateForm::parent, "email", "ma@x");
  g.type(GateForm::parent, "password", "pw1234");
  g.gate.submit(GateForm::parent);
  ASSERT_TRUE(
      wirelet::testing::pumpUntil(g.loop, [&] { return g.gate.viewModel()["screen"] == "setup"; }));
  vm = g.gate.viewModel();
  EXPECT_EQ(vm["title"], "家长设置");
  EXPECT_EQ(vm["signOut"], "退出");
  EXPECT_EQ(g.form()["fields"][0]["placeholder"], "Brenwick 家");
  // Spaces alone count as no name here, though they count as typed text on the kid's form. The
  // default is picked by language and sent to the backend as the family's name.
  g.type(GateForm::family, "name", "   ");
  g.gate.submit(GateForm::family);
  ASSERT_TRUE(
      wirelet::testing::pumpUntil(g.loop, [&] { return !g.gate.viewModel()["family"].is_null(); }));
  EXPECT_EQ(g.lastBody("/rest/v1/rpc/app_create_family")["p_name"], "我的家庭");
  vm = g.gate.viewModel();
  EXPECT_EQ(vm["family"]["codeLabel"], "家庭码");
  EXPECT_EQ(vm["family"]["caption"], "小朋友用它登录");
  EXPECT_EQ(vm["family"]["empty"], "还没有小朋友 —— 在下面添加。");
  EXPECT_EQ(vm["family"]["subhead"], "添加小朋友");
  EXPECT_EQ(g.form()["fields"][1]["label"], "PIN（6–8 位数字）");
}

TEST(SignInGate, AChildsSessionEndingBringsBackTheSignInCard) {
  Gate g;
  g.showWithFamily();
  g.type(GateForm::kid, "code", "BREN23");
  g.type(GateForm::kid, "name", "Ada");
  g.type(GateForm::kid, "pin", "111111");
  g.gate.submit(GateForm::kid);
  ASSERT_TRUE(wirelet::testing::pumpUntil(
      g.loop, [&] { return g.gate.screen() == GateScreen::workspace; }));
  // A renewed token keeps the child where they are (waited for until the client holds it: the
  // next renewal is timed from it).
  const std::string before = g.client->session()->accessToken;
  g.advanceToRenewal();
  ASSERT_TRUE(wirelet::testing::pumpUntil(g.loop, [&] {
    return g.client->session() && g.client->session()->accessToken != before;
  }));
  // The client may hold the token before the gate has heard of it, so pending callbacks run before
  // the screen is checked.
  g.loop.runPending();
  // The child's login goes to its own path, so the one token request is the renewal; after a
  // parent's sign-in there would be two.
  EXPECT_EQ(g.requestsTo("/auth/v1/token"), 1u);
  EXPECT_EQ(g.gate.screen(), GateScreen::workspace);
  // The backend refuses the next renewal: the session ends and the sign-in card returns.
  g.backend.script("/auth/v1/token", {400, R"({"error":"invalid_grant"})"});
  g.advanceToRenewal();
  ASSERT_TRUE(
      wirelet::testing::pumpUntil(g.loop, [&] { return g.gate.screen() == GateScreen::signIn; }));
  EXPECT_EQ(g.form()["id"], "kid");
}

}  // namespace
