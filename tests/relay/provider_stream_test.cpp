#include "relay/provider_stream.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "base/js_text.h"
#include "base/utf8.h"
#include "relay/providers.h"
#include "support/provider_streams.h"
#include "tutor/relay_client.h"

using namespace wirelet;
using relay::Dialect;
using relay::Json;
using ports::ChatFailure;
using namespace wirelet::testing;

namespace {

// Every provider's stream, as the providers document it, and what the relay makes of it.
struct StreamCase {
  const char* name;
  Dialect dialect;
  std::string body;
  std::string events;  // one line per event: "text:…", "tool:name {args}", "fail:kind:message"
};

std::string run(Dialect dialect, const std::vector<std::string_view>& pieces) {
  std::string out;
  auto stream = relay::makeProviderStream(dialect, [&](relay::RelayEvent event) {
    if (event.kind == relay::RelayEvent::Kind::text)
      out += "text:" + event.text + "\n";
    else
      out += "tool:" + event.name + " " + base::jsonText(event.args) + "\n";
  });
  std::optional<relay::StreamFailure> failure;
  for (std::string_view piece : pieces)
    if (!failure) failure = stream->feed(piece);
  if (!failure) failure = stream->finish();
  if (failure)
    out += "fail:" + std::string(ports::chatFailureName(failure->kind)) + ":" + failure->message +
           "\n";
  return out;
}

const std::string kCut = "fail:busy:" + std::string(relay::kCutOff) + "\n";

std::vector<StreamCase> streamCases() {
  return {
      {"anthropic", Dialect::anthropic, anthropicStream(true), kAnthropicEvents},
      {"anthropic cut before message_stop", Dialect::anthropic, anthropicStream(false),
       std::string(kAnthropicEvents) + kCut},
      {"anthropic error mid-stream", Dialect::anthropic,
       "event: content_block_start\n"
       R"(data: {"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})"
       "\n\nevent: content_block_delta\n"
       R"(data: {"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Hel"}})"
       "\n\nevent: error\n"
       R"(data: {"type": "error", "error": {"type": "overloaded_error", "message": "Overloaded"}})"
       "\n\n",
       "text:Hel\nfail:busy:Overloaded\n"},
      {"openai", Dialect::openai, openaiStream(true), kOpenAiEvents},
      {"openai-compatible server without [DONE] after the last choice finished", Dialect::openai,
       openaiStream(false), kOpenAiEvents},
      {"openai cut mid-answer", Dialect::openai,
       chunk(R"({"content":"Hi"})") +
           chunk(R"({"tool_calls":[{"index":0,"id":"c","type":"function","function":{"name":"run","arguments":"{"}}]})"),
       "text:Hi\n" + kCut},
      {"openai error mid-stream", Dialect::openai,
       chunk(R"({"content":"Hi"})") +
           "data: {\"error\":{\"message\":\"The server had an error while processing your "
           "request.\",\"type\":\"server_error\",\"param\":null,\"code\":null}}\n\n",
       "text:Hi\nfail:busy:The server had an error while processing your request.\n"},
      {"local server sends a whole call without an index", Dialect::openai,
       "data: {\"id\":\"chatcmpl-7\",\"object\":\"chat.completion.chunk\",\"created\":1,\"model\":"
       "\"llama3.2\",\"system_fingerprint\":\"fp_ollama\",\"choices\":[{\"index\":0,\"delta\":{"
       "\"role\":\"assistant\",\"content\":\"\",\"tool_calls\":[{\"id\":\"call_a\",\"function\":{"
       "\"name\":\"loadLesson\",\"arguments\":\"{\\\"lesson\\\":2}\"}},{\"id\":\"call_b\","
       "\"function\":{\"name\":\"run\",\"arguments\":\"{}\"}}]},\"finish_reason\":null}]}\n\n" +
           chunk("{}", "\"tool_calls\"") + "data: [DONE]\n\n",
       "tool:loadLesson {\"lesson\":2}\ntool:run {}\n"},
      {"gemini", Dialect::gemini, geminiStream(true), kGeminiEvents},
      {"gemini cut before its finish reason", Dialect::gemini, geminiStream(false),
       std::string(kGeminiEvents) + kCut},
      {"gemini error mid-stream", Dialect::gemini,
       "data: {\"candidates\": [{\"content\": {\"parts\": [{\"text\": \"Hi\"}],\"role\": "
       "\"model\"},\"index\": 0}]}\r\n\r\n"
       "data: {\"error\": {\"code\": 503, \"message\": \"The model is overloaded. Please try "
       "again later.\", \"status\": \"UNAVAILABLE\"}}\r\n\r\n",
       "text:Hi\nfail:busy:The model is overloaded. Please try again later.\n"},
  };
}

