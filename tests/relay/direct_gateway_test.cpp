#include "relay/direct_gateway.h"

#include <gtest/gtest.h>

#include "relay/provider_stream.h"

#include "base/js_text.h"
#include "base/manual_loop.h"
#include "fixtures/local_relay.h"
#include "platform/curl_http.h"
#include "support/provider_streams.h"
#include "support/pump.h"

using namespace wirelet;
using namespace std::chrono_literals;
using wirelet::testing::LocalRelay;
using wirelet::testing::RelayReply;
using ports::ChatFailure;

namespace {

struct Outcome {
  std::vector<std::string> updates;
  std::optional<std::expected<ports::ChatResult, ports::ChatError>> result;
};

// The app's own gateway over real HTTP to a provider stand-in on 127.0.0.1, in virtual time.
struct DirectGatewayTest : ::testing::Test {
  std::shared_ptr<Outcome> ask(std::optional<ports::AIChoice> choice, bool tools = true) {
    relay::DirectChatGateway gateway(
        loop, http, [choice] { return choice; },
        [this](std::string_view) { return std::optional<std::string>(provider.base()); });
    ports::ChatRequest request;
    request.system = "Be kind.";
    request.messages = {{"user", "hi"}};
    if (tools)
      request.tools = {{"switchTab", "Switch.", relay::Json::parse(R"({"type":"object","properties":{"tab":{"type":"string"}}})")}};
    auto outcome = std::make_shared<Outcome>();
    gateway.streamChat(
        std::move(request), [outcome](const std::string& text) { outcome->updates.push_back(text); },
        [outcome](std::expected<ports::ChatResult, ports::ChatError> result) {
          outcome->result = std::move(result);
        });
    EXPECT_TRUE(wirelet::testing::pumpUntil(loop, [&] { return outcome->result.has_value(); }));
    return outcome;
  }

