/*
 * Shares the server's compilers among the children. ServerToolchain sends a child's compile to
 * SketchBuilds, which answers from a kept result, joins a build of the same sketch already under
 * way, or puts a new one in the BuildQueue. Goal checks go straight to that queue. A job must call
 * its `finished` callback once, as only that frees its place and lets pump start the next. The
 * build's result then goes to all who waited, with paths in the log changed to their own folder.
 */
#include "app/server_toolchain.h"

#include <algorithm>
#include <system_error>

namespace wirelet::app {

namespace fs = std::filesystem;

// At least one place: hardware_concurrency() may give 0, and with no width pump would never start
// a job.
BuildQueue::BuildQueue(unsigned width) : width_(std::max(1u, width)) {}

// An empty board name marks a check. With A, B and a check waiting, a build C goes in as A, B, C,
// check, so builds keep their own order.
void BuildQueue::add(Job job, std::string board) {
  // A child watching for the LED waits on a build; a lesson check only tells the progress page.
  // Builds go ahead of the checks that wait.
  const auto place = board.empty() ? waiting_.end()
                                   : std::find_if(waiting_.begin(), waiting_.end(),
                                                  [](const Waiting& waiting) { return waiting.board.empty(); });
  waiting_.insert(place, {std::move(job), std::move(board)});
  pump();
}

// Starts what may start now, skipping jobs that must wait without holding up those behind them.
// With width 4, at most 3 checks run at once and one place stays for builds; with width 1, a check
// may take the only place.
void BuildQueue::pump() {
  for (auto next = waiting_.begin(); running_ < width_ && next != waiting_.end();) {
    const auto core = cores_.find(next->board);
    const bool check = next->board.empty();
    if ((!check && core != cores_.end() && core->second == Core::building) ||
        (check && checks_ >= std::max(1u, width_ - 1))) {
      ++next;  // its board's core is being built by another job; or a core is kept for builds
      continue;
    }
    Waiting job = std::move(*next);
    waiting_.erase(next);
    // The first build for a board claims its core; other builds for that board wait until it
    // reports, while other boards go on.
    if (!check && core == cores_.end()) cores_[job.board] = Core::building;
    ++running_;
    if (check) ++checks_;
    // The counts are raised before this call because the job may finish inside it. The weak
    // pointer makes a late finish harmless once the queue is gone, and it needs the queue to be
    // owned by a shared_ptr.
    job.job([weak = weak_from_this(), board = job.board, check](bool cached) {
      auto self = weak.lock();
      if (!self) return;
      --self->running_;
      if (check) --self->checks_;
      if (const auto found = self->cores_.find(board);
          found != self->cores_.end() && found->second == Core::building) {
        if (cached)
          found->second = Core::cached;
        else
          self->cores_.erase(found);  // a build that failed early: the next one builds the core
      }
      self->pump();
    });
    next = waiting_.begin();  // the job may have finished at once and let an earlier one go
  }
}

namespace {

// The log as the child reading it would have had it from their own build.
std::string relabel(std::string log, const std::string& from, const std::string& to) {
  // An empty `from` would be found at every position, and the loop would never end. Searching on
  // after the inserted text keeps a `to` that contains `from` from being replaced again.
  if (from.empty() || from == to) return log;
  for (std::size_t at = log.find(from); at != std::string::npos; at = log.find(from, at + to.size()))
    log.replace(at, from.size(), to);
  return log;
}

}  // namespace

SketchBuilds::SketchBuilds(fs::path folder, std::shared_ptr<BuildQueue> queue, std::size_t keep)
    : folder_(std::move(folder)), queue_(std::move(queue)), keep_(std::max<std::size_t>(1, keep)) {
  // Results are listed only in memory, so files from an earlier run belong to no entry and are
  // cleared. If the folder cannot be made, later copies fail and results are simply not kept.
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
  fs::create_directories(folder_, ignored);
}

void SketchBuilds::build(ports::RunRequest request, const std::string& folder, const Build& build,
                         ports::Done<ports::SimulationBuild> done) {
  // The zero byte separates board and code, so that different pairs cannot run together into the
  // same key.
  std::string key = request.fqbn + '\0' + request.code;
  if (const auto found = entries_.find(key); found != entries_.end()) {
    Entry& entry = found->second;
    if (!entry.built) {
      entry.waiting.emplace_back(folder, std::move(done));
      return;
    }
    ages_.splice(ages_.end(), ages_, entry.age);  // the newest again
    return done(ports::SimulationBuild{entry.result.elf, relabel(entry.result.log, entry.folder, folder)});
  }
  Entry& entry = entries_[key];
  entry.folder = folder;
  entry.waiting.emplace_back(folder, std::move(done));
  std::string board = request.fqbn;
  queue_->add(
      [build, request = std::move(request), key = std::move(key), self = this](auto finished) mutable {
        build(std::move(request), [self, key = std::move(key), finished](auto result) {
          finished(result.has_value());
          self->finish(key, std::move(result));
        });
      },
      std::move(board));
}

void SketchBuilds::finish(const std::string& key, std::expected<ports::SimulationBuild, std::string> result) {
  const auto found = entries_.find(key);
  if (found == entries_.end()) return;
  // Taken out before the entry may be erased, and called only at the end, when the entry is
  // settled: a callback that asks for a build again finds it kept or starts afresh.
  auto waiting = std::move(found->second.waiting);
  const std::string builder = found->second.folder;
  bool kept = false;
  if (result) {
    // Kept under a name of its own: the building child's next build overwrites its folder.
    const fs::path copy = folder_ / (std::to_string(++made_) + ".elf");
    std::error_code error;
    fs::copy_file(result->elf, copy, fs::copy_options::overwrite_existing, error);
    if (!error) {
      Entry& entry = found->second;
      entry.built = true;
      entry.result = {copy.string(), result->log};
      result->elf = copy.string();
      entry.age = ages_.insert(ages_.end(), key);
      kept = true;
      // Only finished builds are in ages_, so one under way is never dropped. keep_ is at least 1
      // and the new key is last, so it outlives this loop.
      while (ages_.size() > keep_) {
        const auto oldest = entries_.find(ages_.front());
        fs::remove(oldest->second.result.elf, error);
        entries_.erase(oldest);
        ages_.pop_front();
      }
    }
  }
  // A failed build is not kept: the next press tries again (the cause may have been the load).
  if (!kept) entries_.erase(key);
  for (auto& [folder, done] : waiting) {
    if (!result)
      done(std::unexpected(relabel(result.error(), builder, folder)));
    else
      done(ports::SimulationBuild{result->elf, relabel(result->log, builder, folder)});
  }
}

// Appending an empty part ends the folder with a separator, so relabelling "children/1/" cannot
// match inside "children/12/".
ServerToolchain::ServerToolchain(std::shared_ptr<ports::ToolchainPort> inner, std::shared_ptr<SketchBuilds> builds,
                                 fs::path folder)
    : inner_(std::move(inner)), builds_(std::move(builds)), folder_((folder / "").string()) {}

void ServerToolchain::listPorts(ports::Done<std::vector<ports::PortInfo>> done) {
  done(std::vector<ports::PortInfo>{});
}

void ServerToolchain::run(ports::RunRequest, ports::Done<std::string> done) {
  done(std::unexpected(std::string("a board plugged into the server cannot be reached from a browser: "
                                   "choose the virtual board")));
}

void ServerToolchain::compileForSimulation(ports::RunRequest request, ports::Done<ports::SimulationBuild> done) {
  builds_->build(
      std::move(request), folder_,
      [inner = inner_](ports::RunRequest building, ports::Done<ports::SimulationBuild> built) {
        inner->compileForSimulation(std::move(building), std::move(built));
      },
      std::move(done));
}

void ServerToolchain::checkGoal(std::string board, std::string elf, ports::Json circuit, ports::Json check,
                                ports::Done<ports::GoalResult> done) {
  // Queued without a board, which makes it a check. It reports false because it leaves no core
  // behind, and it frees its place before the result is passed on.
  builds_->queue()->add([inner = inner_, board = std::move(board), elf = std::move(elf), circuit = std::move(circuit),
                         check = std::move(check), done = std::move(done)](auto finished) mutable {
    inner->checkGoal(std::move(board), std::move(elf), std::move(circuit), std::move(check),
                     [done = std::move(done), finished](auto result) {
                       finished(false);
                       done(std::move(result));
                     });
  });
}

}  // namespace wirelet::app