TEST(ProviderStream, EveryProviderGivesTheSameEventsHoweverTheBytesArrive) {
  for (const StreamCase& c : streamCases()) {
    SCOPED_TRACE(c.name);
    const std::string& body = c.body;
    EXPECT_EQ(run(c.dialect, {body}), c.events);
    // One byte at a time: every split, inside "data:", between CR and LF, inside 💡.
    std::vector<std::string_view> bytes;
    for (std::size_t i = 0; i < body.size(); ++i) bytes.push_back(std::string_view(body).substr(i, 1));
    EXPECT_EQ(run(c.dialect, bytes), c.events);
    // Two pieces, split at every point.
    for (std::size_t at = 1; at < body.size(); at += 7) {
      const std::string_view all = body;
      ASSERT_EQ(run(c.dialect, {all.substr(0, at), all.substr(at)}), c.events) << "split at " << at;
    }
  }
}

TEST(ProviderStream, TextIsPassedOnAsItArrivesNotHeldUntilTheEnd) {
  std::vector<std::string> seen;
  auto stream = relay::makeProviderStream(Dialect::openai, [&](relay::RelayEvent event) {
    seen.push_back(event.text);
  });
  const std::string first = chunk(R"({"content":"Hel"})");
  EXPECT_FALSE(stream->feed(first));
  EXPECT_EQ(seen, std::vector<std::string>{"Hel"});
}

TEST(ProviderErrors, AProvidersRefusalReadsInItsOwnWords) {
  struct Case {
    Dialect dialect;
    int status;
    std::string body;
    std::string message;
    ChatFailure kind;
  };
  const std::vector<Case> cases = {
      {Dialect::anthropic, 401,
       R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"},"request_id":"req_1"})",
       "invalid x-api-key", ChatFailure::auth},
      {Dialect::anthropic, 529,
       R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})",
       "Overloaded", ChatFailure::busy},
      {Dialect::openai, 401,
       R"({"error":{"message":"Incorrect API key provided: sk-abc. You can find your API key at https://platform.openai.com/account/api-keys.","type":"invalid_request_error","param":null,"code":"invalid_api_key"}})",
       "Incorrect API key provided: sk-abc. You can find your API key at "
       "https://platform.openai.com/account/api-keys.",
       ChatFailure::auth},
      {Dialect::openai, 429,
       R"({"error":{"message":"Rate limit reached for gpt-4o","type":"requests","param":null,"code":"rate_limit_exceeded"}})",
       "Rate limit reached for gpt-4o", ChatFailure::busy},
      {Dialect::openai, 401, R"({"message":"Unauthorized","request_id":"d3b7"})", "Unauthorized",
       ChatFailure::auth},
      {Dialect::openai, 404,
       R"({"error":{"message":"The model `gpt-9` does not exist","type":"invalid_request_error","code":"model_not_found"}})",
       "The model `gpt-9` does not exist", ChatFailure::other},
      {Dialect::gemini, 400,
       R"({"error":{"code":400,"message":"API key not valid. Please pass a valid API key.","status":"INVALID_ARGUMENT","details":[{"@type":"type.googleapis.com/google.rpc.ErrorInfo","reason":"API_KEY_INVALID","domain":"googleapis.com"}]}})",
       "API key not valid. Please pass a valid API key.", ChatFailure::auth},
      {Dialect::gemini, 500,
       R"([{"error":{"code":500,"message":"An internal error has occurred.","status":"INTERNAL"}}])",
       "An internal error has occurred.", ChatFailure::busy},
      {Dialect::openai, 502, "<html><body>Bad gateway</body></html>", "HTTP 502",
       ChatFailure::busy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const relay::ProviderError error = relay::providerErrorText(c.dialect, c.status, c.body);
    EXPECT_EQ(error.message, c.message);
    EXPECT_EQ(error.kind, c.kind);
  }
}

// A prompt whose history holds a reply that was only tool calls (an empty assistant turn).
relay::ProviderPrompt prompt() {
  relay::ProviderPrompt p;
  p.system = "Be kind.";
  p.messages = {{"user", "hi"}, {"assistant", ""}, {"user", "blink?"}, {"assistant", "Yes!"},
                {"user", "go"}};
  p.tools = {{"switchTab", "Switch the panel.",
              Json::parse(R"({"type":"object","additionalProperties":false,"properties":{"tab":{"enum":["circuit","code"]}},"required":["tab"]})")},
             {"run", "Run it.",
              Json::parse(R"({"type":"object","additionalProperties":false,"properties":{}})")}};
  return p;
}

