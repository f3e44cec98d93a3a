// How fast the simulated Mega runs the four lessons when it is not paced: simulated seconds per
// wall-clock second (1.0 is real time), and the pin changes it reports per simulated second; then
// what a paced run costs.
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

#include "app/lessons_cli.h"
#include "curriculum/boards.h"
#include "curriculum/circuit_life.h"
#include "curriculum/lessons.h"
#include "curriculum/part_watch.h"
#include "host/run_sketch.h"
#include "device/avr_simulator.h"

using namespace wirelet;

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::stod(argv[1]) : 3.0;
  host::ToolchainSetup setup;
  setup.folder = std::filesystem::temp_directory_path() / "wirelet-simulator-bench" / "wirelet_sketch";
  for (const auto& lesson : curriculum::lessonsForBoard(curriculum::boards()[0])) {
    const auto build = host::compile_for_simulation(lesson.code.en, "arduino:avr:mega", setup);
    if (!build) {
      std::fprintf(stderr, "%s: %s\n", lesson.id.c_str(), build.error().c_str());
      return 1;
    }
    auto board = device::AvrSimulator::load(build->elf, "atmega2560");
    if (!board) return 1;
    (*board)->setAnalog(54, 400);
    long changes = 0;
    const auto start = std::chrono::steady_clock::now();
    (*board)->run({.realTime = false, .seconds = seconds},
                  {[&](const device::PinChange&) { ++changes; }, [](double, const std::string&) {}});
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("simulator: %-10s %.2f simulated s per wall s (%.1f s in %.1f s), %.0f pin changes per simulated s\n",
                lesson.id.c_str(), seconds / wall, seconds, wall, static_cast<double>(changes) / seconds);
  }
  // Paced to the wall clock, as the window runs it: the share of one core it takes and the pin
  // changes it reports (what the window gets to draw) per second. Blink, and a servo sweeping
  // while a 16×2 display counts.
  const auto cpu = [] {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
           static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
  };
  // A servo on pin 9 and a 16×2 display on 12, 11, 5, 4, 3, 2, its contrast to ground.
  static const auto kServoAndDisplay = curriculum::Circuit::read(nlohmann::json::parse(R"({"schemaVersion":1,
    "parts":[{"id":"s1","kind":"servo"},{"id":"lcd1","kind":"lcd1602"}],
    "nets":[{"endpoints":[{"pin":"D9"},{"part":"s1","terminal":"signal"}]},
            {"endpoints":[{"pin":"5V"},{"part":"s1","terminal":"vplus"},{"part":"lcd1","terminal":"vdd"}]},
            {"endpoints":[{"pin":"GND"},{"part":"s1","terminal":"gnd"},{"part":"lcd1","terminal":"vss"},
                          {"part":"lcd1","terminal":"v0"},{"part":"lcd1","terminal":"rw"}]},
            {"endpoints":[{"pin":"D12"},{"part":"lcd1","terminal":"rs"}]},
            {"endpoints":[{"pin":"D11"},{"part":"lcd1","terminal":"e"}]},
            {"endpoints":[{"pin":"D5"},{"part":"lcd1","terminal":"d4"}]},
            {"endpoints":[{"pin":"D4"},{"part":"lcd1","terminal":"d5"}]},
            {"endpoints":[{"pin":"D3"},{"part":"lcd1","terminal":"d6"}]},
            {"endpoints":[{"pin":"D2"},{"part":"lcd1","terminal":"d7"}]}]})"));
  const std::pair<const char*, std::string> paced[] = {
      {"blink", curriculum::lessonsForBoard(curriculum::boards()[0]).front().code.en},
      {"servo + display", R"(#include <Servo.h>
#include <LiquidCrystal.h>
Servo arm;
LiquidCrystal lcd(12, 11, 5, 4, 3, 2);
int count = 0;
void setup() { arm.attach(9); lcd.begin(16, 2); lcd.print("Counting:"); }
void loop() {
  for (int a = 0; a <= 180; a += 10) { arm.write(a); delay(50); }
  lcd.setCursor(0, 1);
  lcd.print(++count);
}
)"}};
  for (const auto& [name, code] : paced) {
    const auto build = host::compile_for_simulation(code, "arduino:avr:mega", setup);
    if (!build) {
      std::fprintf(stderr, "%s: %s\n", name, build.error().c_str());
      return 1;
    }
    auto board = device::AvrSimulator::load(build->elf, "atmega2560");
    if (!board) return 1;
    // The parts watched as the window watches them: each change of the servo's angle or the
    // display's screen is an update the page gets (at most; the window sends one per frame).
    curriculum::PartWatch watch(*kServoAndDisplay, curriculum::boards()[0]);
    long changes = 0, looks = 0;
    const double before = cpu();
    const auto start = std::chrono::steady_clock::now();
    (*board)->run({.realTime = true, .seconds = seconds},
                  {[&](const device::PinChange& c) {
                     ++changes;
                     looks += watch.change(c.ms, c.pin, c.level) ? 1 : 0;
                   },
                   [](double, const std::string&) {}});
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("simulator: %s paced: %.1f s simulated in %.1f s, %.0f %% of one core, %.0f pin changes"
                " and %.0f part updates per s\n",
                name, seconds, wall, 100 * (cpu() - before) / wall, static_cast<double>(changes) / wall,
                static_cast<double>(looks) / wall);
  }
  // A distance sensor 100 cm away, measured ten times a second, paced: the share of a core, and
  // how far the echo pulseIn() measures is from the sound's round trip.
  {
    const auto build = host::compile_for_simulation(R"(
void setup() { Serial.begin(115200); pinMode(7, OUTPUT); }
void loop() {
  digitalWrite(7, HIGH); delayMicroseconds(10); digitalWrite(7, LOW);
  Serial.println(pulseIn(8, HIGH));
  delay(100);
}
)", "arduino:avr:mega", setup);
    if (!build) {
      std::fprintf(stderr, "distance: %s\n", build.error().c_str());
      return 1;
    }
    auto board = device::AvrSimulator::load(build->elf, "atmega2560");
    if (!board) return 1;
    const double roundTrip = curriculum::echoMicros(100);
    (*board)->setEcho(7, 8, roundTrip);
    double worst = 0, total = 0;
    int measured = 0;
    const double before = cpu();
    const auto start = std::chrono::steady_clock::now();
    (*board)->run({.realTime = true, .seconds = seconds},
                  {[](const device::PinChange&) {},
                   [&](double, const std::string& line) {
                     const double error = std::abs(std::stod(line) - roundTrip);
                     worst = std::max(worst, error);
                     total += error;
                     ++measured;
                   }});
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("simulator: distance paced: %.1f s simulated in %.1f s, %.0f %% of one core, %d echoes"
                " %.1f µs off on average (%.1f at most) of %.0f µs\n",
                seconds, wall, 100 * (cpu() - before) / wall, measured, measured ? total / measured : 0.0,
                worst, roundTrip);
  }
  // A lesson's goal judged from its reference solution: the time a check takes per simulated
  // second (unpaced, on a board of its own, as the window does after a run).
  for (const auto& lesson : curriculum::lessonsForBoard(curriculum::boardById("mega"))) {
    if (lesson.id != "traffic" && lesson.id != "servo_knob") continue;
    const auto build = host::compile_for_simulation(lesson.solution, "arduino:avr:mega", setup);
    if (!build) return 1;
    const double simulated = lesson.check.value("seconds", 5.0);
    const auto start = std::chrono::steady_clock::now();
    const auto verdict =
        app::checkBuiltSketch(build->elf.string(), "mega", lesson.circuitModel->record(), lesson.check);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("simulator: goal check %s: %.0f s simulated judged in %.2f s (%.0f ms per simulated s), %s\n",
                lesson.id.c_str(), simulated, wall, 1000 * wall / simulated,
                verdict && verdict->met ? "met" : "not met");
  }
  return 0;
}
