/*
 * Supplies three canned streaming replies, each in a different provider's wire format, and beside
 * each a plain listing of the text and tool calls it carries. Every builder takes a flag that
 * leaves out the closing signal, giving a stream that breaks off after its content has arrived. A
 * listing has one line for each piece of text or whole tool call, in order, and leaves out
 * reasoning, pings and other framing. A change to a stream's content therefore needs the same
 * change in its listing.
 */
#pragma once

// Provider streams as the providers document them, for the stand-ins of the relay's tests.
#include <string>

namespace wirelet::testing {

// With stop false the reply still carries its stop_reason in message_delta, and only the final
// message_stop event is missing.
inline std::string anthropicStream(bool stop) {
  // Five content blocks, index 0 to 4, mix reasoning, text and tools. The switchTab input arrives
  // as an empty piece, then {"tab": "co and de"}, which is JSON only once joined. The run block
  // gets no input pieces at all, so its arguments are the empty object from its start event.
  std::string s =
      "event: message_start\n"
      R"(data: {"type":"message_start","message":{"id":"msg_01","type":"message","role":"assistant","content":[],"model":"claude-sonnet-4-6","stop_reason":null,"stop_sequence":null,"usage":{"input_tokens":25,"output_tokens":1}}})"
      "\n\n"
      "event: content_block_start\n"
      R"(data: {"type":"content_block_start","index":0,"content_block":{"type":"thinking","thinking":""}})"
      "\n\n"
      "event: content_block_delta\n"
      R"(data: {"type":"content_block_delta","index":0,"delta":{"type":"thinking_delta","thinking":"The kid wants to blink."}})"
      "\n\n"
      "event: content_block_stop\n"
      R"(data: {"type":"content_block_stop","index":0})"
      "\n\n"
      "event: content_block_start\n"
      R"(data: {"type":"content_block_start","index":1,"content_block":{"type":"text","text":""}})"
      "\n\n"
      "event: ping\n"
      R"(data: {"type": "ping"})"
      "\n\n"
      "event: content_block_delta\n"
      R"(data: {"type":"content_block_delta","index":1,"delta":{"type":"text_delta","text":"Hi Mia! "}})"
      "\n\n"
      "event: content_block_delta\n"
      R"(data: {"type":"content_block_delta","index":1,"delta":{"type":"text_delta","text":"Let's blink 💡"}})"
      "\n\n"
      "event: content_block_stop\n"
      R"(data: {"type":"content_block_stop","index":1})"
      "\n\n"
      "event: content_block_start\n"
      R"(data: {"type":"content_block_start","index":2,"content_block":{"type":"tool_use","id":"toolu_01","name":"switchTab","input":{}}})"
      "\n\n"
      "event: content_block_delta\n"
      R"(data: {"type":"content_block_delta","index":2,"delta":{"type":"input_json_delta","partial_json":""}})"
      "\n\n"
      "event: content_block_delta\n"
      R"(data: {"type":"content_block_delta","index":2,"delta":{"type":"input_json_delta","partial_json":"{\"tab\": \"co"}})"
      "\n\n"
      "event: content_block_delta\n"
      R"(data: {"type":"content_block_delta","index":2,"delta":{"type":"input_json_delta","partial_json":"de\"}"}})"
      "\n\n"
      "event: content_block_stop\n"
      R"(data: {"type":"content_block_stop","index":2})"
      "\n\n"
      "event: content_block_start\n"
      R"(data: {"type":"content_block_start","index":3,"content_block":{"type":"text","text":""}})"
      "\n\n"
      "event: content_block_delta\n"
      R"(data: {"type":"content_block_delta","index":3,"delta":{"type":"text_delta","text":"Ready?"}})"
      "\n\n"
      "event: content_block_stop\n"
      R"(data: {"type":"content_block_stop","index":3})"
      "\n\n"
      "event: content_block_start\n"
      R"(data: {"type":"content_block_start","index":4,"content_block":{"type":"tool_use","id":"toolu_02","name":"run","input":{}}})"
      "\n\n"
      "event: content_block_stop\n"
      R"(data: {"type":"content_block_stop","index":4})"
      "\n\n"
      "event: message_delta\n"
      R"(data: {"type":"message_delta","delta":{"stop_reason":"tool_use","stop_sequence":null},"usage":{"output_tokens":89}})"
      "\n\n";
  if (stop)
    s += "event: message_stop\n"
         R"(data: {"type":"message_stop"})"
         "\n\n";
  return s;
}

// The two text pieces of one block stay two lines. Tool arguments are compact JSON, so the space
// after the colon in the stream is gone here.
inline constexpr const char* kAnthropicEvents =
    "text:Hi Mia! \ntext:Let's blink 💡\ntool:switchTab {\"tab\":\"code\"}\ntext:Ready?\n"
    "tool:run {}\n";

