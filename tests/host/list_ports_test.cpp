#include "host/list_ports.h"

#include <gtest/gtest.h>

using wirelet::base::PortInfo;
using wirelet::host::parseBoardList;

namespace {

PortInfo plain(const std::string& address) {
  return {address, address, std::nullopt, std::nullopt};
}

PortInfo matched(const std::string& address, const std::string& board, const std::string& fqbn) {
  return {address, board + " — " + address, board, fqbn};
}

}  // namespace

TEST(BoardList, ReadsBothShapesAndNeverFails) {
  const struct {
    const char* what;
    std::string output;
    std::vector<PortInfo> expected;
  } cases[] = {
      {"no ports", R"({"detected_ports": []})", {}},
      {"bare empty array", "[]", {}},
      {"empty object", "{}", {}},
      {"empty output", "", {}},
      {"not JSON", "Error: no board list\n", {}},
      {"truncated JSON", R"({"detected_ports": [{"port": {"address": "/dev/ttyACM0")", {}},
      {"detected_ports not an array", R"({"detected_ports": {"port": {"address": "/dev/x"}}})", {}},
      {"a number", "42", {}},
      {"current shape",
       R"({"detected_ports": [{"port": {"address": "/dev/ttyACM0", "protocol": "serial"}}]})",
       {plain("/dev/ttyACM0")}},
      {"older shape: entries are the ports",
       R"([{"address": "/dev/ttyUSB0", "protocol": "serial"}])",
       {plain("/dev/ttyUSB0")}},
      {"older shape with port objects",
       R"([{"port": {"address": "/dev/ttyUSB1"}}])",
       {plain("/dev/ttyUSB1")}},
      {"surrounding whitespace", "\n  [{\"address\": \"/dev/ttyS0\"}]  \n", {plain("/dev/ttyS0")}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseBoardList(c.output), c.expected) << c.what;
}

TEST(BoardList, KeepsOnlySerialPortsWithPlausibleAddresses) {
  const std::string output = R"({"detected_ports": [
    {"port": {"address": "192.168.1.20", "protocol": "network"}},
    {"port": {"address": "/dev/ttyACM0"}},
    {"port": {"address": "/dev/ttyACM1", "protocol": ""}},
    {"port": {"address": "/dev/ttyACM2", "protocol": 7}},
    {"port": {"address": "/dev/ttyACM3", "protocol": "Serial"}},
    {"port": {"address": "/dev/cu.Bluetooth-Incoming-Port", "protocol": "serial"}},
    {"port": {"address": "/dev/cu.DEBUG-Console", "protocol": "serial"}},
    {"port": {"address": "/dev/cu.wlan-debug"}},
    {"port": {"address": "/dev/cu.LED-Matrix"}},
    {"port": {"address": "/dev/cu.BLTH"}},
    {"port": {"protocol": "serial"}},
    {"port": {"address": 5}},
    {"port": null},
    "/dev/ttyUSB9",
    {"port": {"address": "/dev/ttyUSB0", "protocol": "serial"}}
  ]})";
  EXPECT_EQ(parseBoardList(output),
            (std::vector<PortInfo>{plain("/dev/ttyACM0"), plain("/dev/ttyACM1"),
                                   plain("/dev/ttyACM2"), plain("/dev/ttyUSB0")}));
}

TEST(BoardList, NamesTheFirstMatchAndPutsRecognisedBoardsFirst) {
  const std::string output = R"({"detected_ports": [
    {"port": {"address": "/dev/ttyUSB0", "protocol": "serial"}},
    {"port": {"address": "/dev/ttyACM0", "protocol": "serial"},
     "matching_boards": [{"name": "Arduino Mega or Mega 2560", "fqbn": "arduino:avr:mega"},
                         {"name": "Second", "fqbn": "x:y:z"}]},
    {"port": {"address": "/dev/ttyUSB1", "protocol": "serial"},
     "matching_boards": [{"fqbn": "esp32:esp32:esp32"}, {"name": "ESP32 Dev Module"}]},
    {"port": {"address": "/dev/ttyUSB2", "protocol": "serial"}, "matching_boards": []},
    {"port": {"address": "/dev/ttyACM1", "protocol": "serial"},
     "matching_boards": [{"name": "Arduino Uno", "fqbn": 3}]},
    {"port": {"address": "/dev/ttyUSB3", "protocol": "serial",
              "matching_boards": [{"name": "only on the port object"}]}}
  ]})";
  EXPECT_EQ(parseBoardList(output),
            (std::vector<PortInfo>{
                matched("/dev/ttyACM0", "Arduino Mega or Mega 2560", "arduino:avr:mega"),
                {"/dev/ttyACM1", "Arduino Uno — /dev/ttyACM1", "Arduino Uno", std::nullopt},
                plain("/dev/ttyUSB0"),
                {"/dev/ttyUSB1", "/dev/ttyUSB1", std::nullopt, "esp32:esp32:esp32"},
                plain("/dev/ttyUSB2"),
                plain("/dev/ttyUSB3"),
            }));
}

TEST(BoardList, ReadsOutputThatIsNotValidUtf8) {
  // A broken byte inside a name becomes U+FFFD instead of costing the whole listing.
  const std::string output =
      "[{\"address\": \"/dev/ttyACM0\", \"protocol\": \"serial\"}, "
      "{\"port\": {\"address\": \"/dev/tty\xff\"}}]";
  EXPECT_EQ(parseBoardList(output),
            (std::vector<PortInfo>{plain("/dev/ttyACM0"), plain("/dev/tty\uFFFD")}));
}

TEST(BoardList, ProgramThatCannotStartGivesNoPorts) {
  EXPECT_TRUE(wirelet::host::list_ports("/nonexistent/arduino-cli").empty());
}
