#include "app/cli.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace wirelet::app;
using Mode = CliRequest::Mode;

TEST(CommandLine, RecognisesEachFormAndRejectsTheRest) {
  using Args = std::vector<std::string>;
  const struct {
    Args args;
    Mode mode;
    std::string value;
  } cases[] = {
      {{}, Mode::Window, ""},
      {{"--version"}, Mode::Version, ""},
      {{"--help"}, Mode::Help, ""},
      {{"--screenshot", "/tmp/a.png"}, Mode::Screenshot, "/tmp/a.png"},
      {{"invoke", "list_ports"}, Mode::Invoke, "list_ports"},
      {{"--screenshot"}, Mode::Error, "--screenshot needs exactly one FILE"},
      {{"invoke"}, Mode::Error, "invoke needs exactly one command name"},
      {{"invoke", "a", "b"}, Mode::Error, "invoke needs exactly one command name"},
      {{"--version", "x"}, Mode::Error, "unknown argument '--version'"},
      {{"--frobnicate"}, Mode::Error, "unknown argument '--frobnicate'"},
  };
  for (const auto& c : cases) {
    const CliRequest r = parseCommandLine(c.args);
    EXPECT_EQ(r.mode, c.mode);
    EXPECT_EQ(r.value, c.value);
  }
}

TEST(CommandLine, InvokePrintsResultsRejectionsAndBadInput) {
  const struct {
    std::string command, input;
    int code;
    std::string out, err;
  } cases[] = {
      {"list_ports", "", 0, "[]\n", ""},
      {"list_ports", "{}", 0, "[]\n", ""},
      {"run_sketch", R"({"fqbn":"x"})", 1, "",
       "invalid args `code` for command `run_sketch`: missing required key code\n"},
      {"nope", "{}", 1, "", "unknown command `nope`\n"},
      {"list_ports", "{not json", 2, "",
       "wirelet: the arguments on standard input are not valid JSON\n"},
      {"dialog.save", R"({"suggestedName":"a.ino"})", 1, "",
       "there is no window to show the save dialog in\n"},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.input);
    std::ostringstream out, err;
    EXPECT_EQ(runInvoke(c.command, in, out, err), c.code) << c.command;
    EXPECT_EQ(out.str(), c.out) << c.command;
    EXPECT_EQ(err.str(), c.err) << c.command;
  }
}
