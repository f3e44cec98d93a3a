#include "workspace/run_flow.h"

#include <utility>

#include "base/js_text.h"
#include "base/with_timeout.h"

namespace wirelet::workspace {

namespace {

// The operating system's reason, when the host could not make the sketch folder or write the
// sketch (its failures name those steps in Chinese whatever the interface's language).
std::optional<std::string> sketchNotWritten(const std::string& error) {
  for (std::string_view step : {std::string_view("创建临时目录失败: "), std::string_view("写入代码失败: ")})
    if (error.starts_with(step)) return error.substr(step.size());
  return std::nullopt;
}

constexpr std::chrono::milliseconds kTick{1000};
constexpr std::string_view kRunTimeout = "ui-timeout";
constexpr std::string_view kWorking = "\u23F3\u2026";    // ⏳…
constexpr std::string_view kTimedOut = "\u23F1\uFE0F ";  // ⏱️ and a space
constexpr std::string_view kFailed = "\u274C ";          // ❌ and a space

using RunOutcome = std::expected<std::string, std::string>;
}  // namespace

std::string choosePortAddress(const std::vector<ports::PortInfo>& entries) {
  for (const ports::PortInfo& entry : entries)
    if (entry.board) return entry.address;
  return entries.empty() ? std::string() : entries.front().address;
}

void announcePortList(Workspace& ws, const std::vector<ports::PortInfo>& entries,
                      std::string_view chosen) {
  const TextTable& t = ws.texts();
  std::string message(t.portsHeader);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    message += '\n';
    message += std::to_string(i + 1) + ") " + entries[i].label;
    if (entries[i].board) message += " \u2713";
    if (entries[i].address == chosen) message += "  " + std::string(t.portAutoTag);
  }
  ws.edit([&](WorkspaceState& s) {
    s.awaitingPortPick = true;
    ws.chat().append(Role::ai, std::move(message));
  });
}

std::string ToolchainRunFlow::ageWords() const {
  const WorkspaceState& s = ws_.state();
  const Json* age = s.child ? base::member(s.child->record, "age") : nullptr;
  if (age == nullptr || !age->is_number() || age->get<double>() < 1)
    return std::string(ws_.texts().someAge);
  const std::string years = base::jsText(age);
  return s.lang == Lang::zh ? years + " 岁的小朋友" : "a " + years + "-year-old";
}

ToolchainRunFlow::~ToolchainRunFlow() {
  ws_.loop().cancel(ticker_);
}

void ToolchainRunFlow::refreshPorts(bool remindIfNone) {
  listPorts(remindIfNone, nullptr);
}

void ToolchainRunFlow::listPorts(bool remindIfNone,
                                 std::function<void(std::vector<ports::PortInfo>)> then) {
  const auto self = alive_.weak();
  ports_.getToolchain().listPorts(
      [self, remindIfNone,
       then = std::move(then)](std::expected<std::vector<ports::PortInfo>, std::string> listed) {
        auto* flow = self.get();
        if (!flow) return;
        Workspace& ws = flow->ws_;
        if (!listed) {
          // A board with a virtual board still has somewhere to run.
          if (then) then(ws.offeredPorts({}));
          return;
        }
        const std::size_t real = listed->size();
        std::vector<ports::PortInfo> entries = ws.offeredPorts(std::move(*listed));
        const std::string chosen = choosePortAddress(entries);
        ws.edit([&](WorkspaceState& s) {
          s.ports = entries;
          s.port = chosen;
          const TextTable& t = ws.texts();
          if (entries.empty()) {
            s.awaitingPortPick = false;
            if (remindIfNone) ws.chat().append(Role::ai, std::string(t.noPorts));
          } else if (real <= 1) {
            // One board, or none and the virtual board: nothing to choose between.
            s.awaitingPortPick = false;
            ws.chat().append(Role::ai, fillText(t.portFound, {{"label", entries[0].label}}));
          } else {
            announcePortList(ws, entries, chosen);
          }
        });
        if (MonitorFlow* monitor = ws.monitor()) monitor->portChanged();
        if (then) then(std::move(entries));
      });
}

void ToolchainRunFlow::startRun() {
  if (ws_.state().running()) return;
  if (!ws_.toolchainAvailable()) {
    ws_.edit([&](WorkspaceState& s) {
      s.runLog = ws_.texts().webPreview;
      ws_.chat().append(Role::system, std::string(ws_.texts().webPreviewMsg));
    });
    return;
  }
  if (!ws_.state().ports.empty()) return build(ws_.state().port);
  listPorts(false, [this](std::vector<ports::PortInfo> entries) {
    if (entries.empty()) {
      ws_.chat().append(Role::ai, std::string(ws_.texts().noBoard));
      return;
    }
    // Another start got here first while this one waited for the listing.
    if (ws_.state().running()) return;
    build(choosePortAddress(entries));
  });
}

