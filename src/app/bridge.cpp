/*
 * Turns page messages into checked BridgeMessage values, writes JSON back as text, and delivers an
 * Answer to its sink.
 */
#include "app/bridge.h"

#include "base/js_text.h"

namespace wirelet::app {

std::expected<BridgeMessage, std::string> parseBridgeMessage(std::string_view text) {
  Json message = base::parseJson(text);
  if (message.is_discarded() || !message.is_object())
    return std::unexpected("bridge message is not a JSON object");
  const auto id = message.find("id");
  if (id == message.end() || !id->is_number_integer())
    return std::unexpected("bridge message has no integer id");
  const auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string())
    return std::unexpected("bridge message has no command name");
  BridgeMessage result{id->get<std::int64_t>(), cmd->get<std::string>(), Json::object()};
  // Missing or null args become {}; another value is kept as it is.
  if (const auto args = message.find("args"); args != message.end() && !args->is_null())
    result.args = *args;
  return result;
}

std::string toJsonText(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void Answer::settle(bool ok, Json value) const {
  if (state_->done) return;
  // Marked done before the sink runs, so an answer given from inside the sink is dropped.
  state_->done = true;
  auto sink = std::move(state_->sink);
  sink(ok, std::move(value));
}

}  // namespace wirelet::app
