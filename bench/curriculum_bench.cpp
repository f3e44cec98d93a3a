// Validation and drawing throughput for the night-light circuit, a six-part circuit and one on
// sixteen board pins.
#include <benchmark/benchmark.h>

#include "curriculum/breadboard_plan.h"
#include "curriculum/drawings.h"
#include "curriculum/lessons.h"

using namespace wirelet::curriculum;

namespace {

// Times the curriculum library's checking, drawing and lesson reading on fixed circuits. The
// builders keep their records in function-local statics or make them before the timing loop, so
// building a circuit stays out of the measured time. The benchmark argument picks either the
// circuit, the number of parts, the step to time or the number of lesson files. Results go through
// DoNotOptimize, so the compiler can't drop the calls as unused work.
const Json& nightlight() {
  // Takes the fourth lesson of the first board, which must therefore exist and carry a
  // circuitModel. The static holds its own Json, so the reference handed out stays good for the
  // whole run.
  static const Json circuit = lessonsForBoard(boards()[0])[3].circuitModel->record();
  return circuit;
}

// Twelve nets of two endpoints each. GND appears in four of them and VCC in two, so a pin may be
// named by more than one net, and the collector net has no role. Pins go by function here (DIN,
// PWM), not by number as in sixteenPins.
const Json& sixParts() {
  static const Json circuit = Json::parse(R"({"schemaVersion":1,
    "parts":[{"id":"btn1","kind":"pushbutton"},{"id":"r1","kind":"resistor","value":"220Ω"},
             {"id":"led1","kind":"led","color":"green"},{"id":"pot1","kind":"potentiometer","value":"10kΩ"},
             {"id":"bz1","kind":"buzzer"},{"id":"q1","kind":"npn"}],
    "nets":[{"role":"signal","endpoints":[{"pin":"DIN"},{"part":"btn1","terminal":"a"}]},
            {"role":"gnd","endpoints":[{"part":"btn1","terminal":"b"},{"pin":"GND"}]},
            {"role":"signal","endpoints":[{"pin":"DOUT"},{"part":"r1","terminal":"a"}]},
            {"role":"anode","endpoints":[{"part":"r1","terminal":"b"},{"part":"led1","terminal":"anode"}]},
            {"role":"gnd","endpoints":[{"part":"led1","terminal":"cathode"},{"pin":"GND"}]},
            {"role":"vcc","endpoints":[{"pin":"VCC"},{"part":"pot1","terminal":"t1"}]},
            {"role":"sense","endpoints":[{"part":"pot1","terminal":"wiper"},{"pin":"ADC"}]},
            {"role":"gnd","endpoints":[{"part":"pot1","terminal":"t2"},{"pin":"GND"}]},
            {"role":"pwm","endpoints":[{"pin":"PWM"},{"part":"q1","terminal":"base"}]},
            {"endpoints":[{"part":"q1","terminal":"collector"},{"part":"bz1","terminal":"neg"}]},
            {"role":"vcc","endpoints":[{"part":"bz1","terminal":"pos"},{"pin":"VCC"}]},
            {"role":"gnd","endpoints":[{"part":"q1","terminal":"emitter"},{"pin":"GND"}]}]})");
  return circuit;
}

// Argument 0 gives the night light and any other value six parts; label() makes the same choice,
// so the two must change together.
const Json& circuitFor(const benchmark::State& state) {
  return state.range(0) == 0 ? nightlight() : sixParts();
}