void ToolchainRunFlow::build(std::string port) {
  const curriculum::Board& board = ws_.board();
  const bool simulated = port == kVirtualPort;
  ports::RunRequest request{ws_.state().code, board.fqbn, board.core, board.coreIndexUrl,
                            port.empty() || simulated ? std::nullopt
                                                      : std::optional<std::string>(port)};
  // A new run, wherever it goes, ends the one on the virtual board, and starts a fresh plot: the
  // last sketch's numbers are not this one's.
  ws_.stopVirtualBoard();
  ws_.plot().clear();
  ws_.edit([&](WorkspaceState& s) {
    s.runState = RunState::running;
    s.elapsed = 0;
    s.runLog = kWorking;
    ws_.chat().append(Role::ai, std::string(simulated ? ws_.texts().simCompiling
                                                      : ws_.texts().compiling));
  });
  ticker_ = ws_.loop().after(kTick, [this] { tick(); });
  // The upload needs the port the monitor may be reading.
  if (MonitorFlow* monitor = ws_.monitor(); monitor && !port.empty() && !simulated)
    monitor->release();
  ports::ToolchainPort& toolchain = ports_.getToolchain();
  const auto self = alive_.weak();
  // The program a simulated run loads, once it is built.
  auto elf = std::make_shared<std::string>();
  base::withTimeout<RunOutcome>(
      ws_.loop(), kRunLimit,
      [&toolchain, &request, simulated, elf](std::function<void(RunOutcome)> settle) {
        if (!simulated) return toolchain.run(std::move(request), std::move(settle));
        toolchain.compileForSimulation(
            std::move(request),
            [elf, settle = std::move(settle)](std::expected<ports::SimulationBuild, std::string> built) {
              if (!built) return settle(std::unexpected(std::move(built.error())));
              *elf = std::move(built->elf);
              settle(std::move(built->log));
            });
      },
      [] { return RunOutcome(std::unexpected(std::string(kRunTimeout))); },
      [self, port, &board, elf](RunOutcome outcome) {
        if (auto* flow = self.get()) flow->finish(std::move(outcome), port, board, *elf);
      });
}

void ToolchainRunFlow::tick() {
  ticker_ = ws_.loop().after(kTick, [this] { tick(); });
  ws_.edit([](WorkspaceState& s) { ++s.elapsed; });
}

void ToolchainRunFlow::finish(RunOutcome outcome, const std::string& port,
                              const curriculum::Board& board, const std::string& elf) {
  ws_.loop().cancel(ticker_);
  ticker_ = 0;
  const TextTable& t = ws_.texts();
  const bool simulated = port == kVirtualPort;
  ws_.edit([&](WorkspaceState& s) {
    if (outcome && simulated) {
      s.runLog = std::move(*outcome);
      if (!s.runLog.empty() && s.runLog.back() != '\n') s.runLog += '\n';
      s.runLog += t.simRunning;
      s.runState = RunState::done;
      // The LEDs, buttons and sliders are on the circuit: it comes into view.
      s.tab = Tab::circuit;
      ws_.chat().append(Role::ai, std::string(t.simStarted));
    } else if (outcome) {
      s.runLog = std::move(*outcome);
      s.runState = RunState::done;
      ws_.chat().append(Role::ai, std::string(t.done));
    } else if (outcome.error() == kRunTimeout) {
      s.runState = RunState::error;
      s.runLog = std::string(kTimedOut) + std::string(t.uiTimeout);
      ws_.chat().append(Role::ai, std::string(t.uiTimeout));
    } else {
      const std::string& error = outcome.error();
      s.runState = RunState::error;
      s.runLog = std::string(kFailed) + error;
      ws_.chat().append(Role::ai, std::string(t.fail));
      // What only a grown-up can fix is told to them plainly; the rest the tutor explains.
      const auto access = port.empty() || simulated ? std::nullopt
                                                    : ports_.getToolchain().portAccess(port);
      if (access) {
        ws_.chat().append(Role::ai, std::string(t.portDenied));
        ws_.chat().append(Role::system, fillText(t.portDeniedFix, {{"group", access->group},
                                                                   {"user", access->user}}));
      } else if (const auto written = sketchNotWritten(error)) {
        // The host's own words are Chinese; the child's interface says it in its language.
        const std::string said = fillText(t.sketchNotWritten, {{"error", *written}});
        s.runLog = std::string(kFailed) + said;
        ws_.chat().append(Role::system, said);
      } else if (error.starts_with(base::kToolchainMissing)) {
        ws_.chat().append(Role::system,
                          board.toolchain == curriculum::Toolchain::avr
                              ? fillText(t.toolsMissingAvr, {{"board", board.spokenName}})
                              : std::string(t.toolsMissingCli));
      } else {
        // The app asks, not the child: said as the app's own line, not in the child's bubble.
        ws_.chat().append(Role::system, std::string(t.whatWrong));
        tutor_.runTutorTurn(fillText(t.explainErr, {{"error", error}, {"age", ageWords()}}), "");
      }
    }
  });
  if (outcome && simulated) {
    if (VirtualBoard* virtualBoard = ws_.virtualBoard()) virtualBoard->start(elf);
    ws_.checkLessonGoal(elf);
  }
  if (MonitorFlow* monitor = ws_.monitor()) monitor->resume();
}

}  // namespace wirelet::workspace
