// What one tutor turn and one streamed text event cost the UI thread in a long session: the system
// prompt and the full view model for a 200-message chat with a 300-line sketch, and the size of
// the patch one streamed text event sends to the page; a keystroke in the chat input and a change of
// the virtual board's pins, each through to the patch it sends.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "base/manual_loop.h"
#include "curriculum/circuit_stats.h"
#include "platform/sqlite_storage.h"
#include "ports/fallback_adapters.h"
#include "tutor/tools.h"
#include "workspace/view_model.h"
#include "workspace/workspace.h"

using namespace wirelet;

namespace {

std::string sketch(int lines) {
  std::string code = "const int led = 13;\nvoid setup() {\n  pinMode(led, OUTPUT);\n}\nvoid loop() {\n";
  for (int i = 5; i < lines - 1; ++i)
    code += "  digitalWrite(led, " + std::string(i % 2 ? "HIGH" : "LOW") + "); delay(" +
            std::to_string(i * 10) + ");  // step " + std::to_string(i) + "\n";
  return code + "}\n";
}

// A workspace on a real store with ten saved courses, 200 chat messages and a long sketch.
struct LongSession {
  LongSession() {
    std::filesystem::remove_all(dir);
    ports.setStorageAdapter(platform::SqliteStorage::open(dir / "wirelet.db"));
    ports.setToolchainAdapter(std::make_shared<ports::FallbackToolchainAdapter>(loop));
    ports.setUpdaterAdapter(std::make_shared<ports::FallbackUpdaterAdapter>(loop));
    ws = std::make_unique<workspace::Workspace>(ports, loop);
    for (int i = 0; i < 10; ++i)
      ws->stores().upsertCourse(workspace::makeCourse(
          "course-" + std::to_string(i), "Course " + std::to_string(i), "mega",
          ws->lessons()[3].circuitModel->record(), "void setup(){}", "2026-12-15T03:00:00.000Z"));
    ws->openLesson(3);
    ws->editCode(sketch(300));
    const std::string reply =
        "Great job! 🎉 Your **night light** turns on when it gets dark. Here is what happens:\n\n"
        "1. The photoresistor and the 10 kΩ resistor make a *voltage divider*.\n"
        "2. `analogRead(A0)` gives a number from 0 to 1023.\n"
        "3. When it is below 300, the LED goes on.\n\nWant to try a different threshold? 🙂";
    while (ws->chat().messages().size() < 199) {
      ws->chat().append(workspace::Role::user, "Why does the light turn on when I cover it? 🤔");
      ws->chat().append(workspace::Role::ai, reply, true);
    }
    streamed = ws->chat().append(workspace::Role::ai, "Let", true);
  }
  ~LongSession() {
    ws.reset();
    std::filesystem::remove_all(dir);
  }

  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("wirelet-ws-bench-" + std::to_string(::getpid()));
  base::ManualLoop loop;
  ports::PortRegistry ports;
  std::unique_ptr<workspace::Workspace> ws;
  std::uint64_t streamed = 0;
};

// A page's publisher that keeps the size of the last patch as the page receives it, in `bytes`.
workspace::ViewPublisher measuringPublisher(workspace::Workspace& ws, std::size_t& bytes) {
  return workspace::ViewPublisher(ws, [&bytes](const nlohmann::ordered_json& patch) {
    bytes = patch.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace).size();
  });
}

LongSession& session() {
  static LongSession s;
  return s;
}

