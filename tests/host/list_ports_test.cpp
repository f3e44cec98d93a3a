/*
 * Checks how serial ports are found, both from the JSON that a board listing prints and from a
 * sysfs tree. The listing tests pass literal text to parseBoardList and compare whole vectors, so
 * the order of ports counts as much as their content. The device tests build a small tree under
 * the temporary folder and let listSerialDevices walk it, so they need no hardware. The last test
 * asks portAccessProblem about the same file as root and then from a forked child that has become
 * another user, so it has to start as root.
 */
#include "host/list_ports.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

using wirelet::base::PortInfo;
using wirelet::host::parseBoardList;

namespace {

// An unrecognised port: the label is the bare address, and board name and FQBN are absent rather
// than empty.
PortInfo plain(const std::string& address) {
  return {address, address, std::nullopt, std::nullopt};
}

// A recognised port: "Arduino Uno" on /dev/ttyACM1 is labelled "Arduino Uno — /dev/ttyACM1".
PortInfo matched(const std::string& address, const std::string& board, const std::string& fqbn) {
  return {address, board + " — " + address, board, fqbn};
}

}  // namespace

// Unusable input gives an empty list instead of an error. The truncated row shows that parsing is
// all or nothing: its address is complete, yet no port comes out.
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

// A protocol that is missing, empty or not a string does not rule a port out, so ttyACM0 to
// ttyACM2 stay. "Serial" with a capital does, because the comparison is exact. Names that point to
// Bluetooth, debug, wlan or LED devices are dropped even when the protocol is serial, and so are
// entries without a text address.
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

// The first match alone counts. ttyUSB1 takes the FQBN of its first match but not the name of its
// second, so it keeps a bare label and stays among the unrecognised ports. For ttyACM1 the name is
// enough to be recognised, and its numeric FQBN is treated as absent. Matches placed inside the
// port object are ignored, as ttyUSB3 shows. Within both groups the listing's order is kept.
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
  // The array also mixes both shapes, a bare port and an entry with a port object, so the shape is
  // decided entry by entry.
  EXPECT_EQ(parseBoardList(output),
            (std::vector<PortInfo>{plain("/dev/ttyACM0"), plain("/dev/tty\uFFFD")}));
}

TEST(BoardList, ProgramThatCannotStartGivesNoPorts) {
  EXPECT_TRUE(wirelet::host::list_ports("/nonexistent/arduino-cli").empty());
}

namespace {

// A sysfs tree with USB serial devices: each tty's "device" link points into a USB interface
// folder whose parent holds the USB ids (ids empty: a device without them).
struct FakeSysfs {
  FakeSysfs() { std::filesystem::create_directories(root / "class" / "tty"); }
  ~FakeSysfs() { std::filesystem::remove_all(root); }
  // For ttyACM1 this makes class/tty/ttyACM1/device point to devices/usb-ttyACM1/1-1:1.0, and the
  // ids lie one level above that target.
  void add(const std::string& tty, const std::string& vendor, const std::string& product) {
    namespace fs = std::filesystem;
    const fs::path usb = root / "devices" / ("usb-" + tty);
    fs::create_directories(usb / "1-1:1.0");
    if (!vendor.empty()) {
      // Real sysfs values end in a newline as well, so the reader has to strip it before
      // comparing. The temporary stream closes at the end of the statement, which puts the text on
      // disk before anything reads it.
      std::ofstream(usb / "idVendor") << vendor << "\n";
      std::ofstream(usb / "idProduct") << product << "\n";
    }
    // Creating a symlink does not create its parent folders, so the tty's folder must come first.
    fs::create_directories(root / "class" / "tty" / tty);
    fs::create_directory_symlink(usb / "1-1:1.0", root / "class" / "tty" / tty / "device");
  }
  // The process id keeps test processes that run at the same time out of each other's trees.
  std::filesystem::path root = std::filesystem::temp_directory_path() /
                               ("wirelet-sysfs-" + std::to_string(::getpid()));
};

}  // namespace

TEST(SerialDevices, KnownBoardsAndAdaptersByUsbIdFirstThenTheRestByAddress) {
  FakeSysfs sys;
  sys.add("ttyUSB1", "1234", "5678");  // unknown
  sys.add("ttyACM1", "2341", "0042");  // Mega 2560 R3
  // It gets the same layout as ttyACM0 below, with a device link and no ids, so the name is what
  // keeps it out of the result.
  sys.add("ttyS0", "", "");            // a built-in UART: not a USB serial device
  sys.add("ttyUSB0", "1A86", "7523");  // CH340, ids in capitals
  sys.add("ttyACM0", "", "");          // no ids
  const auto ports = wirelet::host::listSerialDevices(sys.root, "/dev");
  // The CH340 entry has a name but no FQBN, since that adapter chip sits on many different boards.
  // It still ranks with the recognised ports, ahead of ttyACM0, which sorts lower by address.
  const std::vector<PortInfo> expected{
      {"/dev/ttyACM1", "Arduino Mega 2560 — /dev/ttyACM1", "Arduino Mega 2560", "arduino:avr:mega"},
      {"/dev/ttyUSB0", "USB serial (CH340) — /dev/ttyUSB0", "USB serial (CH340)", std::nullopt},
      plain("/dev/ttyACM0"),
      plain("/dev/ttyUSB1"),
  };
  EXPECT_EQ(ports, expected);
  // A tree without class/tty counts as having no devices, not as an error.
  EXPECT_TRUE(wirelet::host::listSerialDevices(sys.root / "nothing-here").empty());
}

TEST(SerialDevices, APortThisUserMayNotOpenNamesItsGroup) {
  const auto port = std::filesystem::temp_directory_path() /
                    ("wirelet-port-" + std::to_string(::getpid()));
  std::ofstream(port) << "";
  ::chmod(port.c_str(), 0660);
  const group* dialout = ::getgrnam("dialout");
  ASSERT_NE(dialout, nullptr);
  // Owner root, group dialout and mode 0660 leave other users no access. Giving a file to another
  // owner takes root rights, so the test stops here without them.
  ASSERT_EQ(::chown(port.c_str(), 0, dialout->gr_gid), 0);
  EXPECT_FALSE(wirelet::host::portAccessProblem(port.string()));  // root may
  // As a user outside the group (a child process, since a process cannot get root back).
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const passwd* nobody = ::getpwnam("nobody");
    // The group has to change first, because after setuid the process no longer has the right to
    // change it. Exit status 77 tells the parent that the switch was impossible, and _exit leaves
    // without running the test program's own exit handlers in the child.
    if (nobody == nullptr || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
      ::_exit(77);
    const auto problem = wirelet::host::portAccessProblem(port.string());
    ::_exit(problem && problem->group == "dialout" && problem->user == "nobody" ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // The child has finished by now, so the file is no longer needed. Removing it before the
  // assertions means a failure leaves nothing behind.
  std::filesystem::remove(port);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot become another user here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
