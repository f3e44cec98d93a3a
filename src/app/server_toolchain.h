#pragma once

// The toolchain as `wirelet serve` offers it to every child of a class: builds for the virtual
// board and lesson checks only, taking turns on the machine's cores, each board's core library
// compiled once, and a sketch that another child has just built (the lesson's starter, most of
// the time) not built again.

#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ports/ports.h"

namespace wirelet::app {

// Builds and lesson checks of every child take turns in one queue as wide as the machine's
// cores, first come first served, so thirty children pressing ▶ Run at once share the machine
// instead of swamping it. A child waits on a build to see the LED; a check only feeds the progress
// page: builds go ahead of waiting checks, and checks never take the last core. A board's first build compiles its core library into the shared cache
// alone: the builds of that board waiting behind it start once it is there, and only compile
// their sketch.
class BuildQueue : public std::enable_shared_from_this<BuildQueue> {
 public:
  // A job calls `finished` when it is done, saying whether its board's core is now cached.
  using Job = std::function<void(std::function<void(bool cached)> finished)>;
  explicit BuildQueue(unsigned width);

  // `board`: the board whose core the job builds or reuses; empty for a job that builds nothing.
  void add(Job job, std::string board = {});

 private:
  enum class Core { building, cached };
  struct Waiting {
    Job job;
    std::string board;
  };
  void pump();

  unsigned width_;
  unsigned running_ = 0;
  unsigned checks_ = 0;  // of the running jobs
  std::list<Waiting> waiting_;
  std::map<std::string, Core> cores_;
};

// Programs built for the virtual board, by board and code, kept in one folder while the server
// runs: the second child to press ▶ Run on the same code gets the first one's program, and a
// child pressing while that build is still going waits for it instead of building it again.
class SketchBuilds {
 public:
  // `folder` is emptied: programs of an earlier run may have been built by another version.
  SketchBuilds(std::filesystem::path folder, std::shared_ptr<BuildQueue> queue, std::size_t keep = 256);

  // Builds `request` with `build` (through the queue) unless the same board and code were built
  // already; the log's mention of the building child's folder reads as `folder`'s.
  using Build = std::function<void(ports::RunRequest, ports::Done<ports::SimulationBuild>)>;
  void build(ports::RunRequest request, const std::string& folder, const Build& build,
             ports::Done<ports::SimulationBuild> done);
  std::shared_ptr<BuildQueue> queue() const { return queue_; }

 private:
  struct Entry {
    bool built = false;
    std::string folder;  // the building child's sketch folder, as its log names it
    ports::SimulationBuild result;
    std::vector<std::pair<std::string, ports::Done<ports::SimulationBuild>>> waiting;  // folder, done
    std::list<std::string>::iterator age;
  };
  void finish(const std::string& key, std::expected<ports::SimulationBuild, std::string> result);

  std::filesystem::path folder_;
  std::shared_ptr<BuildQueue> queue_;
  std::size_t keep_;
  std::size_t made_ = 0;
  std::map<std::string, Entry> entries_;  // by board, a zero byte and the code
  std::list<std::string> ages_;           // built entries' keys, oldest first
};

// A child's toolchain on the server: builds (shared) and checks in the child's own sketch folder
// through the queue; no serial ports and no uploads — a board plugged into the server is nobody's
// at a browser.
class ServerToolchain final : public ports::ToolchainPort {
 public:
  ServerToolchain(std::shared_ptr<ports::ToolchainPort> inner, std::shared_ptr<SketchBuilds> builds,
                  std::filesystem::path folder);
  bool available() const override { return inner_->available(); }
  void listPorts(ports::Done<std::vector<ports::PortInfo>> done) override;
  void run(ports::RunRequest, ports::Done<std::string> done) override;
  void compileForSimulation(ports::RunRequest request, ports::Done<ports::SimulationBuild> done) override;
  void checkGoal(std::string board, std::string elf, ports::Json circuit, ports::Json check,
                 ports::Done<ports::GoalResult> done) override;

 private:
  std::shared_ptr<ports::ToolchainPort> inner_;
  std::shared_ptr<SketchBuilds> builds_;
  std::string folder_;
};

}  // namespace wirelet::app