// Call it after the timing loop, when iterations() is final. kIsRate divides the count by the
// measured time: 5,000 passes in half a second show as 10,000 per second.
void label(benchmark::State& state) {
  state.SetLabel(state.range(0) == 0 ? "night light" : "six parts");
  state.counters["per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

static void BM_Validate(benchmark::State& state) {
  // Fetched before the loop because the first call parses or builds the record, which would
  // otherwise be timed.
  const Json& circuit = circuitFor(state);
  for (auto _ : state) benchmark::DoNotOptimize(validateCircuit(circuit));
  label(state);
}
BENCHMARK(BM_Validate)->Arg(0)->Arg(1);

// N resistors and LEDs in pairs, each pair a net of its own (N/2 nets), as a tutor might send:
// 24 is the most a circuit may hold; 1,000 and 40,000 are refused, and the refusal should cost
// nothing more than counting.
static Json pairs(std::size_t count) {
  Json circuit = Json::parse(R"({"schemaVersion":1,"parts":[],"nets":[]})");
  // Even numbers become resistors and odd ones LEDs, so pairs(24) gives p0 to p23, twelve of each.
  for (std::size_t i = 0; i < count; ++i)
    circuit["parts"].push_back(
        {{"id", "p" + std::to_string(i)}, {"kind", i % 2 ? "led" : "resistor"}});
  // Each step joins a resistor's b to the next LED's anode. Testing i + 1 < count leaves the last
  // part of an odd count unwired (5 parts give 2 nets), and with a count of 0 nothing wraps round,
  // as count - 1 would.
  for (std::size_t i = 0; i + 1 < count; i += 2)
    circuit["nets"].push_back(
        {{"endpoints",
          Json::array({{{"part", "p" + std::to_string(i)}, {"terminal", "b"}},
                       {{"part", "p" + std::to_string(i + 1)}, {"terminal", "anode"}}})}});
  return circuit;
}

static void BM_ValidateParts(benchmark::State& state) {
  // Made once, outside the loop, since building 40,000 parts would swamp the time of a refusal.
  const Json circuit = pairs(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(validateCircuit(circuit));
  state.SetLabel(std::to_string(state.range(0)) + " parts");
}
BENCHMARK(BM_ValidateParts)->Arg(24)->Arg(1000)->Arg(40000)->Unit(benchmark::kMicrosecond);

static void BM_Schematic(benchmark::State& state) {
  const Json& circuit = circuitFor(state);
  // Passes the Json record, while BM_SixteenPins passes a Circuit already read, so the two
  // schematic figures don't start from the same input.
  for (auto _ : state) benchmark::DoNotOptimize(renderSchematic(circuit, boards()[0]));
  label(state);
}
BENCHMARK(BM_Schematic)->Arg(0)->Arg(1);

static void BM_Breadboard(benchmark::State& state) {
  const Json& circuit = circuitFor(state);
  for (auto _ : state) benchmark::DoNotOptimize(renderBreadboard(circuit, boards()[0]));
  label(state);
}
BENCHMARK(BM_Breadboard)->Arg(0)->Arg(1);

// Runs on the same circuits and board as BM_Breadboard, so the cost of planning can be set beside
// that of the whole drawing.
static void BM_BreadboardPlan(benchmark::State& state) {
  const Json& circuit = circuitFor(state);
  for (auto _ : state) benchmark::DoNotOptimize(planBreadboard(circuit, boards()[0]));
  label(state);
}
BENCHMARK(BM_BreadboardPlan)->Arg(0)->Arg(1);

namespace {
// Sixteen board pins and twenty-four parts: eight LEDs with their resistors on D22–D29, eight
// buttons on D30–D37.
const Json& sixteenPins() {
  // The lambda runs once, on the first call, and its result becomes the static.
  static const Json circuit = [] {
    Json parts = Json::array(), nets = Json::array();
    // Makes the endpoint for a part's terminal. Pin endpoints are written in place, and their
    // double braces matter: {{"pin", "GND"}} is an object, while {"pin", "GND"} would be an array
    // of two strings.
    const auto end = [](const std::string& part, const char* terminal) {
      return Json{{"part", part}, {"terminal", terminal}};
    };
    // Each turn adds three parts and five nets, 24 and 40 in all. For i = 3 the LED's resistor
    // hangs on D25 and the button on D33. The parts already fill the limit of 24, so one more
    // would make the record unreadable for BM_SixteenPins.
    for (int i = 0; i < 8; ++i) {
      const std::string n = std::to_string(i);
      parts.push_back({{"id", "led" + n}, {"kind", "led"}});
      parts.push_back({{"id", "r" + n}, {"kind", "resistor"}, {"value", "220Ω"}});
      parts.push_back({{"id", "btn" + n}, {"kind", "pushbutton"}});
      nets.push_back({{"endpoints", {{{"pin", "D" + std::to_string(22 + i)}}, end("r" + n, "a")}}});
      nets.push_back({{"endpoints", {end("r" + n, "b"), end("led" + n, "anode")}}});
      nets.push_back({{"endpoints", {end("led" + n, "cathode"), {{"pin", "GND"}}}}});
      nets.push_back({{"endpoints", {{{"pin", "D" + std::to_string(30 + i)}}, end("btn" + n, "a")}}});
      nets.push_back({{"endpoints", {end("btn" + n, "b"), {{"pin", "GND"}}}}});
    }
    return Json{{"schemaVersion", 1}, {"parts", parts}, {"nets", nets}};
  }();
  return circuit;
}
}  // namespace

// Arg 0: read and check against the Mega's pins; 1: the schematic; 2: the breadboard (a
// full-size one: the half-size is tried first and too small).
static void BM_SixteenPins(benchmark::State& state) {
  const Json& record = sixteenPins();
  // Read once ahead of the loop, so arguments 1 and 2 time the drawing alone. The result is
  // dereferenced at once, so the record has to stay one that Circuit::read accepts.
  const Circuit circuit = *Circuit::read(record);
  for (auto _ : state) {
    if (state.range(0) == 0) {
      // Read afresh in each pass, because here reading is part of what is measured.
      const auto read = Circuit::read(record);
      benchmark::DoNotOptimize(checkPins(*read, boards()[0]));
    } else if (state.range(0) == 1) {
      benchmark::DoNotOptimize(renderSchematic(circuit, boards()[0]));
    } else {
      benchmark::DoNotOptimize(renderBreadboard(circuit, boards()[0]));
    }
  }
  state.SetLabel(state.range(0) == 0 ? "validate + pins" : state.range(0) == 1 ? "schematic" : "breadboard");
}
BENCHMARK(BM_SixteenPins)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

static void BM_LessonsForBoard(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(lessonsForBoard(boards()[0]));
}
BENCHMARK(BM_LessonsForBoard);

// This expands to main(). The benchmark below it still runs, because BENCHMARK registers through a
// static object that is set up before main starts.
BENCHMARK_MAIN();

// What start-up pays for the lessons: every built-in lesson file read and made for both boards
// (the first `files` of them), as lessonsForBoard does once per board.
static void BM_ReadLessons(benchmark::State& state) {
  const auto sources = wirelet::curriculum::builtInLessonSources();
  // Caps the argument at the number of sources there are: with 10 built in, Arg(16) would read 10.
  const auto files = std::min<std::size_t>(static_cast<std::size_t>(state.range(0)), sources.size());
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < files; ++i) bytes += sources[i].text.size();
  for (auto _ : state) {
    for (std::size_t i = 0; i < files; ++i) {
      // Each file is parsed once per pass and then made for each board it suits; a file that can't
      // be read is passed over.
      auto file = wirelet::curriculum::readLessonFile(sources[i].text);
      for (const auto& board : wirelet::curriculum::boards())
        if (file && wirelet::curriculum::suits(*file, board))
          benchmark::DoNotOptimize(wirelet::curriculum::lessonFor(*file, board));
    }
  }
  // The size of the text read in one pass, not multiplied by the number of passes.
  state.counters["lesson_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ReadLessons)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