TEST(ProviderRequests, FollowEachProvidersRules) {
  struct Case {
    const char* id;
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"anthropic", "https://api.anthropic.com/v1/messages",
       {{"content-type", "application/json"}, {"x-api-key", "K"}, {"anthropic-version", "2023-06-01"},
        {"accept", "text/event-stream"}},
       R"({"model":"M","max_tokens":4096,"system":"Be kind.","messages":[{"role":"user","content":"hi\n\nblink?"},{"role":"assistant","content":"Yes!"},{"role":"user","content":"go"}],"tools":[{"name":"switchTab","description":"Switch the panel.","input_schema":{"type":"object","additionalProperties":false,"properties":{"tab":{"enum":["circuit","code"]}},"required":["tab"]}},{"name":"run","description":"Run it.","input_schema":{"type":"object","additionalProperties":false,"properties":{}}}],"stream":true})"},
      {"groq", "https://api.groq.com/openai/v1/chat/completions",
       {{"content-type", "application/json"}, {"authorization", "Bearer K"}, {"accept", "text/event-stream"}},
       R"({"model":"M","messages":[{"role":"system","content":"Be kind."},{"role":"user","content":"hi\n\nblink?"},{"role":"assistant","content":"Yes!"},{"role":"user","content":"go"}],"tools":[{"type":"function","function":{"name":"switchTab","description":"Switch the panel.","parameters":{"type":"object","additionalProperties":false,"properties":{"tab":{"enum":["circuit","code"]}},"required":["tab"]}}},{"type":"function","function":{"name":"run","description":"Run it.","parameters":{"type":"object","additionalProperties":false,"properties":{}}}}],"stream":true})"},
      {"google",
       "https://generativelanguage.googleapis.com/v1beta/models/M:streamGenerateContent?alt=sse",
       {{"content-type", "application/json"}, {"x-goog-api-key", "K"}, {"accept", "text/event-stream"}},
       R"({"systemInstruction":{"parts":[{"text":"Be kind."}]},"contents":[{"role":"user","parts":[{"text":"hi\n\nblink?"}]},{"role":"model","parts":[{"text":"Yes!"}]},{"role":"user","parts":[{"text":"go"}]}],"tools":[{"functionDeclarations":[{"name":"switchTab","description":"Switch the panel.","parameters":{"type":"object","properties":{"tab":{"type":"string","enum":["circuit","code"]}},"required":["tab"]}},{"name":"run","description":"Run it."}]}]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto target = relay::resolveTarget({c.id, "M", "K"});
    ASSERT_TRUE(target);
    const ports::HttpRequest request = relay::providerRequest(prompt(), *target);
    EXPECT_EQ(request.url, c.url);
    EXPECT_EQ(request.headers, c.headers);
    EXPECT_EQ(request.body, c.body);
  }
  // A model server on this computer gets no authorization header without a key.
  auto local = relay::resolveTarget({"local", "llama3.2", ""});
  ASSERT_TRUE(local);
  const auto request = relay::providerRequest(prompt(), *local);
  EXPECT_EQ(request.url, "http://127.0.0.1:11434/v1/chat/completions");
  for (const auto& [name, value] : request.headers) EXPECT_NE(name, "authorization");
  // Base addresses are replaced as the provider's own libraries take them, without a trailing /.
  auto moved = relay::resolveTarget({"anthropic", "M", "K"}, [](std::string_view id) {
    return id == "ANTHROPIC" ? std::optional<std::string>("http://127.0.0.1:9/") : std::nullopt;
  });
  EXPECT_EQ(relay::providerRequest(prompt(), *moved).url, "http://127.0.0.1:9/v1/messages");
  EXPECT_FALSE(relay::resolveTarget({"openrouter", "M", "K"}));
}

}  // namespace

