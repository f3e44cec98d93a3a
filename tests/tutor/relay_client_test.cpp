#include "tutor/relay_client.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/startup.h"
#include "base/manual_loop.h"
#include "fixtures/local_relay.h"
#include "platform/curl_http.h"
#include "ports/fallback_adapters.h"
#include "support/live_flows.h"
#include "support/memory_ports.h"
#include "support/pump.h"
#include "support/scripted_ports.h"
#include "tutor/tools.h"

using namespace wirelet;
using namespace std::chrono_literals;
using wirelet::testing::LocalRelay;
using wirelet::testing::RelayReply;
using Json = nlohmann::ordered_json;

namespace {

struct Outcome {
  std::vector<std::string> updates;
  std::optional<std::expected<ports::ChatResult, ports::ChatError>> result;
};

// A relay client over real HTTP to the local relay, in virtual time.
struct RelayClientTest : ::testing::Test {
  ports::ChatRequest request(bool tools) {
    ports::ChatRequest r;
    r.system = "You are a tutor.";
    r.messages = {{"user", "hi"}};
    if (tools) r.tools.assign(tutor::tutorTools().begin(), tutor::tutorTools().end());
    return r;
  }

  std::shared_ptr<Outcome> start(ports::ChatRequest r,
                                 std::optional<tutor::RelaySettings> settings = std::nullopt) {
    client = std::make_unique<tutor::RelayChatClient>(loop, http, relay.url(),
                                                      [settings] { return settings; });
    auto outcome = std::make_shared<Outcome>();
    client->streamChat(
        std::move(r), [outcome](const std::string& text) { outcome->updates.push_back(text); },
        [outcome](std::expected<ports::ChatResult, ports::ChatError> result) {
          outcome->result = std::move(result);
        });
    return outcome;
  }

  std::shared_ptr<Outcome> exchange(RelayReply reply, bool tools = true) {
    relay.script(std::move(reply));
    auto outcome = start(request(tools));
    EXPECT_TRUE(wirelet::testing::pumpUntil(loop, [&] { return outcome->result.has_value(); }));
    return outcome;
  }

