#pragma once

// An Arduino board's AVR microcontroller (the Mega's ATmega2560, the Uno's ATmega328P) simulated
// by simavr: runs a compiled sketch (its ELF), reports what its pins and serial port do in
// simulated time, and takes the inputs a circuit gives it (a button on a pin, a voltage on an
// analog pin, text typed into the serial monitor). The sketch runs in simulated memory only: it
// cannot touch the computer.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace wirelet::device {

inline constexpr int kMostPins = 70;  // the Mega's: digital 0–53, then A0–A15 as 54–69
inline constexpr double kClockHz = 16e6;

// A pin that a timer can drive (analogWrite): the timer's control register A, the bit that
// connects the compare unit to the pin, and the compare register (low byte).
struct PwmOutput {
  int pin;
  std::uint16_t control;
  std::uint8_t connectBit;
  std::uint16_t compare;
};

// A microcontroller the simulator knows, with the Arduino core's numbering of its pins.
struct McuModel {
  std::string_view name;   // as simavr and the boards' descriptors call it: "atmega2560"
  std::string_view title;  // for people: "ATmega2560"
  int pins = 0;            // Arduino pins 0 … pins − 1, the analog inputs last
  int firstAnalog = 0;     // A0
  std::string_view port;   // each pin's port letter
  std::span<const std::uint8_t> bit;  // … and its bit in that port
  std::span<const PwmOutput> pwm;
  int externalInterrupts = 0;
  bool isAnalog(int pin) const { return pin >= firstAnalog && pin < pins; }
};

// The model simavr is given for `name`, or none for a microcontroller the simulator lacks.
const McuModel* findMcu(std::string_view name);

// One change of a pin: its level, or its PWM duty (0–255) while the pin's timer drives it; neither
// when it has become an input and drives nothing.
struct PinChange {
  double ms = 0;  // simulated time
  int pin = 0;    // the board's Arduino pin number
  std::optional<int> level;
  std::optional<int> duty;
};

// How a run ended.
enum class Ending {
  stopped,     // stop() was called
  timeUp,      // the simulated time limit was reached
  finished,    // the sketch stopped itself (sleeping with interrupts off)
  crashed,     // the simulated CPU could not go on (a jump to nowhere, a bad instruction)
};

struct RunOptions {
  bool realTime = true;            // paced to the wall clock, sleeping when ahead
  std::optional<double> seconds;   // stop after this much simulated time
  // Whether the run ends here for good: a line still being sent is then reported as it stands;
  // otherwise it waits for its last bytes in the next run.
  bool last = true;
};

struct RunCallbacks {
  std::function<void(const PinChange&)> pin;
  std::function<void(double ms, const std::string& line)> serial;  // one printed line, no ending
};

class AvrSimulator {
 public:
  // The sketch's ELF, loaded into a fresh `mcu` (a name `findMcu` knows); an error when the file
  // is not a usable ELF or the microcontroller is unknown.
  static std::expected<std::unique_ptr<AvrSimulator>, std::string> load(
      const std::filesystem::path& elf, std::string_view mcu);
  const McuModel& model() const;
  ~AvrSimulator();
  AvrSimulator(const AvrSimulator&) = delete;
  AvrSimulator& operator=(const AvrSimulator&) = delete;

  // Runs the sketch on the calling thread until stop(), the time limit, or the sketch's end.
  // Callbacks come from this thread.
  Ending run(const RunOptions& options, const RunCallbacks& callbacks);

  // From any thread: ends run() at once.
  void stop();
  // From any thread, taking effect at the next simulated tenth of a millisecond:
  // the reading (0–1023) an analog pin (A0 and on: 54–69 on the Mega) gets;
  void setAnalog(int pin, int reading);
  // a digital pin pulled to a level by the circuit (a pressed button), or left to the sketch's
  // own pull-up (none);
  void setInput(int pin, std::optional<bool> level);
  // a digital pin wired to a part (a button) with nothing to hold its level while the part lets
  // go: left to itself, without its pull-up it floats and reads at random, as a real one does;
  void setFloating(int pin, bool floating);
  // a distance sensor with its trigger on `trig` answering on `echo`, high for `roundTripUs`
  // (none: nothing in range, the sensor's 38 ms);
  void setEcho(int trig, int echo, std::optional<double> roundTripUs);
  // bytes the serial monitor sends to the board's first serial port.
  void sendSerial(const std::string& bytes);

  // The simulated time, from any thread (as of the last tenth of a millisecond).
  double simulatedMs() const;
  // The speed (bits a second, as the chip's divider makes it) the sketch set its first serial
  // port to, from any thread; none before Serial.begin().
  std::optional<unsigned> serialBaud() const;

 private:
  struct Impl;
  explicit AvrSimulator(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// A sketch running on a virtual board on a thread of its own, paced to the wall clock, until the
// sketch ends or this is destroyed; destroying it stops the run at once and waits for the thread,
// so no event comes after that.
class BoardThread {
 public:
  struct Events {
    std::function<void(const PinChange&)> pin;                       // on the board's thread
    std::function<void(double ms, const std::string& line)> serial;  // on the board's thread
    std::function<void(Ending)> ended;  // when the sketch ended by itself: crashed or finished
  };
  static std::expected<std::unique_ptr<BoardThread>, std::string> start(
      const std::filesystem::path& elf, std::string_view mcu, Events events);
  // Boards started from now on run at this niceness (0: as the rest of the process). A server
  // running many boards lowers them, so the builds of children still waiting for theirs are not
  // starved by the boards already running (which then fall behind the clock a little instead).
  static void setNiceness(int niceness);
  ~BoardThread();
  BoardThread(const BoardThread&) = delete;
  BoardThread& operator=(const BoardThread&) = delete;

  // The board's inputs, from any thread.
  AvrSimulator& board() { return *board_; }

 private:
  BoardThread(std::unique_ptr<AvrSimulator> board, Events events);
  std::unique_ptr<AvrSimulator> board_;
  Events events_;
  std::thread thread_;
};

// Why a run ended, as a short English text for logs and the command line.
std::string endingText(Ending ending);

}  // namespace wirelet::device
