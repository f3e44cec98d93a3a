/*
 * Pins down how cliCommand turns a command and a set of values into a program and its argument
 * list. Whole lists are compared, so a missing, extra or reordered argument fails. The time limit
 * is checked apart, through cliCommandLine, which needs no values.
 */
#include "host/arduino_cli.h"

#include <gtest/gtest.h>

using namespace wirelet::host;

TEST(ArduinoCliCommandLines, EveryLineWithItsSlotsFilledAndItsLimit) {
  // Filled by position: url, core, fqbn, folder, port, libraries, library. Each value is distinct,
  // so a slot filled from the wrong field shows up.
  const CliValues v{"https://example.test/index.json", "esp32:esp32", "arduino:avr:mega",
                    "/tmp/wirelet_sketch", "/dev/ttyACM0", "/tmp/wirelet_libraries", "Servo"};
  using L = std::vector<std::string>;
  const struct {
    CliCommand command;
    L args;
    // std::nullopt expects no limit at all; only the two compile rows and the upload row carry
    // one.
    std::optional<std::chrono::seconds> limit;
  } cases[] = {
      {CliCommand::BoardList, L{"board", "list", "--format", "json"}, std::nullopt},
      {CliCommand::CoreList, L{"core", "list"}, std::nullopt},
      {CliCommand::ConfigInit, L{"config", "init"}, std::nullopt},
      {CliCommand::ConfigAddIndex, L{"config", "add", "board_manager.additional_urls", v.url},
       std::nullopt},
      {CliCommand::CoreUpdateIndex, L{"core", "update-index"}, std::nullopt},
      {CliCommand::CoreInstall, L{"core", "install", v.core}, std::nullopt},
      {CliCommand::Compile, L{"compile", "--fqbn", v.fqbn, v.folder}, std::chrono::seconds{180}},
      {CliCommand::CompileWith, L{"compile", "--fqbn", v.fqbn, "--libraries", v.libraries, v.folder},
       std::chrono::seconds{180}},
      {CliCommand::LibInstall, L{"lib", "install", v.library}, std::nullopt},
      {CliCommand::Upload, L{"upload", "-p", v.port, "--fqbn", v.fqbn, v.folder},
       std::chrono::seconds{60}},
  };
  for (const auto& c : cases) {
    const Command command = cliCommand("/opt/arduino-cli", c.command, v);
    EXPECT_EQ(command.program, "/opt/arduino-cli");
    EXPECT_EQ(command.args, c.args);
    EXPECT_EQ(cliCommandLine(c.command).limit, c.limit);
  }
}

TEST(ArduinoCliCommandLines, ValuesStaySingleArgumentsWhateverTheyContain) {
  // The port is itself slot text: "{fqbn}" must come out literally, not be replaced by the board.
  // Spaces and the semicolon must not split an argument.
  const CliValues v{"", "", "arduino:avr:mega --verbose", "/tmp/my sketch; rm -rf ~", "{fqbn}", "", ""};
  const Command upload = cliCommand("arduino-cli", CliCommand::Upload, v);
  EXPECT_EQ(upload.args,
            (std::vector<std::string>{"upload", "-p", "{fqbn}", "--fqbn",
                                      "arduino:avr:mega --verbose", "/tmp/my sketch; rm -rf ~"}));
}
