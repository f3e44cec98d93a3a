#include <gtest/gtest.h>

#include "base/utf8.h"
#include "tutor/relay_client.h"
#include "tutor/tools.h"

using namespace wirelet;
using Json = nlohmann::ordered_json;

namespace {

struct Read {
  std::vector<std::string> updates;
  std::string text;
  std::vector<std::string> tools;
  std::optional<std::string> error;
  bool operator==(const Read&) const = default;
};

// Reads `bytes` as the relay client does, cut into pieces at `cuts`.
Read readStream(std::string_view bytes, const std::vector<std::size_t>& cuts) {
  Read read;
  base::Utf8StreamDecoder decoder;
  tutor::RelayEventStream stream;
  std::size_t from = 0;
  auto pieces = cuts;
  pieces.push_back(bytes.size());
  for (std::size_t to : pieces) {
    const std::string text = decoder.feed(bytes.substr(from, to - from));
    from = to;
    read.error =
        stream.feed(text, [&](const std::string& soFar) { read.updates.push_back(soFar); });
    if (read.error) break;
  }
  read.text = stream.text();
  for (const auto& call : stream.toolCalls()) read.tools.push_back(call.name + call.args.dump());
  return read;
}

const std::string kStream =
    "{\"t\":\"text\",\"v\":\"Hel\"}\n"
    "\n"
    "not json at all\n"
    "[1,2,3]\n"
    "{\"t\":\"mystery\",\"v\":\"x\"}\r\n"
    "  {\"t\":\"text\",\"v\":\"lo 😀 — ü\"}  \r\n"
    "{\"t\":\"tool\",\"name\":\"switchTab\",\"args\":{\"tab\":\"code\"}}\n"
    "{\"t\":\"tool\"}\n"
    "{\"t\":\"tool\",\"name\":\"\"}\n"
    "{\"t\":\"tool\",\"name\":\"run\",\"args\":null}\n"
    "{\"t\":\"text\"}\n"
    "{\"t\":\"text\",\"v\":\"!\"}";  // no line feed: not an event

const Read kExpected{{"Hel", "Hello 😀 — ü", "Hello 😀 — ü"},
                     "Hello 😀 — ü",
                     {R"(switchTab{"tab":"code"})", "run{}"},
                     std::nullopt};

TEST(RelayEventStream, AnyChunkingReadsTheSame) {
  EXPECT_EQ(readStream(kStream, {}), kExpected);
  for (std::size_t cut = 1; cut < kStream.size(); ++cut)
    ASSERT_EQ(readStream(kStream, {cut}), kExpected) << "cut at " << cut;
  std::vector<std::size_t> everyByte;
  for (std::size_t i = 1; i < kStream.size(); ++i) everyByte.push_back(i);
  EXPECT_EQ(readStream(kStream, everyByte), kExpected);
}

TEST(RelayEventStream, AnErrorEventEndsTheRead) {
  const std::string stream =
      "{\"t\":\"text\",\"v\":\"Hi\"}\n{\"t\":\"error\"}\n{\"t\":\"text\",\"v\":\"more\"}\n";
  const Read read = readStream(stream, {});
  EXPECT_EQ(read.updates, std::vector<std::string>{"Hi"});
  EXPECT_EQ(read.error, "stream error");
  EXPECT_EQ(readStream("{\"t\":\"error\",\"v\":\"quota used up\"}\n", {}).error, "quota used up");
  EXPECT_EQ(readStream("{\"t\":\"error\",\"v\":\"\"}\n", {}).error, "stream error");
}

TEST(Utf8StreamDecoder, JoinsSplitCharactersAndReplacesBrokenOnes) {
  const std::string text = "a\xC3\xBC\xE2\x80\x94\xF0\x9F\x98\x80z";  // aü—😀z
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    base::Utf8StreamDecoder decoder;
    std::string out = decoder.feed(text.substr(0, cut));
    out += decoder.feed(text.substr(cut));
    out += decoder.finish();
    EXPECT_EQ(out, text) << cut;
  }
  struct Case {
    std::vector<std::string> pieces;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{"a\xFF", "b"}, "a\uFFFDb"},              // never valid
      {{"\xE2\x80", "z"}, "\uFFFDz"},            // cut short by the next piece
      {{"\xF0\x9F", "\x98"}, "\uFFFD"},          // the stream ends inside a character
      {{"\xED\xA0\x80"}, "\uFFFD\uFFFD\uFFFD"},  // a surrogate is not UTF-8
      {{"\xC3", "", "\xBC"}, "\u00FC"},          // an empty piece in between
  };
  for (const Case& c : cases) {
    base::Utf8StreamDecoder decoder;
    std::string out;
    for (const auto& piece : c.pieces) out += decoder.feed(piece);
    out += decoder.finish();
    EXPECT_EQ(out, c.expected);
  }
}

TEST(RelayProtocol, ErrorTextComesFromTheBodyWhenItSaysSomething) {
  const std::vector<std::tuple<int, std::string, std::string>> cases = {
      {502, "<html><body>Bad gateway</body></html>", "HTTP 502"},
      {401, R"({"error":"invalid key"})", "invalid key"},
      {500, R"({"error":""})", "HTTP 500"},
      {500, R"({"message":"nope"})", "HTTP 500"},
      {429, R"({"error":42})", "42"},
      {503, "", "HTTP 503"},
      {400, R"(["error"])", "HTTP 400"},
  };
  for (const auto& [status, body, expected] : cases)
    EXPECT_EQ(tutor::responseErrorText(status, body), expected) << body;
}

TEST(RelayProtocol, RequestBodyKeepsItsKeyOrderInBothModes) {
  ports::ChatRequest request;
  request.system = "Be kind.\nÜ";
  request.messages = {{"user", "hi \"there\""}, {"assistant", ""}};
  EXPECT_EQ(tutor::relayRequestBody(request, std::nullopt),
            R"({"system":"Be kind.\nÜ","messages":[{"role":"user","content":"hi \"there\""},)"
            R"({"role":"assistant","content":""}],"stream":true})");
  request.tools = {tutor::tutorTools()[0]};
  const std::string body =
      tutor::relayRequestBody(request, tutor::RelaySettings{"openai", "gpt-5", "sk-1"});
  const Json parsed = Json::parse(body);
  std::vector<std::string> keys;
  for (const auto& [key, value] : parsed.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"system", "messages", "tools", "provider", "model",
                                            "apiKey"}));
  EXPECT_EQ(parsed["tools"][0], tutor::toolJson(tutor::tutorTools()[0]));
  EXPECT_TRUE(body.ends_with(R"(,"provider":"openai","model":"gpt-5","apiKey":"sk-1"})"));
}

}  // namespace
