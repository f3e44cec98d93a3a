/*
 * Sends a chat request to the relay as one JSON POST and turns the reply into a single result or
 * error. A call's handlers feed body bytes through a UTF-8 decoder into either the line-based
 * event stream (tools offered) or a plain text buffer, reporting the growing reply as it comes.
 * The request's tool list decides the mode for both the request body and the reader, so the two
 * must keep using the same test. Every way out, be it a normal end, an error, a size limit or the
 * abort timer, goes through one function that lets only the first outcome count.
 */
#include "tutor/relay_client.h"

#include <utility>

#include "base/js_text.h"
#include "base/utf8.h"
#include "tutor/tools.h"

namespace wirelet::tutor {

using ports::ChatError;
using ports::ChatResult;

namespace {

// An error body is read only for its message; more than this is not kept.
constexpr std::size_t kErrorBodyLimit = 64 * 1024;
// In bytes, for a finished line and for one still waiting for its line feed. A line of exactly
// 1,048,576 bytes passes, since both comparisons are strict.
constexpr std::size_t kMaxLine = 1024 * 1024;

// A reply past the chat's cap, as much of it as is kept.
std::string overCap(std::string_view text) {
  return std::string(base::prefixWithin(text, ports::kCutReplyBytes));
}

bool successStatus(int status) {
  return status >= 200 && status <= 299;
}

// Statuses whose response carries no body at all, which the relay never answers with.
bool bodilessStatus(int status) {
  // These lie within 200–299, so answered() has to rule them out separately; such a response ends
  // as a failure, not as an empty reply.
  return status == 204 || status == 205;
}

}  // namespace

std::string relayRequestBody(const ports::ChatRequest& request,
                             const std::optional<RelaySettings>& settings) {
  // Json is an ordered type: keys are written in the order they are assigned, so moving an
  // assignment changes the body sent.
  Json body = Json::object();
  body["system"] = request.system;
  Json messages = Json::array();
  for (const ports::ModelMessage& message : request.messages) {
    Json entry = Json::object();
    entry["role"] = message.role;
    entry["content"] = message.content;
    messages.push_back(std::move(entry));
  }
  body["messages"] = std::move(messages);
  if (!request.tools.empty()) {
    Json tools = Json::array();
    for (const ports::ToolDefinition& tool : request.tools) tools.push_back(toolJson(tool));
    body["tools"] = std::move(tools);
  } else {
    body["stream"] = true;
  }
  // Without settings the three keys are left out altogether, not sent as null.
  if (settings) {
    body["provider"] = settings->provider;
    body["model"] = settings->model;
    body["apiKey"] = settings->apiKey;
  }
  return base::jsonText(body);
}

std::string responseErrorText(int status, std::string_view body) {
  std::string text = "HTTP " + std::to_string(status);
  const Json parsed = base::parseJson(body);
  // Truthiness follows JavaScript, so an `error` of "", 0, false or null does not count: {"error":
  // ""} with status 502 gives "HTTP 502".
  if (const Json* error = base::member(parsed, "error"); error && base::jsTruthy(error))
    return base::jsText(error);
  return text;
}

ports::ChatFailure responseFailureKind(int status, std::string_view body) {
  const Json parsed = base::parseJson(body);
  // Any string counts as a named kind and goes to the name lookup; the status is consulted only
  // when `kind` is missing or not a string.
  if (const Json* kind = base::member(parsed, "kind"); kind && kind->is_string())
    return ports::chatFailureFromName(kind->get_ref<const std::string&>());
  return ports::chatFailureFromStatus(status);
}

std::optional<std::string> RelayEventStream::feed(
    std::string_view text, const std::function<void(const std::string&)>& onText) {
  // A line may arrive in several pieces. The first search starts at scanned_, so bytes already
  // searched by earlier calls are not searched again; later searches start right after the line
  // just handled.
  buffer_.append(text);
  std::size_t start = 0;
  std::optional<std::string> failure;
  for (std::size_t feed = buffer_.find('\n', scanned_); feed != std::string::npos;
       feed = buffer_.find('\n', start)) {
    // A line longer than any event, or more calls than any answer needs, is a broken stream
    // (found at the same line however the bytes arrive).
    if (feed - start > kMaxLine) failure = "a line of the reply is larger than 1 MiB";
    // The line is a view into buffer_, which must therefore stay unchanged until the loop is over.
    if (!failure) failure = handleLine(std::string_view(buffer_).substr(start, feed - start), onText);
    if (!failure && calls_.size() > ports::kMaxToolCalls) failure = "the reply holds more than 64 tool calls";
    start = feed + 1;
    if (failure) break;
  }
  // Handled lines are dropped in one go, the failing one included. After a failure the rest may
  // still hold line feeds that scanned_ now skips, so a failed stream must not be fed again.
  buffer_.erase(0, start);
  scanned_ = buffer_.size();
  // An unfinished line fails as soon as it is too long, so input without line feeds cannot grow
  // the buffer endlessly.
  if (!failure && buffer_.size() > kMaxLine) failure = "a line of the reply is larger than 1 MiB";
  return failure;
}

std::optional<std::string> RelayEventStream::handleLine(
    std::string_view line, const std::function<void(const std::string&)>& onText) {
  // Trimming also takes off the carriage return of a CRLF line end.
  line = base::jsTrim(line);
  if (line.empty()) return std::nullopt;
  const Json event = base::parseJson(line);
  if (!event.is_object()) return std::nullopt;
  const Json* kind = base::member(event, "t");
  if (kind == nullptr || !kind->is_string()) return std::nullopt;
  const std::string& t = kind->get_ref<const std::string&>();
  if (t == "text") {
    if (const Json* piece = base::member(event, "v"); piece && piece->is_string())
      text_ += piece->get_ref<const std::string&>();
    // Pieces "Hel" and "lo" are reported as "Hel", then "Hello". An event without a string `v`
    // adds nothing but still reports.
    if (onText) onText(text_);
  } else if (t == "tool") {
    const Json* name = base::member(event, "name");
    if (name == nullptr || !name->is_string() || name->get_ref<const std::string&>().empty())
      return std::nullopt;
    const Json* args = base::member(event, "args");
    // Missing or null arguments become an empty object; other values are passed on as they are,
    // for parseToolCall to judge.
    calls_.push_back({name->get<std::string>(), args && !args->is_null() ? *args : Json::object()});
  } else if (t == "error") {
    // Stored before the message is returned, so failureKind() is already right when feed() hands
    // the failure back.
    if (const Json* named = base::member(event, "kind"); named && named->is_string())
      failureKind_ = ports::chatFailureFromName(named->get_ref<const std::string&>());
    const Json* message = base::member(event, "v");
    if (message && message->is_string() && !message->get_ref<const std::string&>().empty())
      return message->get<std::string>();
    return std::string("stream error");
  }
  return std::nullopt;
}

RelayChatClient::RelayChatClient(base::EventLoop& loop, std::shared_ptr<ports::HttpClient> http,
                                 std::string url, RelaySettingsSource settings)
    : loop_(loop), http_(std::move(http)), url_(std::move(url)), settings_(std::move(settings)) {}

namespace {

// One exchange with the relay, from the request to the result.
struct Call : std::enable_shared_from_this<Call> {
  base::EventLoop& loop;
  std::function<void(const std::string&)> onText;
  std::function<void(std::expected<ChatResult, ChatError>)> done;
  bool toolMode = false;
  bool finished = false;
  // Stays 0 until the status arrives, and 0 does not count as answered.
  int status = 0;
  base::TimerId abortTimer = 0;
  std::shared_ptr<ports::HttpExchange> exchange;
  base::Utf8StreamDecoder decoder;
  RelayEventStream events;
  std::string plainText;
  std::string errorBody;

