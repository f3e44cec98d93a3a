// A class at one `wirelet serve`: N children as WebSocket clients, each signing in, opening the
// blink lesson and pressing ▶ Run on the virtual board, first all on the lesson's starter, then
// each on code of their own. Prints, for each N: the time from Run to
// the first lit LED (p50, p95), the server's memory (PSS) idle and per running child, and its CPU.
//   wirelet_classroom_bench [N ...]   (default 1 10 30)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "classroom/classroom_store.h"
#include "support/serve_client.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// The server's proportional set size, in kB.
long pssKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string word;
  while (in >> word)
    if (word == "Pss:") {
      long kb = 0;
      in >> kb;
      return kb;
    }
  return -1;
}

// CPU seconds the server and the builds it waited for have used so far.
double cpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long ticks = 0;
  for (int i = 3; i <= 17 && fields >> field; ++i)
    if (i >= 14) ticks += std::stol(field);  // utime, stime, cutime, cstime
  return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// One child's browser tab.
class Child {
 public:
  Child(unsigned short port, const std::string& code, const std::string& name) : ws_(io_) {
    wirelet::testing::openTab(ws_, port, wirelet::testing::signInChild(io_, port, code, name, "1234"), 300);
    send(1, "ui.attach");
    until([this](const Json& f) {
      if (!f.contains("patch") || !f["patch"].contains("code")) return false;
      code_ = f["patch"]["code"]["text"].get<std::string>();
      return true;
    });
  }

  // Makes the code the child's own (a line that names them), so no other child's build serves.
  void signCode(const std::string& name) {
    ws_.write(asio::buffer(Json{{"id", 3}, {"cmd", "ui.codeChanged"}, {"args", {{"text", code_ + "\n// " + name + "\n"}}}}.dump()));
    until([](const Json& f) { return f.contains("settle") && f["settle"]["id"] == 3; });
  }

  // Presses ▶ Run; the seconds until the on-board LED is first lit, or -1.
  double runUntilLit() {
    const auto start = Clock::now();
    send(2, "ui.run");
    const bool lit = until([](const Json& f) {
      const Json* board = f.contains("patch") && f["patch"].contains("virtualBoard") ? &f["patch"]["virtualBoard"] : nullptr;
      return board && board->is_object() && board->contains("boardLed") && (*board)["boardLed"]["glow"].get<double>() > 0.5;
    });
    return lit ? std::chrono::duration<double>(Clock::now() - start).count() : -1;
  }

 private:
  void send(int id, const std::string& cmd) { ws_.write(asio::buffer(Json{{"id", id}, {"cmd", cmd}, {"args", Json::object()}}.dump())); }
  template <typename Wanted>
  bool until(Wanted wanted) {
    for (int i = 0; i < 100000; ++i) {
      beast::flat_buffer buffer;
      beast::error_code error;
      ws_.read(buffer, error);
      if (error) return false;
      const Json frame = Json::parse(beast::buffers_to_string(buffer.data()), nullptr, false);
      if (wanted(frame)) return true;
    }
    return false;
  }

  std::string code_;
  asio::io_context io_;
  wirelet::testing::TabSocket ws_;
};

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values.empty() ? -1 : values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

void measure(int n, bool own) {
  const auto data = std::filesystem::temp_directory_path() / ("wirelet-classroom-bench-" + std::to_string(::getpid()));
  std::filesystem::remove_all(data);
  std::string code;
  {
    auto store = wirelet::classroom::ClassroomStore::open(data / "classroom.db", data / "secret.key");
    (void)(*store)->addTeacher("t@school.example", "long enough");
    code = *(*store)->addClass("Bench", "t@school.example");
    for (int i = 0; i < n; ++i) (void)(*store)->addChild(code, "child" + std::to_string(i), "1234");
    (void)(*store)->addChild(code, "first", "1234");
  }
  const auto started = wirelet::testing::startServe(WIRELET_BINARY, {"--data", data.string()});
  if (!started) throw std::runtime_error(started.error());
  const wirelet::testing::Served server = *started;
  // The day's first Run on a new server compiles the board's core; every later one reuses it.
  const double first = Child(server.port, code, "first").runUntilLit();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const long empty = pssKb(server.pid);
  std::vector<std::unique_ptr<Child>> children;
  for (int i = 0; i < n; ++i) {
    children.push_back(std::make_unique<Child>(server.port, code, "child" + std::to_string(i)));
    if (own) children.back()->signCode("child" + std::to_string(i));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const long idle = pssKb(server.pid);
  const double cpuBefore = cpuSeconds(server.pid);
  const auto start = Clock::now();
  std::vector<double> seconds(static_cast<std::size_t>(n));
  std::vector<std::thread> runs;
  for (int i = 0; i < n; ++i)
    runs.emplace_back([&, i] { seconds[static_cast<std::size_t>(i)] = children[static_cast<std::size_t>(i)]->runUntilLit(); });
  for (std::thread& run : runs) run.join();
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  const long running = pssKb(server.pid);
  const double cpu = cpuSeconds(server.pid) - cpuBefore;
  // What the boards cost once everyone's runs: the server's CPU over quiet seconds, once the
  // lesson checks behind the builds are done (the share stops falling; at most a minute).
  double boards = 0;
  for (int window = 0; window < 20; ++window) {
    const double before = cpuSeconds(server.pid);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double share = (cpuSeconds(server.pid) - before) / 3;
    if (window > 0 && share > boards * 0.9) {
      boards = std::min(boards, share);
      break;
    }
    boards = share;
  }
  const long failed = std::count(seconds.begin(), seconds.end(), -1.0);
  std::printf("classroom N=%-3d %s: first Run of a new server %.2f s; then Run→LED p50 %.2f s, p95 %.2f s%s; PSS empty %.1f MB, idle %+.1f MB/child, running %+.1f MB/child; "
              "CPU (server and builds) %.1f s over %.1f s (%.0f%% of one core); then %.1f%% of a core per running board\n",
              n, own ? "own code" : "starter ", first, percentile(seconds, 0.5), percentile(seconds, 0.95), failed ? (" (" + std::to_string(failed) + " never lit)").c_str() : "",
              static_cast<double>(empty) / 1024, static_cast<double>(idle - empty) / 1024 / n,
              static_cast<double>(running - empty) / 1024 / n, cpu, wall, 100 * cpu / wall, 100 * boards / n);
  children.clear();
  ::kill(server.pid, SIGTERM);
  int status = 0;
  ::waitpid(server.pid, &status, 0);
  std::filesystem::remove_all(data);
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {1, 10, 30};
  // Everyone presses ▶ Run on the lesson's starter (one build serves them all), then everyone on
  // code of their own (a build each, the core shared).
  for (bool own : {false, true})
    for (int n : sizes) measure(n, own);
}
