#include "host/list_ports.h"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "base/js_text.h"
#include "base/utf8.h"
#include "host/arduino_cli.h"
#include "host/process_runner.h"

namespace wirelet::host {

namespace {

using Json = nlohmann::ordered_json;
using base::member;

// Addresses of ports that are never a board (Bluetooth, debug consoles, wireless and LED-matrix
// devices), matched anywhere in the lower-cased address.
constexpr std::array<std::string_view, 5> kNotBoardWords{"bluetooth", "debug-console", "wlan",
                                                         "matrix", "blth"};

std::optional<std::string> stringMember(const Json& value, const char* key) {
  const Json* found = member(value, key);
  if (found == nullptr || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

bool isSerialProtocol(const Json& port) {
  const Json* protocol = member(port, "protocol");
  if (protocol == nullptr || !protocol->is_string()) return true;
  const auto& text = protocol->get_ref<const std::string&>();
  return text.empty() || text == "serial";
}

std::optional<base::PortInfo> portFromEntry(const Json& entry) {
  const Json* nested = member(entry, "port");
  const Json& port = nested != nullptr ? *nested : entry;
  if (!isSerialProtocol(port)) return std::nullopt;
  auto address = stringMember(port, "address");
  if (!address) return std::nullopt;
  // ASCII lower-casing finds the same words as full Unicode lower-casing would: the words are
  // ASCII, and no non-ASCII character lower-cases into a run of ASCII letters that completes one.
  const std::string lower = base::asciiLower(*address);
  for (std::string_view word : kNotBoardWords)
    if (lower.find(word) != std::string::npos) return std::nullopt;

  base::PortInfo info{.address = std::move(*address), .label = {}, .board = {}, .fqbn = {}};
  const Json* boards = member(entry, "matching_boards");
  if (boards != nullptr && boards->is_array() && !boards->empty()) {
    info.board = stringMember(boards->front(), "name");
    info.fqbn = stringMember(boards->front(), "fqbn");
  }
  info.label = info.board ? *info.board + " — " + info.address : info.address;
  return info;
}

}  // namespace

std::vector<base::PortInfo> parseBoardList(std::string_view output) {
  const Json document = base::parseJson(base::lossyUtf8(output));
  const Json* entries = nullptr;
  if (const Json* detected = member(document, "detected_ports"); detected && detected->is_array())
    entries = detected;
  else if (document.is_array())
    entries = &document;

  std::vector<base::PortInfo> ports;
  if (entries == nullptr) return ports;
  for (const Json& entry : *entries)
    if (auto port = portFromEntry(entry)) ports.push_back(std::move(*port));
  std::stable_partition(ports.begin(), ports.end(),
                        [](const base::PortInfo& port) { return port.board.has_value(); });
  return ports;
}

std::vector<base::PortInfo> list_ports(const std::string& program) {
  const auto listing = runPlain(cliCommand(program, CliCommand::BoardList));
  if (!listing) return {};
  return parseBoardList(listing->out);
}

}  // namespace wirelet::host
