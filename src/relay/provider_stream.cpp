/*
 * Turns the bytes of a provider's streamed answer into text and tool events for the sink.
 * SseParser cuts the bytes into server-sent events, and SseStream passes each one to its dialect's
 * handle, which reads the JSON and reports through text() and tool(). Those helpers enforce the
 * limits on the answer; after a failure or a completed answer, later events are ignored. Bytes
 * must be fed in order and finish called when they end, since that is what tells a whole answer
 * from one that was cut off.
 */
#include "relay/provider_stream.h"

#include <map>
#include <utility>
#include <vector>

#include "base/js_text.h"
#include "base/utf8.h"

namespace wirelet::relay {

using ports::ChatFailure;

// The bytes may be cut anywhere, even inside a line or between CR and LF: the open line and the CR
// flag wait in members for the next call. Once something was too long, the result stays false.
bool SseParser::feed(std::string_view bytes, const std::function<void(const Event&)>& onEvent) {
  for (const char c : bytes) {
    if (tooLong_) return false;
    // CR LF is one line end. If the LF were not skipped, it would count as an empty line and close
    // the event after its first line.
    if (c == '\n' && std::exchange(afterCr_, false)) continue;
    afterCr_ = c == '\r';
    if (c == '\n' || c == '\r') {
      line(onEvent);
      line_.clear();
    } else {
      line_ += c;
      // The open line is counted together with the data already gathered, so memory stays bounded
      // even when no line end comes.
      tooLong_ = line_.size() + event_.data.size() > kMaxEventData;
    }
  }
  return !tooLong_;
}

void SseParser::line(const std::function<void(const Event&)>& onEvent) {
  if (line_.empty()) {
    // An event that had no data field is dropped, and its name is not carried over to the next
    // one.
    if (hasData_) {
      // Each data line added a line feed and the last is taken off: data lines "a" and "b" arrive
      // as "a\nb".
      if (!event_.data.empty() && event_.data.back() == '\n') event_.data.pop_back();
      onEvent(event_);
    }
    event_ = {};
    hasData_ = false;
    return;
  }
  if (line_.front() == ':') return;
  const auto colon = line_.find(':');
  // Without a colon, find gives npos and the whole line is the field name, with an empty value.
  const std::string_view field = std::string_view(line_).substr(0, colon);
  std::string_view value =
      colon == std::string::npos ? std::string_view{} : std::string_view(line_).substr(colon + 1);
  // Only one space belongs to the syntax; further ones are part of the value.
  if (value.starts_with(' ')) value.remove_prefix(1);
  if (field == "data") {
    if (event_.data.size() + value.size() > kMaxEventData) {
      tooLong_ = true;
      return;
    }
    event_.data.append(value);
    event_.data += '\n';
    hasData_ = true;
  } else if (field == "event") {
    event_.name = std::string(value);
  }
}

namespace {

// Null in gives null out, so lookups can be chained through a missing level, as in
// at(at(&candidate, "content"), "parts").
const Json* at(const Json* value, const char* key) {
  return value ? base::member(*value, key) : nullptr;
}

// A value of another type counts as missing, so callers need only one null check.
const std::string* textAt(const Json* value, const char* key) {
  const Json* found = at(value, key);
  return found && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

// Tool arguments as an object: a JSON text (empty means none), or an object sent whole.
std::optional<Json> argumentsOf(const Json& raw) {
  if (raw.is_object()) return raw;
  if (raw.is_null()) return Json::object();
  if (!raw.is_string()) return std::nullopt;
  const std::string& text = raw.get_ref<const std::string&>();
  if (base::jsTrim(text).empty()) return Json::object();
  Json parsed = base::parseJson(text);
  // A text such as "[1]" is valid JSON but no object; it gives none, and tool() then leaves that
  // call out.
  if (!parsed.is_object()) return std::nullopt;
  return parsed;
}

ChatFailure kindOfErrorType(std::string_view type) {
  if (type == "overloaded_error" || type == "rate_limit_error" || type == "api_error" ||
      type == "server_error" || type == "timeout_error")
    return ChatFailure::busy;
  if (type == "authentication_error" || type == "permission_error" || type == "invalid_api_key")
    return ChatFailure::auth;
  return ChatFailure::other;
}

// An error object inside the stream: {"message", "type"} (and Gemini's "status").
StreamFailure streamError(const Json& error) {
  StreamFailure failure{"the AI reported an error", ChatFailure::busy};
  if (const std::string* message = textAt(&error, "message"); message && !message->empty())
    failure.message = *message;
  else if (error.is_string())
    failure.message = error.get<std::string>();
  if (const std::string* type = textAt(&error, "type")) {
    const ChatFailure kind = kindOfErrorType(*type);
    // A type that kindOfErrorType does not list, such as "invalid_request_error", is reported as
    // busy, the same as an error without a type.
    failure.kind = kind == ChatFailure::other ? ChatFailure::busy : kind;
  }
  return failure;
}

// Holds what the dialects share: the parser, the limits and the end state. A subclass implements
// handle and sets done_ when its provider's end mark arrives; failure_ ends the stream as well.
class SseStream : public ProviderStream {
 public:
  explicit SseStream(Sink sink) : sink_(std::move(sink)) {}

  std::optional<StreamFailure> feed(std::string_view bytes) override {
    if (failure_ || done_) return failure_;
    const bool fits = sse_.feed(bytes, [this](const SseParser::Event& event) {
      // One feed can hold several events, and the parser keeps going after the one that ended the
      // stream, so the rest are stopped here.
      if (failure_ || done_) return;
      handle(event);
    });
    if (!fits && !failure_) tooBig("one event of the answer is larger than 1 MiB");
    return failure_;
  }

  // Bytes that end before the dialect's end mark are a failure, even if text has already gone out.
  // Repeated calls give the same result.
  std::optional<StreamFailure> finish() override {
    if (failure_) return failure_;
    if (!done_) failure_ = StreamFailure{std::string(kCutOff), ChatFailure::busy};
    return failure_;
  }

 protected:
  virtual void handle(const SseParser::Event& event) = 0;

  void text(const std::string& piece) {
    if (piece.empty() || failure_) return;
    // textBytes_ grows only by what fitted, so this subtraction does not wrap below zero.
    const std::size_t room = kMaxAnswerText - textBytes_;
    if (piece.size() <= room) {
      textBytes_ += piece.size();
      sink_(RelayEvent{RelayEvent::Kind::text, piece, {}, {}});
      return;
    }
    // The answer reached its cap: what fits goes out (whole characters), then the stream ends.
    const std::string_view fits = base::prefixWithin(piece, room);
    // With 2 bytes of room and a three-byte character next, nothing fits: no event is sent, but
    // the stream still fails.
    textBytes_ += fits.size();
    if (!fits.empty()) sink_(RelayEvent{RelayEvent::Kind::text, std::string(fits), {}, {}});
    tooBig(std::string(kAnswerTooLong));
  }
  void tool(std::string name, const Json& rawArgs) {
    if (name.empty() || failure_) return;
    // Counted before the arguments are read, so a call with unusable arguments still uses up one
    // of the 64. Nameless calls are dropped above without counting.
    if (++tools_ > kMaxToolCalls) return tooBig("the answer holds more than 64 tool calls");
    // Arguments that are not a JSON object cannot be a valid call; the rest of the answer stands.
    if (auto args = argumentsOf(rawArgs))
      sink_(RelayEvent{RelayEvent::Kind::tool, {}, std::move(name), std::move(*args)});
  }

  // Arguments are held until their call is complete: each call's, and all of them together,
  // are bounded.
  void growArguments(std::string& arguments, const std::string& piece) {
    arguments += piece;
    // This total is not lowered when a call completes, so it covers the whole answer and not just
    // the calls still open.
    argumentBytes_ += piece.size();
    if (arguments.size() > kMaxToolArguments)
      tooBig("a tool call's arguments are larger than 256 KiB");
    else if (argumentBytes_ > kMaxAnswerArguments)
      tooBig("the answer's tool calls hold more than 1 MiB of arguments");
  }
  void tooBig(std::string message) {
    // The first failure stays; a later limit does not replace its message.
    if (!failure_) failure_ = StreamFailure{std::move(message), ChatFailure::other};
  }
  // Whether a tool call's index can be kept: a small number, as providers count their calls.
  static bool usableIndex(long long index) {
    // OpenAiStream resizes its list up to the index, so an unbounded one could demand a huge
    // allocation.
    return index >= 0 && index < static_cast<long long>(kMaxToolCalls);
  }

  Sink sink_;
  SseParser sse_;
  std::optional<StreamFailure> failure_;
  bool done_ = false;
  std::size_t textBytes_ = 0;
  std::size_t argumentBytes_ = 0;
  std::size_t tools_ = 0;
};

// Anthropic's Messages stream: content blocks that start, grow by deltas and stop.
class AnthropicStream final : public SseStream {
 public:
  using SseStream::SseStream;

 private:
  // One open content block. For a tool, json gathers the argument fragments, while initial keeps
  // the input sent with the start event.
  struct Block {
    bool tool = false;
    std::string name;
    std::string json;
    Json initial;
  };

  void handle(const SseParser::Event& event) override {
    const Json data = base::parseJson(event.data);
    const std::string* type = textAt(&data, "type");
    if (type == nullptr) return;
    const Json* index = base::member(data, "index");
    // A missing index becomes -1, which only the content_block events reject; message_stop and
    // error carry on without one.
    const long long i = index && index->is_number_integer() ? index->get<long long>() : -1;
    if (type->starts_with("content_block") && !usableIndex(i))
      return tooBig("a content block index is out of range");
    if (*type == "content_block_start") {
      const Json* block = base::member(data, "content_block");
      const std::string* kind = textAt(block, "type");
      if (kind && *kind == "tool_use") {
        const std::string* name = textAt(block, "name");
        const Json* input = at(block, "input");
        blocks_[i] = Block{true, name ? *name : "", "", input ? *input : Json::object()};
      } else if (kind && *kind == "text") {
        blocks_[i] = Block{};
        if (const std::string* initial = textAt(block, "text")) text(*initial);
      }
    } else if (*type == "content_block_delta") {
      const Json* delta = base::member(data, "delta");
      const std::string* kind = textAt(delta, "type");
      if (kind == nullptr) return;
      if (*kind == "text_delta") {
        if (const std::string* piece = textAt(delta, "text")) text(*piece);
      } else if (*kind == "input_json_delta") {
        if (const std::string* piece = textAt(delta, "partial_json"))
          if (auto found = blocks_.find(i); found != blocks_.end())
            growArguments(found->second.json, *piece);
      }
      // Thinking and signature deltas are the model's working, not the answer.
    } else if (*type == "content_block_stop") {
      auto found = blocks_.find(i);
      if (found == blocks_.end()) return;
      // Moved out before the erase, which destroys the map's entry.
      Block block = std::move(found->second);
      blocks_.erase(found);
      if (block.tool)
        tool(std::move(block.name), base::jsTrim(block.json).empty() ? block.initial
                                                                      : Json(block.json));
    } else if (*type == "message_stop") {
      done_ = true;
    } else if (*type == "error") {
      const Json* error = base::member(data, "error");
      failure_ = streamError(error ? *error : Json());
    }
  }

  std::map<long long, Block> blocks_;
};

// The Chat Completions stream: deltas of one choice, tool calls keyed by index, then [DONE].
class OpenAiStream final : public SseStream {
 public:
  using SseStream::SseStream;

 private:
  // One tool call being put together from its pieces. The id tells calls apart when the server
  // sends no index, and whole, when set, wins over the gathered arguments text.
  struct Call {
    std::string id;
    std::string name;
    std::string arguments;
    std::optional<Json> whole;
  };

  void handle(const SseParser::Event& event) override {
    // The end mark is not JSON, so it has to be tested before parsing.
    if (base::jsTrim(event.data) == "[DONE]") return end();
    const Json data = base::parseJson(event.data);
    if (!data.is_object()) return;
    if (const Json* error = base::member(data, "error"); error && !error->is_null()) {
      failure_ = streamError(*error);
      return;
    }
    const Json* choices = base::member(data, "choices");
    if (choices == nullptr || !choices->is_array() || choices->empty()) return;
    const Json& choice = choices->front();
    const Json* delta = base::member(choice, "delta");
    // Reasoning text ("reasoning_content", "reasoning") is not the answer.
    if (const std::string* content = textAt(delta, "content")) text(*content);
    if (const Json* calls = at(delta, "tool_calls"); calls && calls->is_array()) {
      for (const Json& piece : *calls) toolDelta(piece);
    }
    // Only noted here: the calls go out at [DONE], and finish() relies on this flag when that mark
    // does not come.
    if (const Json* reason = base::member(choice, "finish_reason"); reason && reason->is_string())
      finished_ = true;
  }

  void toolDelta(const Json& piece) {
    const Json* index = base::member(piece, "index");
    const std::string* id = textAt(&piece, "id");
    // Without an index, id "a" on an empty list takes slot 0 and a new id "b" takes slot 1; a
    // piece that repeats "b" or has no id continues slot 1.
    std::size_t slot = 0;
    if (index && index->is_number_integer() && index->get<long long>() >= 0) {
      if (!usableIndex(index->get<long long>()))
        return tooBig("a tool call index is out of range");
      slot = static_cast<std::size_t>(index->get<long long>());
    } else {
      // Servers that leave out the index send each call whole, each with its own id.
      slot = calls_.empty() || (id && !id->empty() && *id != calls_.back().id) ? calls_.size()
                                                                                : calls_.size() - 1;
    }
    // Indexes were checked above; this catches the slots counted up by id.
    if (slot >= kMaxToolCalls) return tooBig("the answer holds more than 64 tool calls");
    // Indexes 0 and 2 leave an empty call at 1, which has no name and is dropped by tool(). The
    // reference below is taken after the resize because growing can move the elements.
    if (slot >= calls_.size()) calls_.resize(slot + 1);
    Call& call = calls_[slot];
    if (id && !id->empty()) call.id = *id;
    const Json* function = base::member(piece, "function");
    if (const std::string* name = textAt(function, "name"); name && !name->empty())
      call.name = *name;
    if (const Json* arguments = at(function, "arguments")) {
      if (arguments->is_string())
        growArguments(call.arguments, arguments->get_ref<const std::string&>());
      else if (arguments->is_object())
        call.whole = *arguments;
    }
  }

  // Sends the gathered calls in slot order, however their pieces were interleaved. Gathered text
  // goes on as a JSON string, which argumentsOf parses.
  void end() {
    if (failure_) return;
    for (Call& call : calls_)
      tool(std::move(call.name), call.whole ? *call.whole : Json(call.arguments));
    calls_.clear();
    done_ = true;
  }

 public:
  std::optional<StreamFailure> finish() override {
    // A compatible server that closes after the last choice finished without [DONE] has still
    // sent the whole answer.
    if (!failure_ && !done_ && finished_) end();
    // If end() ran, done_ is set and the base returns its failure or none; without a finish reason
    // the answer counts as cut off.
    return SseStream::finish();
  }

 private:
  std::vector<Call> calls_;
  bool finished_ = false;
};

// Gemini's streamGenerateContent with alt=sse: whole responses, function calls arrive whole; a
// candidate's finishReason ends the answer.
class GeminiStream final : public SseStream {
 public:
  using SseStream::SseStream;

 private:
  void handle(const SseParser::Event& event) override {
    const Json data = base::parseJson(event.data);
    if (!data.is_object()) return;
    if (const Json* error = base::member(data, "error"); error && !error->is_null()) {
      failure_ = streamError(*error);
      return;
    }
    // A refused prompt becomes a failure that names the reason: "SAFETY" gives "the AI would not
    // answer this (SAFETY)".
    if (const std::string* blocked = textAt(at(&data, "promptFeedback"), "blockReason")) {
      failure_ = StreamFailure{"the AI would not answer this (" + *blocked + ")",
                               ChatFailure::other};
      return;
    }
    const Json* candidates = base::member(data, "candidates");
    if (candidates == nullptr || !candidates->is_array() || candidates->empty()) return;
    const Json& candidate = candidates->front();
    if (const Json* parts = at(at(&candidate, "content"), "parts"); parts && parts->is_array()) {
      for (const Json& part : *parts) {
        const Json* thought = base::member(part, "thought");
        // The whole part is skipped, including a function call inside it.
        if (thought && thought->is_boolean() && thought->get<bool>()) continue;
        if (const std::string* piece = textAt(&part, "text")) text(*piece);
        if (const Json* call = base::member(part, "functionCall"); call && call->is_object()) {
          const std::string* name = textAt(call, "name");
          const Json* args = base::member(*call, "args");
          tool(name ? *name : "", args ? *args : Json::object());
        }
      }
    }
    // Looked at after the parts, since the response with the finish reason can also carry the last
    // text. Any non-empty reason completes the answer.
    if (const std::string* reason = textAt(&candidate, "finishReason"); reason && !reason->empty())
      done_ = true;
  }
};

}  // namespace

// The stream takes over the sink. A dialect without a case here gives null, so a new one needs its
// own case.
std::unique_ptr<ProviderStream> makeProviderStream(Dialect dialect, ProviderStream::Sink sink) {
  switch (dialect) {
    case Dialect::anthropic:
      return std::make_unique<AnthropicStream>(std::move(sink));
    case Dialect::openai:
      return std::make_unique<OpenAiStream>(std::move(sink));
    case Dialect::gemini:
      return std::make_unique<GeminiStream>(std::move(sink));
  }
  return nullptr;
}

}  // namespace wirelet::relay