// Both arguments are pasted in as raw JSON. The default finish is therefore the literal null, and
// a string has to bring its own quotes, as "\"tool_calls\"" does.
inline std::string chunk(const std::string& delta, const char* finish = "null") {
  return R"(data: {"id":"chatcmpl-1","object":"chat.completion.chunk","created":1766000000,"model":"gpt-4o","choices":[{"index":0,"delta":)" +
         delta + R"(,"logprobs":null,"finish_reason":)" + finish + "}]}\n\n";
}

// The two tool calls overlap: call 1 begins before call 0 has its last piece. Only a call's first
// chunk has the id and name, so later pieces can be matched by index alone. Joined, call 1 is
// {"tab": followed by "code"}. The opening chunk's empty content, the keep-alive comment line and
// the reasoning_content chunk have no line in the listing.
inline std::string openaiStream(bool done) {
  std::string s =
      chunk(R"({"role":"assistant","content":"","refusal":null})") + ": keep-alive\n\n" +
      chunk(R"({"reasoning_content":"Blink first."})") + chunk(R"({"content":"Hi Mia! "})") +
      chunk(R"({"content":"Let's blink 💡"})") +
      chunk(R"({"tool_calls":[{"index":0,"id":"call_1","type":"function","function":{"name":"setCode","arguments":""}}]})") +
      chunk(R"({"tool_calls":[{"index":0,"function":{"arguments":"{\"source\":\"void setup(){}\\n"}}]})") +
      chunk(R"({"tool_calls":[{"index":1,"id":"call_2","type":"function","function":{"name":"switchTab","arguments":"{\"tab\":"}}]})") +
      chunk(R"({"tool_calls":[{"index":0,"function":{"arguments":"void loop(){}\"}"}}]})") +
      chunk(R"({"tool_calls":[{"index":1,"function":{"arguments":"\"code\"}"}}]})") +
      chunk("{}", "\"tool_calls\"");
  // Without this marker the stream still has its finish_reason chunk, so the two endings can be
  // told apart.
  if (done) s += "data: [DONE]\n\n";
  return s;
}

// The newline inside the sketch stays a JSON escape, a backslash and an n, which keeps the call on
// one line.
inline constexpr const char* kOpenAiEvents =
    "text:Hi Mia! \ntext:Let's blink 💡\n"
    "tool:setCode {\"source\":\"void setup(){}\\nvoid loop(){}\"}\n"
    "tool:switchTab {\"tab\":\"code\"}\n";

// Lines end in CRLF here, so events are parted by \r\n\r\n, unlike the other two streams.
// Reasoning is an ordinary text part marked "thought": true, and must be told from the answer by
// that mark.
inline std::string geminiStream(bool finished) {
  std::string s =
      "data: {\"candidates\": [{\"content\": {\"parts\": [{\"text\": \"Blink it.\", \"thought\": "
      "true}],\"role\": \"model\"},\"index\": 0}],\"modelVersion\": \"gemini-2.0-flash\"}\r\n\r\n"
      "data: {\"candidates\": [{\"content\": {\"parts\": [{\"text\": \"Hi Mia! \"}],\"role\": "
      "\"model\"},\"index\": 0}],\"usageMetadata\": {\"promptTokenCount\": 9,\"totalTokenCount\": "
      "9},\"modelVersion\": \"gemini-2.0-flash\"}\r\n\r\n"
      "data: {\"candidates\": [{\"content\": {\"parts\": [{\"text\": \"Let's blink 💡\"}],\"role\": "
      "\"model\"},\"index\": 0}],\"modelVersion\": \"gemini-2.0-flash\"}\r\n\r\n";
  // Both calls come whole in one chunk, with args as objects and not as string pieces. This format
  // has no closing event, so finishReason in this last chunk is the sole difference between a
  // finished and an unfinished stream. The std::string wrapper is needed because two character
  // pointers can't be added.
  s += std::string("data: {\"candidates\": [{\"content\": {\"parts\": [{\"functionCall\": {\"name\": "
                   "\"switchTab\",\"args\": {\"tab\": \"code\"}}}, {\"functionCall\": {\"name\": "
                   "\"loadLesson\",\"args\": {\"lesson\": 1}}}],\"role\": \"model\"}") +
       (finished ? ",\"finishReason\": \"STOP\"" : "") +
       ",\"index\": 0}],\"modelVersion\": \"gemini-2.0-flash\"}\r\n\r\n";
  return s;
}

// The lesson argument stays a number, 1 and not "1", as it was in the stream.
inline constexpr const char* kGeminiEvents =
    "text:Hi Mia! \ntext:Let's blink 💡\ntool:switchTab {\"tab\":\"code\"}\n"
    "tool:loadLesson {\"lesson\":1}\n";

}  // namespace wirelet::testing