  LocalRelay relay;
  base::ManualLoop loop;
  std::shared_ptr<platform::CurlHttpClient> http = std::make_shared<platform::CurlHttpClient>(loop);
  std::unique_ptr<tutor::RelayChatClient> client;
};

RelayReply events(std::vector<std::string> pieces, std::chrono::milliseconds gap = 30ms) {
  return {.pieces = std::move(pieces), .gap = gap};
}

TEST_F(RelayClientTest, EventsSurviveAnyChunkingOnTheWire) {
  const std::string hel = R"({"t":"text","v":"Hel"})"
                          "\n";
  const std::string lo = R"({"t":"text","v":"lo ✓"})"
                         "\n";
  const std::string tool = R"({"t":"tool","name":"switchTab","args":{"tab":"code"}})"
                           "\n";
  const std::size_t check = lo.find("✓") + 1;  // inside the three bytes of ✓
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
  };
  const std::vector<Case> cases = {
      {"one event per chunk", {hel, lo, tool}},
      {"two events in one chunk", {hel + lo, tool}},
      {"one event over three chunks",
       {hel.substr(0, 5), hel.substr(5, 9), hel.substr(14) + lo + tool}},
      {"a character split between chunks", {hel + lo.substr(0, check), lo.substr(check) + tool}},
      {"junk between events and a last line without line feed",
       {hel + "\n   \nnot json\n[1]\n{\"t\":\"odd\"}\r\n", lo + tool + R"({"t":"text","v":"!"})"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto outcome = exchange(events(c.pieces));
    ASSERT_TRUE(*outcome->result);
    const ports::ChatResult& result = **outcome->result;
    EXPECT_EQ(result.text, "Hello ✓");
    ASSERT_EQ(result.toolCalls.size(), 1u);
    EXPECT_EQ(result.toolCalls[0].name, "switchTab");
    EXPECT_EQ(result.toolCalls[0].args, Json::parse(R"({"tab":"code"})"));
    // Every update is the whole reply so far; a split character never shows half.
    ASSERT_FALSE(outcome->updates.empty());
    EXPECT_EQ(outcome->updates.front(), "Hel");
    EXPECT_EQ(outcome->updates.back(), "Hello ✓");
  }
}

TEST_F(RelayClientTest, FailuresCarryTheRelaysWordsOrTheStatus) {
  struct Case {
    const char* name;
    RelayReply reply;
    std::vector<std::string> updates;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"error event after text",
       events({R"({"t":"text","v":"Hi"})"
               "\n",
               R"({"t":"error"})"
               "\n"}),
       {"Hi"},
       "stream error"},
      {"401 with a JSON error",
       {.status = 401, .contentType = "application/json", .pieces = {R"({"error":"invalid key"})"}},
       {},
       "invalid key"},
      {"502 with HTML",
       {.status = 502, .contentType = "text/html", .pieces = {"<html>Bad Gateway</html>"}},
       {},
       "HTTP 502"},
      {"204 without a body", {.status = 204, .pieces = {}}, {}, "HTTP 204"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto outcome = exchange(c.reply);
    ASSERT_FALSE(*outcome->result);
    EXPECT_EQ(outcome->result->error().message, c.message);
    EXPECT_NE(outcome->result->error().name, "AbortError");
    EXPECT_EQ(outcome->updates, c.updates);
  }
}

TEST_F(RelayClientTest, PlainModeStreamsTextAndTrimsTheResult) {
  auto outcome = exchange(events({"  Hello", " there\n"}), false);
  ASSERT_TRUE(*outcome->result);
  EXPECT_EQ((*outcome->result)->text, "Hello there");
  EXPECT_EQ(outcome->updates, (std::vector<std::string>{"  Hello", "  Hello there\n"}));
  EXPECT_TRUE((*outcome->result)->toolCalls.empty());
  outcome = exchange(events({" \n\t "}), false);
  EXPECT_EQ((*outcome->result)->text, "🤔");
  // The plain-mode body has "stream" where tool mode has "tools".
  const Json body = Json::parse(relay.requests().back().body);
  EXPECT_TRUE(body.contains("stream"));
  EXPECT_FALSE(body.contains("tools"));
}

// A relay (or a provider behind it) that streams on and on: the reply ends at the chat's cap, with
// the calls so far, and the exchange is dropped rather than read to its end.
TEST_F(RelayClientTest, AnEndlessReplyEndsAtTheChatsCap) {
  for (const bool tools : {true, false}) {
    SCOPED_TRACE(tools ? "tool mode" : "plain text");
    std::vector<std::string> pieces;
    if (tools) pieces.push_back(R"({"t":"tool","name":"switchTab","args":{"tab":"code"}})" "\n");
    const std::string line = tools ? R"({"t":"text","v":")" + std::string(1000, 'a') + "\"}\n"
                                   : std::string(1000, 'a');
    for (int i = 0; i < 3000; ++i) pieces.push_back(line);
    const int before = relay.abandoned();
    const auto outcome = exchange(events(pieces, 1ms), tools);
    ASSERT_TRUE(*outcome->result);
    EXPECT_GT((*outcome->result)->text.size(), ports::kMaxReplyBytes);
    EXPECT_LE((*outcome->result)->text.size(), ports::kMaxReplyBytes + 4);
    EXPECT_EQ((*outcome->result)->toolCalls.size(), tools ? 1u : 0u);
    EXPECT_TRUE(wirelet::testing::pumpUntil(loop, [&] { return relay.abandoned() == before + 1; }));
  }
}

TEST_F(RelayClientTest, OnlyToolEventsGiveAnEmptyTextAndNoUpdates) {
  const auto outcome = exchange(events({R"({"t":"tool","name":"run"})"
                                        "\n"}));
  ASSERT_TRUE(*outcome->result);
  EXPECT_EQ((*outcome->result)->text, "");
  EXPECT_TRUE(outcome->updates.empty());
  EXPECT_EQ((*outcome->result)->toolCalls.at(0).args, Json::object());
}

TEST_F(RelayClientTest, ARelayThatNeverAnswersIsAbortedAfter245Seconds) {
  RelayReply hang;
  hang.hang = true;
  relay.script(hang);
  const auto outcome = start(request(true));
  ASSERT_TRUE(wirelet::testing::pumpUntil(loop, [&] { return !relay.requests().empty(); }));
  loop.advance(244'999ms);
  EXPECT_FALSE(outcome->result);
  loop.advance(1ms);
  ASSERT_TRUE(outcome->result);
  ASSERT_FALSE(*outcome->result);
  EXPECT_EQ(outcome->result->error().name, "AbortError");
  EXPECT_EQ(loop.pendingTimers(), 0u);
}

TEST_F(RelayClientTest, AnUnreachableRelayFailsWithTheNetworksMessage) {
  client =
      std::make_unique<tutor::RelayChatClient>(loop, http, "http://127.0.0.1:1/api/chat", nullptr);
  std::optional<std::expected<ports::ChatResult, ports::ChatError>> result;
  client->streamChat(request(true), nullptr, [&](auto r) { result = std::move(r); });
  ASSERT_TRUE(wirelet::testing::pumpUntil(loop, [&] { return result.has_value(); }));
  ASSERT_FALSE(*result);
  EXPECT_NE(result->error().message.find("127.0.0.1"), std::string::npos)
      << result->error().message;
  EXPECT_EQ(loop.pendingTimers(), 0u);
}

// The app's own wiring: the stored settings decide the three provider fields at every call.
struct RelayWiringTest : RelayClientTest {
  RelayWiringTest() {
    setenv("WIRELET_RELAY_URL", relay.url().c_str(), 1);
    registry.setStorageAdapter(storage);
    registry.setCredentialStore(credentials);
  }
  ~RelayWiringTest() override { unsetenv("WIRELET_RELAY_URL"); }

  std::string sentBody() {
    relay.script(events({R"({"t":"text","v":"ok"})"
                         "\n"}));
    auto gateway = app::relayGateway(registry, loop);
    bool done = false;
    gateway->streamChat(request(false), nullptr, [&](auto) { done = true; });
    EXPECT_TRUE(wirelet::testing::pumpUntil(loop, [&] { return done; }));
    return relay.requests().back().body;
  }

  ports::PortRegistry registry;
  std::shared_ptr<wirelet::testing::MemoryStorage> storage =
      std::make_shared<wirelet::testing::MemoryStorage>();
  std::shared_ptr<wirelet::testing::MemoryCredentials> credentials =
      std::make_shared<wirelet::testing::MemoryCredentials>();
};

TEST_F(RelayWiringTest, TheBodyCarriesTheProviderOnlyWhenAllThreeSettingsAreThere) {
  const std::string plain =
      R"({"system":"You are a tutor.","messages":[{"role":"user","content":"hi"}],"stream":true)";
  EXPECT_EQ(sentBody(), plain + "}");
  const wirelet::testing::RelayRequest received = relay.requests().back();
  EXPECT_EQ(received.path, "/api/chat");
  EXPECT_EQ(received.contentType, "application/json");
  EXPECT_FALSE(received.hasAuthorization);

  storage->items["ai.settings"] =
      R"({"provider":"anthropic","model":"claude-sonnet-4-6","key":""})";
  EXPECT_EQ(sentBody(), plain + "}");

  // The key lives in the credential store; a change counts from the next call.
  credentials->secrets["ai.key"] = "sk-ant-1";
  EXPECT_EQ(sentBody(),
            plain + R"(,"provider":"anthropic","model":"claude-sonnet-4-6","apiKey":"sk-ant-1"})");
}

// A whole turn: the child's message over the wire and the streamed reply with its code.
struct TurnOverTheWireTest : RelayWiringTest {
  TurnOverTheWireTest() {
    registry.setAIGateway(app::relayGateway(registry, loop));
    registry.setToolchainAdapter(std::make_shared<wirelet::testing::ScriptedToolchain>());
    registry.setUpdaterAdapter(std::make_shared<ports::FallbackUpdaterAdapter>(loop));
    ws.attach({&turns, nullptr, nullptr});
  }
  void ask(const std::string& text) {
    ws.setInput(text);
    ws.submitInput();
    ASSERT_TRUE(wirelet::testing::pumpUntil(loop, [&] { return !ws.state().busy; }));
  }
  workspace::Workspace ws{registry, loop};
  workspace::TutorTurnFlow turns{ws, registry};
};

TEST_F(TurnOverTheWireTest, AStreamedReplyAndItsCodeReachTheWorkspace) {
  relay.script(
      events({R"({"t":"text","v":"Here is "})"
              "\n",
              R"({"t":"text","v":"your blink!"})"
              "\n"
              R"({"t":"tool","name":"setCode","args":{"source":"void setup(){}\nvoid loop(){}"}})"
              "\n"}));
  ask("make it blink");
  const auto& messages = ws.chat().messages();
  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ(messages[messages.size() - 3].text, "make it blink");
  EXPECT_EQ(messages[messages.size() - 2].text, "Here is your blink!");
  EXPECT_TRUE(messages[messages.size() - 2].md);
  EXPECT_EQ(messages.back().role, workspace::Role::system);  // the code-applied note
  EXPECT_EQ(ws.state().code, "void setup(){}\nvoid loop(){}");
  const Json body = Json::parse(relay.requests().back().body);
  EXPECT_EQ(body["messages"].back()["content"], "make it blink");
  EXPECT_EQ(body["tools"].size(), tutor::tutorTools().size());
}

TEST_F(TurnOverTheWireTest, ARelayErrorIsToldAndTheExchangeForgotten) {
  relay.script({.status = 500,
                .contentType = "application/json",
                .pieces = {R"({"error":"model overloaded"})"}});
  ask("hello");
  const auto& messages = ws.chat().messages();
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages[messages.size() - 2].text,
            "My AI is very busy right now. Please try again in a minute 🙂");
  EXPECT_EQ(messages.back().text, "For a grown-up: model overloaded");
  EXPECT_TRUE(ws.state().history.empty());
}

}  // namespace
