#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/scratch_dir.h"

namespace wirelet::testing {

// The scenario-driven arduino-cli stand-in (tests/fixtures/fake_arduino_cli.cpp): sets its
// scenario for this process and its children, and reads back the argument lists it was given.
class FakeCli {
 public:
  using Json = nlohmann::json;

  explicit FakeCli(const std::string& name) : dir_(name) {
    ::setenv("FAKE_ARDUINO_CLI_SCENARIO", (dir_ / "scenario.json").c_str(), 1);
    ::setenv("FAKE_ARDUINO_CLI_RECORD", (dir_ / "calls.jsonl").c_str(), 1);
    answer({});
  }
  ~FakeCli() {
    ::unsetenv("FAKE_ARDUINO_CLI_SCENARIO");
    ::unsetenv("FAKE_ARDUINO_CLI_RECORD");
  }

  static std::string program() { return FAKE_ARDUINO_CLI; }

  // Replaces the scenario: answers as the fixture reads them, and forgets earlier calls.
  void answer(const std::vector<Json>& answers) {
    Json scenario = Json::object();
    scenario["answers"] = answers;
    std::ofstream(dir_ / "scenario.json") << scenario.dump();
    std::filesystem::remove(dir_ / "calls.jsonl");
  }

  // Every call so far, each as its argument list.
  std::vector<std::vector<std::string>> calls() const {
    std::vector<std::vector<std::string>> result;
    std::ifstream in(dir_ / "calls.jsonl");
    for (std::string line; std::getline(in, line);)
      result.push_back(Json::parse(line).get<std::vector<std::string>>());
    return result;
  }

  const ScratchDir& dir() const { return dir_; }

 private:
  ScratchDir dir_;
};

// One scripted answer of the fake.
inline nlohmann::json fakeAnswer(std::vector<std::string> args, std::string out = "",
                                 std::string err = "", int exit = 0, int delayMs = 0) {
  return {{"args", args}, {"stdout", out}, {"stderr", err}, {"exit", exit}, {"delayMs", delayMs}};
}

}  // namespace wirelet::testing
