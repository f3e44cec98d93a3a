/*
 * Builds the list of serial ports in one of two ways: by parsing arduino-cli's JSON board listing,
 * or by walking the system's tty class folder and looking up USB ids in a fixed table. Both ways
 * fill the same PortInfo records, label them, and end by moving the ports that have a board name
 * to the front. A separate check tells whether a port refuses this user for lack of permission; it
 * shares no state with the listing.
 */
#include "host/list_ports.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <array>

#include <nlohmann/json.hpp>

#include "base/js_text.h"
#include "base/utf8.h"
#include "host/arduino_cli.h"
#include "host/process_runner.h"
#include "host/toolchain_locator.h"

namespace wirelet::host {

namespace {

using Json = nlohmann::ordered_json;
using base::member;

// Addresses of ports that are never a board (Bluetooth, debug consoles, wireless and LED-matrix
// devices), matched anywhere in the lower-cased address.
constexpr std::array<std::string_view, 5> kNotBoardWords{"bluetooth", "debug-console", "wlan",
                                                         "matrix", "blth"};

// A missing key and a value of another type give the same empty result, so callers need no type
// checks of their own.
std::optional<std::string> stringMember(const Json& value, const char* key) {
  const Json* found = member(value, key);
  if (found == nullptr || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// Only a protocol that is present and names something else, such as "network", rules a port out; a
// missing, non-string or empty one counts as serial.
bool isSerialProtocol(const Json& port) {
  const Json* protocol = member(port, "protocol");
  if (protocol == nullptr || !protocol->is_string()) return true;
  const auto& text = protocol->get_ref<const std::string&>();
  return text.empty() || text == "serial";
}

std::optional<base::PortInfo> portFromEntry(const Json& entry) {
  // Address and protocol may sit in a nested "port" object or in the entry itself, but
  // "matching_boards" is read from the entry in both cases.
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
    // Only the first match counts. Name and fqbn are read independently, so either may be absent;
    // without a name the port is labelled by its address and sorts as unrecognised.
    info.board = stringMember(boards->front(), "name");
    info.fqbn = stringMember(boards->front(), "fqbn");
  }
  // Uses info.address because `address` was moved from above. An Uno may read "Arduino Uno —
  // /dev/ttyACM0".
  info.label = info.board ? *info.board + " — " + info.address : info.address;
  return info;
}

}  // namespace

std::vector<base::PortInfo> parseBoardList(std::string_view output) {
  const Json document = base::parseJson(base::lossyUtf8(output));
  // Points into `document`, so it is valid only while that lives. It stays null for any other JSON
  // shape, which gives an empty list.
  const Json* entries = nullptr;
  if (const Json* detected = member(document, "detected_ports"); detected && detected->is_array())
    entries = detected;
  else if (document.is_array())
    entries = &document;

  std::vector<base::PortInfo> ports;
  if (entries == nullptr) return ports;
  for (const Json& entry : *entries)
    if (auto port = portFromEntry(entry)) ports.push_back(std::move(*port));
  // Stable, so within the recognised and the unrecognised group the ports keep the order of the
  // listing.
  std::stable_partition(ports.begin(), ports.end(),
                        [](const base::PortInfo& port) { return port.board.has_value(); });
  return ports;
}

namespace {

// The USB ids Arduino's own board definitions give each board.
constexpr std::array<std::pair<std::string_view, UsbBoard>, 14> kUsbBoards{{
    {"2341:0010", {"Arduino Mega 2560", "arduino:avr:mega"}},
    {"2341:0042", {"Arduino Mega 2560", "arduino:avr:mega"}},
    {"2341:0242", {"Arduino Mega 2560", "arduino:avr:mega"}},
    {"2a03:0010", {"Arduino Mega 2560", "arduino:avr:mega"}},
    {"2a03:0042", {"Arduino Mega 2560", "arduino:avr:mega"}},
    {"2341:0043", {"Arduino Uno", "arduino:avr:uno"}},
    {"2341:0001", {"Arduino Uno", "arduino:avr:uno"}},
    {"2341:0243", {"Arduino Uno", "arduino:avr:uno"}},
    {"2341:006a", {"Arduino Uno", "arduino:avr:uno"}},
    {"2a03:0043", {"Arduino Uno", "arduino:avr:uno"}},
    {"1a86:7523", {"USB serial (CH340)", ""}},
    {"1a86:55d4", {"USB serial (CH9102)", ""}},
    {"10c4:ea60", {"USB serial (CP210x)", ""}},
    {"0403:6001", {"USB serial (FTDI)", ""}},
}};

// A file that cannot be opened gives an empty string, which matches no id in the table.
// Lower-casing is needed because the table's keys are compared exactly.
std::string readLine(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return base::asciiLower(std::string(base::jsTrim(line)));
}

}  // namespace

// "2341" and "0043" join to "2341:0043", which finds the Uno. The returned views point at string
// literals, so they stay valid after the call.
std::optional<UsbBoard> usbBoard(std::string_view vendor, std::string_view product) {
  const std::string id = std::string(vendor) + ":" + std::string(product);
  for (const auto& [key, board] : kUsbBoards)
    if (key == id) return board;
  return std::nullopt;
}

std::vector<base::PortInfo> listSerialDevices(const std::filesystem::path& sys,
                                              const std::filesystem::path& dev) {
  namespace fs = std::filesystem;
  std::vector<base::PortInfo> ports;
  std::error_code ec;
  // With an error code passed in, a missing or unreadable folder gives an empty range instead of
  // an exception, and so an empty list.
  for (const auto& entry : fs::directory_iterator(sys / "class" / "tty", ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("ttyACM") && !name.starts_with("ttyUSB")) continue;
    base::PortInfo port{.address = (dev / name).string(), .label = {}, .board = {}, .fqbn = {}};
    // The USB device is the nearest folder above the tty's device with vendor and product ids.
    std::error_code walk;
    fs::path at = fs::canonical(entry.path() / "device", walk);
    // Climbs at most eight folders and stops at the root or on a file system error. The `continue`
    // still runs the step to the parent folder. If the device path could not be resolved, the loop
    // is skipped and the port is listed by address alone.
    for (int depth = 0; !walk && depth < 8 && at.has_relative_path(); ++depth, at = at.parent_path()) {
      if (!fs::exists(at / "idVendor", walk) || !fs::exists(at / "idProduct", walk)) continue;
      if (auto board = usbBoard(readLine(at / "idVendor"), readLine(at / "idProduct"))) {
        port.board = std::string(board->name);
        // For an adapter the name is set but fqbn stays unset, so it still sorts among the
        // recognised ports.
        if (!board->fqbn.empty()) port.fqbn = std::string(board->fqbn);
      }
      // The first folder with both ids ends the climb even when the table does not know them;
      // going on could label the port after a hub further up.
      break;
    }
    port.label = port.board ? *port.board + " — " + port.address : port.address;
    ports.push_back(std::move(port));
  }
  // The order is by text, so ttyUSB10 comes before ttyUSB2. Sorting must come before the
  // partition, which then keeps this order inside each group.
  std::sort(ports.begin(), ports.end(), [](const base::PortInfo& a, const base::PortInfo& b) {
    return a.address < b.address;
  });
  std::stable_partition(ports.begin(), ports.end(),
                        [](const base::PortInfo& port) { return port.board.has_value(); });
  return ports;
}

std::vector<base::PortInfo> list_ports(const std::string& program) {
  if (!programFound(program)) return listSerialDevices();
  // The system's devices are a fallback only for a program that is not found. If running it fails,
  // the result is an empty list.
  const auto listing = runPlain(cliCommand(program, CliCommand::BoardList));
  if (!listing) return {};
  return parseBoardList(listing->out);
}

std::optional<PortAccessProblem> portAccessProblem(const std::string& port) {
  // errno is read only after access has failed. Other causes, such as ENOENT for an unplugged
  // device, are not permission problems and give none.
  if (::access(port.c_str(), R_OK | W_OK) == 0 || errno != EACCES) return std::nullopt;
  struct stat info {};
  if (::stat(port.c_str(), &info) != 0) return std::nullopt;
  PortAccessProblem problem;
  // A group id without an entry in the group database is reported as its number.
  if (const group* owner = ::getgrgid(info.st_gid); owner != nullptr)
    problem.group = owner->gr_name;
  else
    problem.group = std::to_string(info.st_gid);
  // Falls back from the account database to the USER variable, then to the literal text "$USER",
  // so the name is filled in even without an account entry.
  if (const passwd* me = ::getpwuid(::geteuid()); me != nullptr)
    problem.user = me->pw_name;
  else if (const char* user = std::getenv("USER"); user != nullptr)
    problem.user = user;
  else
    problem.user = "$USER";
  return problem;
}

}  // namespace wirelet::host