  Call(base::EventLoop& l, std::function<void(const std::string&)> text,
       std::function<void(std::expected<ChatResult, ChatError>)> d, bool tools)
      : loop(l), onText(std::move(text)), done(std::move(d)), toolMode(tools) {}

  void finish(std::expected<ChatResult, ChatError> outcome) {
    // Set before anything else, so a callback arriving during cancel() or a late timer finds the
    // call finished and changes nothing.
    if (std::exchange(finished, true)) return;
    loop.cancel(abortTimer);
    // The exchange is moved out first, which breaks the cycle of exchange, handlers and call.
    if (auto open = std::move(exchange)) open->cancel();
    onText = nullptr;
    // Moved out and run last, when the timer and the exchange have already been let go.
    auto report = std::move(done);
    report(std::move(outcome));
  }

  void fail(std::string name, std::string message,
            ports::ChatFailure kind = ports::ChatFailure::other) {
    finish(std::unexpected(ChatError{std::move(name), std::move(message), kind}));
  }

  bool answered() const { return successStatus(status) && !bodilessStatus(status); }

  void onBody(std::string_view piece) {
    if (finished) return;
    if (!answered()) {
      // The inner minimum keeps the subtraction from wrapping below zero. With 65,000 bytes held,
      // 536 more are taken; at 65,536 nothing is added.
      errorBody.append(
          piece.substr(0, kErrorBodyLimit - std::min(kErrorBodyLimit, errorBody.size())));
      return;
    }
    const std::string text = decoder.feed(piece);
    if (toolMode) {
      if (auto failure = events.feed(text, onText))
        return fail("Error", std::move(*failure), events.failureKind());
      // The chat keeps no more than this: the answer ends here, with what came so far.
      if (events.text().size() > ports::kMaxReplyBytes)
        finish(ChatResult{overCap(events.text()), std::move(events.toolCalls())});
      return;
    }
    plainText += text;
    if (onText) onText(plainText);
    // onText has already seen the uncut text here; only the result is shortened.
    if (plainText.size() > ports::kMaxReplyBytes) finish(ChatResult{overCap(plainText), {}});
  }