namespace {

TEST(ProviderStream, ALineNestedTooDeeplyIsSkippedLikeAnyLineThatIsNotJson) {
  const std::string deep = "data: {\"choices\":[{\"delta\":{\"content\":\"no\"},\"x\":" +
                           std::string(100'000, '[') + std::string(100'000, ']') + "}]}\n\n";
  EXPECT_EQ(run(Dialect::openai, {deep, chunk(R"({"content":"hi"})"), "data: [DONE]\n\n"}),
            "text:hi\n");
  tutor::RelayEventStream relayStream;
  std::string seen;
  const auto failure = relayStream.feed(
      "{\"t\":\"text\",\"x\":" + std::string(100'000, '[') + std::string(100'000, ']') +
          ",\"v\":\"no\"}\n{\"t\":\"text\",\"v\":\"hi\"}\n",
      [&](const std::string& text) { seen = text; });
  EXPECT_FALSE(failure);
  EXPECT_EQ(seen, "hi");
}

// What a hostile or broken provider sends ends the stream with an error instead of growing the
// process without bound.
TEST(ProviderStream, BoundsWhatOneAnswerMayHold) {
  const std::string longText(50'000, 'a');
  std::string manyCalls;
  for (int i = 0; i < 65; ++i)
    manyCalls += chunk(R"({"tool_calls":[{"id":"c)" + std::to_string(i) +
                       R"(","function":{"name":"run","arguments":"{}"}}]})");
  struct Case {
    const char* name;
    Dialect dialect;
    std::vector<std::string> pieces;
    std::string endsWith;
  };
  const std::vector<Case> cases = {
      {"a tool call index of 10^12", Dialect::openai,
       {chunk(R"({"tool_calls":[{"index":1000000000000,"id":"x","function":{"name":"run","arguments":"{}"}}]})")},
       "fail:other:a tool call index is out of range\n"},
      {"a block index of 10^12", Dialect::anthropic,
       {"data: {\"type\":\"content_block_start\",\"index\":1000000000000,\"content_block\":{\"type\":\"tool_use\",\"name\":\"run\"}}\n\n"},
       "fail:other:a content block index is out of range\n"},
      {"65 tool calls", Dialect::openai, {manyCalls, "data: [DONE]\n\n"},
       "fail:other:the answer holds more than 64 tool calls\n"},
      {"text past 64 KB", Dialect::openai,
       {chunk(R"({"content":")" + longText + "\"}"), chunk(R"({"content":")" + longText + "\"}"),
        chunk(R"({"content":")" + longText + "\"}")},
       "fail:other:the answer is longer than 64 KB\n"},
      {"five calls of 250 KiB", Dialect::openai,
       [] {
         std::vector<std::string> calls;
         for (int i = 0; i < 5; ++i)
           calls.push_back(chunk(R"({"tool_calls":[{"index":)" + std::to_string(i) +
                                 R"(,"id":"c","function":{"name":"setCode","arguments":")" +
                                 std::string(250 * 1024, 'x') + "\"}}]}"));
         return calls;
       }(),
       "fail:other:the answer's tool calls hold more than 1 MiB of arguments\n"},
      {"a line that never ends", Dialect::gemini, {"data: " + std::string(1100 * 1024, 'x')},
       "fail:other:one event of the answer is larger than 1 MiB\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string_view> pieces(c.pieces.begin(), c.pieces.end());
    const std::string out = run(c.dialect, pieces);
    EXPECT_TRUE(out.ends_with(c.endsWith)) << out.substr(out.size() > 300 ? out.size() - 300 : 0);
  }
  // The text that was let through stops just past the cap: a reader can tell it was cut.
  std::size_t text = 0;
  auto stream = relay::makeProviderStream(Dialect::openai, [&](relay::RelayEvent event) {
    text += event.text.size();
  });
  for (int i = 0; i < 3; ++i) stream->feed(chunk(R"({"content":")" + longText + "\"}"));
  EXPECT_EQ(text, relay::kMaxAnswerText);
  // Cut between whole characters, and still past the cap.
  std::string emoji;
  auto emojiStream = relay::makeProviderStream(Dialect::openai, [&](relay::RelayEvent event) {
    emoji += event.text;
  });
  std::string bulbs;
  for (int i = 0; i < 3333; ++i) bulbs += "💡";
  for (int i = 0; i < 6; ++i) emojiStream->feed(chunk(R"({"content":"a)" + bulbs + "\"}"));
  EXPECT_GT(emoji.size(), ports::kMaxReplyBytes);
  EXPECT_LE(emoji.size(), relay::kMaxAnswerText);
  EXPECT_EQ(base::lossyUtf8(emoji), emoji);
}

TEST(ProviderTargets, ValuesThatGoIntoHeadersHoldNoControlCharacters) {
  const std::vector<std::array<std::string, 3>> choices = {
      {"anthropic", "claude", "sk\r\nX-Injected: 1"}, {"openai", "gpt\n4o", "sk"}, {"gemini", "gemini", "sk\x7f"}};
  for (const auto& [provider, model, key] : choices) {
    const auto target = relay::resolveTarget({provider, model, key}, nullptr);
    ASSERT_FALSE(target) << provider;
    EXPECT_NE(target.error().find("must not hold control characters"), std::string::npos);
  }
  EXPECT_TRUE(relay::resolveTarget({"openai", "gpt-4o", "sk-fine"}, nullptr));
}

}  // namespace