  LocalRelay provider;
  base::ManualLoop loop;
  std::shared_ptr<platform::CurlHttpClient> http = std::make_shared<platform::CurlHttpClient>(loop);
};

// Pieces cut at awkward places: inside "data:", between CR and LF, inside the bytes of 💡.
std::vector<std::string> awkward(const std::string& body) {
  std::vector<std::string> pieces;
  const std::size_t bulb = body.find("💡");
  const std::size_t cuts[] = {3, body.find("data:", 10) + 2, bulb + 1, bulb + 3, body.size() - 2};
  std::size_t from = 0;
  for (std::size_t at : cuts) {
    if (at <= from || at >= body.size()) continue;
    pieces.push_back(body.substr(from, at - from));
    from = at;
  }
  pieces.push_back(body.substr(from));
  return pieces;
}

TEST_F(DirectGatewayTest, EachProviderStreamsIntoTheTutorWithTheParentsKey) {
  struct Case {
    const char* provider;
    std::string stream;
    std::string path;
    std::string keyHeader;
    std::string keyValue;
    std::string tools;  // the calls, as name:args
  };
  const std::vector<Case> cases = {
      {"anthropic", wirelet::testing::anthropicStream(true), "/v1/messages", "x-api-key", "sk-ant-1",
       "switchTab:{\"tab\":\"code\"} run:{} "},
      {"openai", wirelet::testing::openaiStream(true), "/chat/completions", "authorization", "Bearer sk-1",
       "setCode:{\"source\":\"void setup(){}\\nvoid loop(){}\"} switchTab:{\"tab\":\"code\"} "},
      {"google", wirelet::testing::geminiStream(true), "/v1beta/models/M:streamGenerateContent",
       "x-goog-api-key", "AIza-1", "switchTab:{\"tab\":\"code\"} loadLesson:{\"lesson\":1} "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.provider);
    provider.script({.contentType = "text/event-stream", .pieces = awkward(c.stream), .gap = 5ms});
    const std::string key = c.keyValue.starts_with("Bearer ") ? c.keyValue.substr(7) : c.keyValue;
    auto outcome = ask(ports::AIChoice{c.provider, "M", key});
    ASSERT_TRUE(outcome->result && *outcome->result) << outcome->result->error().message;
    const ports::ChatResult& result = **outcome->result;
    EXPECT_TRUE(result.text.starts_with("Hi Mia! Let's blink 💡")) << result.text;
    EXPECT_GE(outcome->updates.size(), 2u);
    EXPECT_EQ(outcome->updates.front(), "Hi Mia! ");
    std::string calls;
    for (const auto& call : result.toolCalls) calls += call.name + ":" + base::jsonText(call.args) + " ";
    EXPECT_EQ(calls, c.tools);
    const auto seen = provider.requests().back();
    EXPECT_EQ(seen.path, c.path);
    EXPECT_EQ(seen.header(c.keyHeader), c.keyValue);
  }
}

TEST_F(DirectGatewayTest, FailuresSayWhatKindTheyAre) {
  struct Case {
    const char* name;
    RelayReply reply;
    std::string message;
    ChatFailure kind;
    std::string errorName = "Error";
  };
  const std::vector<Case> cases = {
      {"wrong key", {.status = 401, .contentType = "application/json",
                     .pieces = {R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})"}},
       "invalid x-api-key", ChatFailure::auth},
      {"rate limited", {.status = 429, .contentType = "application/json",
                        .pieces = {R"({"type":"error","error":{"type":"rate_limit_error","message":"Number of request tokens has exceeded your per-minute rate limit"}})"}},
       "Number of request tokens has exceeded your per-minute rate limit", ChatFailure::busy},
      {"provider down", {.status = 500, .contentType = "application/json",
                         .pieces = {R"({"type":"error","error":{"type":"api_error","message":"Internal server error"}})"}},
       "Internal server error", ChatFailure::busy},
      {"cut connection", {.contentType = "text/event-stream", .pieces = {wirelet::testing::anthropicStream(false)}},
       std::string(relay::kCutOff), ChatFailure::busy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    provider.script(c.reply);
    auto outcome = ask(ports::AIChoice{"anthropic", "M", "sk-ant-1"});
    ASSERT_TRUE(outcome->result && !*outcome->result);
    EXPECT_EQ(outcome->result->error().message, c.message);
    EXPECT_EQ(outcome->result->error().kind, c.kind);
    EXPECT_EQ(outcome->result->error().name, c.errorName);
  }
}

TEST_F(DirectGatewayTest, NothingChosenAsksNobody) {
  auto outcome = ask(std::nullopt);
  ASSERT_TRUE(outcome->result && !*outcome->result);
  EXPECT_EQ(outcome->result->error().kind, ChatFailure::noProvider);
  EXPECT_TRUE(provider.requests().empty());
}

TEST_F(DirectGatewayTest, PlainModeGivesTheTrimmedText) {
  provider.script({.contentType = "text/event-stream",
                   .pieces = {wirelet::testing::chunk(R"({"content":"  Hello, little maker!  "})"),
                              wirelet::testing::chunk("{}", "\"stop\"") + "data: [DONE]\n\n"}});
  auto outcome = ask(ports::AIChoice{"local", "llama3.2", ""}, false);
  ASSERT_TRUE(outcome->result && *outcome->result);
  EXPECT_EQ((*outcome->result)->text, "Hello, little maker!");
  EXPECT_TRUE((*outcome->result)->toolCalls.empty());
  EXPECT_EQ(provider.requests().back().header("authorization"), "");
}

}  // namespace

TEST_F(DirectGatewayTest, AnEndlessAnswerIsCutAtTheChatsCapAndItsCallEnded) {
  std::vector<std::string> endless;
  for (int i = 0; i < 3000; ++i)
    endless.push_back(wirelet::testing::chunk(R"({"content":")" + std::string(1000, 'a') + "\"}"));
  provider.script({.contentType = "text/event-stream", .pieces = endless, .gap = 1ms});
  const auto outcome = ask(ports::AIChoice{"openai", "gpt-4o", "sk-test"});
  ASSERT_TRUE(outcome->result && outcome->result->has_value());
  // Just past the cap, so the chat knows to show its notice; no more is read.
  EXPECT_EQ((*outcome->result)->text.size(), relay::kMaxAnswerText);
  EXPECT_TRUE(wirelet::testing::pumpUntil(loop, [&] { return provider.abandoned() == 1; }));
}