  void onEnd(std::expected<void, std::string> outcome) {
    if (finished) return;
    // A broken connection comes first, whatever the status was, and text received so far is not
    // part of the error.
    if (!outcome)
      return fail("NetworkError", std::move(outcome.error()), ports::ChatFailure::network);
    if (!answered())
      return fail("Error", responseErrorText(status, errorBody),
                  responseFailureKind(status, errorBody));
    if (toolMode) return finish(ChatResult{events.text(), std::move(events.toolCalls())});
    // Brings out what the decoder still held back, such as a character left incomplete at the end.
    plainText += decoder.finish();
    const std::string_view trimmed = base::jsTrim(plainText);
    // A blank plain reply is replaced by one fixed character. Tool mode has no such replacement,
    // as a reply may consist of tool calls alone.
    finish(
        ChatResult{trimmed.empty() ? std::string("\xF0\x9F\xA4\x94") : std::string(trimmed), {}});
  }
};

}  // namespace

void RelayChatClient::streamChat(ports::ChatRequest request,
                                 std::function<void(const std::string&)> onText,
                                 std::function<void(std::expected<ChatResult, ChatError>)> done) {
  // The request's own choice wins over the stored settings. The source is asked on each call, so
  // changed settings apply from the next message on.
  const std::optional<RelaySettings> settings =
      request.choice ? request.choice : settings_ ? settings_() : std::nullopt;
  auto call =
      std::make_shared<Call>(loop_, std::move(onText), std::move(done), !request.tools.empty());
  ports::HttpRequest http;
  http.url = url_;
  http.headers = {{"content-type", "application/json"}};
  http.body = relayRequestBody(request, settings);
  // Started before sending, so a send that finishes at once can already cancel it. The weak
  // pointer keeps the timer from prolonging the call's life.
  call->abortTimer = loop_.after(kAbortAfter, [weak = std::weak_ptr<Call>(call)] {
    if (auto live = weak.lock()) live->fail("AbortError", "This operation was aborted");
  });
  // The handlers keep the call alive until it finishes; finishing lets go of the exchange.
  call->exchange = http_->send(
      std::move(http),
      {.onStatus = [call](int status) { call->status = status; },
       .onBody = [call](std::string_view piece) { call->onBody(piece); },
       .onEnd =
           [call](std::expected<void, std::string> outcome) { call->onEnd(std::move(outcome)); }});
  // If a handler ended the call within send(), finish() found no exchange to release; keeping the
  // one just assigned would leave call and exchange holding each other.
  if (call->finished) call->exchange.reset();
}

}  // namespace wirelet::tutor
