// What run_sketch and list_ports add on top of arduino-cli's own time, measured against a
// stand-in arduino-cli that answers at once (tests/fixtures/fake_arduino_cli.cpp).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "host/arduino_cli.h"
#include "host/list_ports.h"
#include "host/process_runner.h"
#include "host/run_sketch.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using namespace wirelet;

namespace {

const fs::path kDir = fs::temp_directory_path() / ("wirelet-bench-" + std::to_string(::getpid()));
const std::string kFake = FAKE_ARDUINO_CLI;

// Of the 200 entries, 67 carry a board (i = 0, 3, ... 198) and 20 are network ports (i = 0, 10,
// ... 190). Multiples of 30 are both, which makes 7 network entries with a board.
std::string boardList200() {
  nlohmann::json ports = nlohmann::json::array();
  for (int i = 0; i < 200; ++i) {
    nlohmann::json entry = {
        {"port",
         {{"address", "/dev/ttyUSB" + std::to_string(i)}, {"protocol", "serial"}, {"label", "x"}}}};
    if (i % 3 == 0)
      entry["matching_boards"] = {
          {{"name", "Arduino Mega or Mega 2560"}, {"fqbn", "arduino:avr:mega"}}};
    if (i % 10 == 0) entry["port"]["protocol"] = "network";
    ports.push_back(entry);
  }
  return nlohmann::json{{"detected_ports", ports}}.dump(2);
}

void writeScenario() {
  fs::create_directories(kDir);
  const nlohmann::json scenario = {
      {"answers",
       {{{"args", {"core", "list"}}, {"stdout", "arduino:avr 1.8.6\n"}},
        {{"args", {"compile"}}, {"stdout", "Sketch uses 924 bytes.\n"}},
        {{"args", {"board", "list"}}, {"stdout", boardList200()}}}}};
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before a child can open it.
  std::ofstream(kDir / "scenario.json") << scenario.dump();
  ::setenv("FAKE_ARDUINO_CLI_SCENARIO", (kDir / "scenario.json").c_str(), 1);
}

const base::RunRequest kRequest{"void setup() {}\nvoid loop() {}\n", "arduino:avr:mega",
                                "arduino:avr", std::nullopt, std::nullopt};

}  // namespace

// A compile-only run: sketch written, core listed, compiled.
static void BM_RunSketchCompileOnly(benchmark::State& state) {
  const host::ToolchainSetup setup{.locate = [] { return kFake; },
                                   .folder = kDir / "wirelet_sketch"};
  for (auto _ : state) benchmark::DoNotOptimize(host::run_sketch(kRequest, setup));
}
// One iteration repeated 100 times makes every run a sample of its own, and only the aggregates
// are printed. Real time is used because the work in child processes would not show in this
// process's CPU time.
BENCHMARK(BM_RunSketchCompileOnly)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(100)
    ->ReportAggregatesOnly();

// The same two child processes started directly: the part of a run that is arduino-cli's own.
static void BM_SameChildrenDirectly(benchmark::State& state) {
  // Same core, board and folder as the compile-only run above, so the two benchmarks differ in
  // what run_sketch does around its children.
  const host::CliValues values{.url = "",
                               .core = "arduino:avr",
                               .fqbn = "arduino:avr:mega",
                               .folder = (kDir / "wirelet_sketch").string(),
                               .port = "",
                               .libraries = "",
                               .library = ""};
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        host::runPlain(host::cliCommand(kFake, host::CliCommand::CoreList, values)));
    benchmark::DoNotOptimize(host::output_with_timeout(
        host::cliCommand(kFake, host::CliCommand::Compile, values), 180s));
  }
}
// The settings match those of BM_RunSketchCompileOnly, so subtracting this result from that one
// gives the added cost.
BENCHMARK(BM_SameChildrenDirectly)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(100)
    ->ReportAggregatesOnly();

// Parsing and sorting a 200-port listing (about 70 of them with a recognised board).
static void BM_ParseBoardList200(benchmark::State& state) {
  // Built outside the loop, so generating the JSON is not counted as parsing.
  const std::string output = boardList200();
  for (auto _ : state) benchmark::DoNotOptimize(host::parseBoardList(output));
  // Iterations times the listing's length lets the framework report bytes per second.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * output.size()));
}
BENCHMARK(BM_ParseBoardList200)->Unit(benchmark::kMicrosecond);

// The whole list_ports call for that listing, child process included.
static void BM_ListPorts200(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(host::list_ports(kFake));
}
BENCHMARK(BM_ListPorts200)->Unit(benchmark::kMillisecond)->UseRealTime();

// Written out instead of using BENCHMARK_MAIN because the scenario must exist before the
// benchmarks run and the folder must be removed after them.
int main(int argc, char** argv) {
  writeScenario();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  // The overload with an error code does not throw, so a failed cleanup leaves the exit status at
  // 0.
  fs::remove_all(kDir, ignored);
  return 0;
}
