#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/event_loop.h"
#include "ports/http.h"
#include "ports/ports.h"

namespace wirelet::tutor {

// A parent's own provider, sent along so the relay uses it instead of its built-in AI.
using RelaySettings = ports::AIChoice;

// Reads the stored provider settings afresh; none unless provider, model and key are all set.
using RelaySettingsSource = std::function<std::optional<RelaySettings>()>;

// The request body: system, messages, then tools (tool mode) or stream: true (plain mode), then
// provider, model and apiKey when settings are given. Compact JSON in exactly this key order.
std::string relayRequestBody(const ports::ChatRequest& request,
                             const std::optional<RelaySettings>& settings);

// What a failed response says: the non-empty `error` field of a JSON object body, else
// "HTTP " and the status.
std::string responseErrorText(int status, std::string_view body);
// What kind of failure a response is: the body's `kind` when the relay names one, else what the
// status suggests.
ports::ChatFailure responseFailureKind(int status, std::string_view body);

// The tool-mode reply stream: one JSON event per line. Lines are cut at line feeds and trimmed;
// blank lines, lines that are not JSON objects, unknown kinds and nameless tools are skipped.
class RelayEventStream {
 public:
  // Handles every line completed by `text`, calling `onText` with the whole reply after each
  // "text" event. Stops at an "error" event and returns its message ("stream error" when it has
  // none); later input is not read.
  std::optional<std::string> feed(std::string_view text,
                                  const std::function<void(const std::string&)>& onText);
  // The kind the relay gave the error event that stopped the stream (`other` when none).
  ports::ChatFailure failureKind() const { return failureKind_; }
  const std::string& text() const { return text_; }
  std::vector<ports::ToolCall>& toolCalls() { return calls_; }

 private:
  std::optional<std::string> handleLine(std::string_view line,
                                        const std::function<void(const std::string&)>& onText);

  std::string buffer_;       // text after the last line feed handled
  std::size_t scanned_ = 0;  // how much of buffer_ is known to hold no line feed
  std::string text_;
  std::vector<ports::ToolCall> calls_;
  ports::ChatFailure failureKind_ = ports::ChatFailure::other;
};

// The tutor's AI gateway: one POST to the relay per call, the reply streamed back. Every call
// ends within kAbortAfter, at the latest with an error named "AbortError".
class RelayChatClient final : public ports::AIGatewayPort {
 public:
  static constexpr std::chrono::milliseconds kAbortAfter{245'000};

  RelayChatClient(base::EventLoop& loop, std::shared_ptr<ports::HttpClient> http, std::string url,
                  RelaySettingsSource settings);

  void streamChat(
      ports::ChatRequest request, std::function<void(const std::string&)> onText,
      std::function<void(std::expected<ports::ChatResult, ports::ChatError>)> done) override;
  bool hasBuiltInAI() const override { return true; }

 private:
  base::EventLoop& loop_;
  std::shared_ptr<ports::HttpClient> http_;
  std::string url_;
  RelaySettingsSource settings_;
};

}  // namespace wirelet::tutor