void BM_SystemPrompt(benchmark::State& state) {
  auto& s = session();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string prompt = s.ws->systemPrompt();
    bytes = prompt.size();
    benchmark::DoNotOptimize(prompt);
  }
  state.counters["prompt_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SystemPrompt)->Unit(benchmark::kMicrosecond);

void BM_FullViewModel(benchmark::State& state) {
  auto& s = session();
  workspace::ViewModelBuilder builder;
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto vm = builder.build(*s.ws);
    bytes = vm.dump().size();
    benchmark::DoNotOptimize(vm);
  }
  state.counters["view_model_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_FullViewModel)->Unit(benchmark::kMicrosecond);

// One streamed text event: a live reply of 1, 16 or 64 KB grows by a word, the view model is
// rebuilt and diffed, and the patch is written as the text the page receives. The goal: the same
// cost at every length.
void BM_StreamedTextEvent(benchmark::State& state) {
  auto& s = session();
  std::size_t bytes = 0;
  workspace::ViewPublisher publisher = measuringPublisher(*s.ws, bytes);
  const auto reply = s.ws->chat().append(
      workspace::Role::ai, std::string(static_cast<std::size_t>(state.range(0)), 'x'), true, true);
  publisher.publish();
  for (auto _ : state) s.ws->chat().extend(reply, " word");
  s.ws->chat().finish(reply);
  state.counters["patch_bytes"] = static_cast<double>(bytes);
  state.SetLabel(std::to_string(state.range(0) / 1024) + " KB reply");
}
// A keystroke in the chat input: the input is made again, diffed and sent, nothing else.
void BM_Keystroke(benchmark::State& state) {
  auto& s = session();
  std::size_t bytes = 0;
  workspace::ViewPublisher publisher = measuringPublisher(*s.ws, bytes);
  publisher.publish();
  std::string typed;
  for (auto _ : state) {
    typed += typed.size() % 40 == 39 ? ' ' : 'a';
    if (typed.size() > 200) typed.clear();
    s.ws->setInput(typed);
  }
  s.ws->setInput("");
  state.counters["patch_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Keystroke)->Unit(benchmark::kMicrosecond)->Iterations(2000);

// A change of the coordinator's own state (the tab), for comparison: every coordinator slice is
// made again and diffed, as a keystroke or a pin change once were.
void BM_CoordinatorChange(benchmark::State& state) {
  auto& s = session();
  std::size_t bytes = 0;
  workspace::ViewPublisher publisher = measuringPublisher(*s.ws, bytes);
  publisher.publish();
  bool code = false;
  for (auto _ : state) {
    code = !code;
    s.ws->setTab(code ? workspace::Tab::code : workspace::Tab::circuit);
  }
  state.counters["patch_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_CoordinatorChange)->Unit(benchmark::kMicrosecond)->Iterations(500);

// The virtual board's pins change (an LED's pin toggles): the live parts and the board's strip
// are made again, diffed and sent.
void BM_PinChange(benchmark::State& state) {
  auto& s = session();
  std::size_t bytes = 0;
  workspace::ViewPublisher publisher = measuringPublisher(*s.ws, bytes);
  s.ws->edit([](workspace::WorkspaceState& w) { w.virtualBoard.on = true; });
  publisher.publish();
  int level = 0;
  for (auto _ : state) {
    level = 1 - level;
    s.ws->editLive([&](workspace::VirtualBoardState& v) { v.outputs[9] = level; });
  }
  s.ws->edit([](workspace::WorkspaceState& w) { w.virtualBoard = {}; });
  state.counters["patch_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PinChange)->Unit(benchmark::kMicrosecond)->Iterations(2000);

BENCHMARK(BM_StreamedTextEvent)
    ->Arg(1024)
    ->Arg(16 * 1024)
    ->Arg(64 * 1024)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(2000);

// One tutor turn that redraws the circuit: the tool call is read, the workspace takes the circuit,
// the page gets its patch (both drawings, build steps, the live strip) and the next turn's prompt
// is written. Counts how often the circuit is checked against the rules on the way (goal: once).
void BM_TurnThatSetsCircuit(benchmark::State& state) {
  auto& s = session();
  workspace::ViewPublisher publisher(*s.ws, [](const nlohmann::ordered_json&) {});
  publisher.publish();
  nlohmann::ordered_json args = nlohmann::ordered_json::parse(R"({
    "parts": [{"id": "r1", "kind": "resistor", "value": "220Ω"},
              {"id": "led1", "kind": "led", "color": "green"},
              {"id": "b1", "kind": "pushbutton"}],
    "nets": [{"id": "n1", "endpoints": [{"pin": "DOUT"}, {"part": "r1", "terminal": "a"}]},
             {"id": "n2", "endpoints": [{"part": "r1", "terminal": "b"}, {"part": "led1", "terminal": "anode"}]},
             {"id": "n3", "endpoints": [{"part": "led1", "terminal": "cathode"}, {"pin": "GND"}]},
             {"id": "n4", "endpoints": [{"pin": "DIN"}, {"part": "b1", "terminal": "a"}]},
             {"id": "n5", "endpoints": [{"part": "b1", "terminal": "b"}, {"pin": "GND"}]}]})");
  std::uint64_t checks = 0;
  int n = 0;
  for (auto _ : state) {
    args["parts"][1]["color"] = ++n % 2 ? "green" : "red";  // a new circuit every time
    const std::uint64_t before = curriculum::circuitChecks();
    auto action = tutor::parseToolCall({"updateCircuit", args});
    s.ws->dispatchAction(std::move(*action));
    publisher.publish();
    benchmark::DoNotOptimize(s.ws->systemPrompt());
    checks = curriculum::circuitChecks() - before;
  }
  state.counters["circuit_checks"] = static_cast<double>(checks);
}
BENCHMARK(BM_TurnThatSetsCircuit)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
