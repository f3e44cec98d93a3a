#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace wirelet::app {

using Json = nlohmann::ordered_json;

// One message from the page: {"id": n, "cmd": "name", "args": {...}}.
struct BridgeMessage {
  std::int64_t id = 0;
  std::string cmd;
  Json args;
};

std::expected<BridgeMessage, std::string> parseBridgeMessage(std::string_view text);

// JSON text that is always valid UTF-8 (broken bytes in strings become U+FFFD).
std::string toJsonText(const Json& value);

// The single answer to one bridge call. Copies share one slot: whichever answers first wins and
// every later answer is dropped, so a call can never be settled twice.
class Answer {
 public:
  using Sink = std::function<void(bool ok, Json value)>;
  explicit Answer(Sink sink) : state_(std::make_shared<State>(State{std::move(sink), false})) {}

  void resolve(Json value) const { settle(true, std::move(value)); }
  // Rejections are always plain strings.
  void reject(std::string message) const { settle(false, Json(std::move(message))); }

 private:
  struct State {
    Sink sink;
    bool done;
  };
  void settle(bool ok, Json value) const;
  std::shared_ptr<State> state_;
};

}  // namespace wirelet::app
