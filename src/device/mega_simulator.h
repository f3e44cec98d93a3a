#pragma once

// An Arduino Mega 2560 simulated by simavr: runs a compiled sketch (its ELF), reports what its
// pins and serial port do in simulated time, and takes the inputs a circuit gives it (a button
// on a pin, a voltage on an analog pin, text typed into the serial monitor). The sketch runs in
// simulated memory only: it cannot touch the computer.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace wirelet::device {

inline constexpr int kMegaPins = 70;         // digital 0–53, then A0–A15 as 54–69
inline constexpr int kFirstAnalogPin = 54;   // A0
inline constexpr double kMegaClockHz = 16e6;

// One change of a pin: its level, or its PWM duty (0–255) while the pin's timer drives it; neither
// when it has become an input and drives nothing.
struct PinChange {
  double ms = 0;  // simulated time
  int pin = 0;    // the Mega's Arduino pin number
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

class MegaSimulator {
 public:
  // The sketch's ELF, loaded into a fresh Mega; an error when the file is not a usable ELF.
  static std::expected<std::unique_ptr<MegaSimulator>, std::string> load(
      const std::filesystem::path& elf);
  ~MegaSimulator();
  MegaSimulator(const MegaSimulator&) = delete;
  MegaSimulator& operator=(const MegaSimulator&) = delete;

  // Runs the sketch on the calling thread until stop(), the time limit, or the sketch's end.
  // Callbacks come from this thread.
  Ending run(const RunOptions& options, const RunCallbacks& callbacks);

  // From any thread: ends run() at once.
  void stop();
  // From any thread, taking effect at the next simulated tenth of a millisecond:
  // the reading (0–1023) an analog pin (54–69) gets;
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
  explicit MegaSimulator(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// A sketch running on a virtual Mega on a thread of its own, paced to the wall clock, until the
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
      const std::filesystem::path& elf, Events events);
  ~BoardThread();
  BoardThread(const BoardThread&) = delete;
  BoardThread& operator=(const BoardThread&) = delete;

  // The board's inputs, from any thread.
  MegaSimulator& board() { return *board_; }

 private:
  BoardThread(std::unique_ptr<MegaSimulator> board, Events events);
  std::unique_ptr<MegaSimulator> board_;
  Events events_;
  std::thread thread_;
};

// Why a run ended, as a short English text for logs and the command line.
std::string endingText(Ending ending);

}  // namespace wirelet::device
