/*
 * Connects a page's messages to the command table and sends each answer back under the id of its
 * call. The table is asked for anew with every message, so it may appear or change while the
 * transport lives.
 */
#include "app/transport.h"

#include "app/commands.h"

namespace wirelet::app {

void serveBridge(Transport& transport, std::function<CommandTable*()> commands) {
  // The handler and its answers hold `transport` by reference, so it must outlive them.
  transport.onMessage([&transport, commands = std::move(commands)](const std::string& text) {
    auto message = parseBridgeMessage(text);
    CommandTable* table = commands ? commands() : nullptr;
    if (!message || table == nullptr) return;  // nothing to answer without an id
    const auto id = message->id;
    const Answer answer([&transport, id](bool ok, Json value) { transport.settle(id, ok, value); });
    try {
      table->dispatch(message->cmd, message->args, answer);
    } catch (const std::exception& error) {
      answer.reject(error.what());
    }
  });
}

}  // namespace wirelet::app
