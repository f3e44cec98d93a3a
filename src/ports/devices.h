#pragma once

// The board at the end of the cable, as the workspace sees it: an open serial port, and a sketch
// running on a simulator. The device layer implements both.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace wirelet::ports {

// An open serial port. Destroying it lets go of the port; no callback runs after that.
class SerialLink {
 public:
  virtual ~SerialLink() = default;
  // Writes without waiting; `done` hears "" or why not, on the link's own thread.
  virtual void send(std::string bytes, std::function<void(std::string error)> done) = 0;
};

// What an open port reports, on the link's own thread.
struct SerialEvents {
  std::function<void(std::string line)> line;
  std::function<void(std::string why)> closed;  // once, when the board goes away
};

// Opens `port` at `baud`; the system's words when it cannot.
using SerialOpener = std::function<std::expected<std::unique_ptr<SerialLink>, std::string>(
    const std::string& port, unsigned baud, SerialEvents events)>;

// One change of a simulated pin: its level, or its PWM duty (0–255); neither when it has become
// an input again.
struct SimPinChange {
  double ms = 0;  // simulated time
  int pin = 0;    // Arduino pin number
  std::optional<int> level;
  std::optional<int> duty;
};

enum class SimEnd { crashed, finished };

// What a simulator run reports, on its own thread.
struct SimulationEvents {
  std::function<void(const SimPinChange&)> pin;
  std::function<void(double ms, const std::string& line)> serial;
  std::function<void(SimEnd)> ended;  // once, when the sketch ends by itself
};

// A sketch running on a simulator. Destroying it stops the run; no event comes after.
class SimulatorRun {
 public:
  virtual ~SimulatorRun() = default;
  // From the window's thread, taking effect within a simulated tenth of a millisecond:
  virtual void setInput(int pin, std::optional<bool> level) = 0;  // none: the sketch's pull-up
  // A pin wired to a part with nothing holding its level: without the sketch's pull-up it floats.
  virtual void setFloating(int /*pin*/, bool /*floating*/) {}
  virtual void setAnalog(int pin, int reading) = 0;
  // A distance sensor's echo answering triggers on `trig`; none: nothing in range.
  virtual void setEcho(int trig, int echo, std::optional<double> roundTripUs) = 0;
  virtual void sendSerial(std::string bytes) = 0;
  virtual double simulatedMs() const = 0;
  // The speed the sketch set its serial port to (its divider's, so 115200 reads 117647); none
  // before it set one.
  virtual std::optional<unsigned> serialBaud() const { return std::nullopt; }
};

// Loads the program in `elf` into a simulated `mcu` (a board's microcontroller, "atmega2560")
// and starts it; why not, in the host's words.
using SimulatorStarter = std::function<std::expected<std::unique_ptr<SimulatorRun>, std::string>(
    const std::string& elf, const std::string& mcu, SimulationEvents events)>;

}  // namespace wirelet::ports
