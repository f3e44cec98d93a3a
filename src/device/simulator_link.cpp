/*
 * Adapts BoardThread to the ports::SimulatorRun interface. The starter turns the port's events
 * into the thread's events, starts the board and returns a run that owns it. Inputs and queries on
 * the run are forwarded to the simulator behind board(), while pin and serial events come back on
 * the board's thread. Destroying the run stops the sketch and waits for that thread.
 */
#include "device/simulator_link.h"

#include <utility>

#include "device/avr_simulator.h"

namespace wirelet::device {

namespace {

class AvrSimulatorRun final : public ports::SimulatorRun {
 public:
  explicit AvrSimulatorRun(std::unique_ptr<BoardThread> run) : run_(std::move(run)) {}
  void setInput(int pin, std::optional<bool> level) override { run_->board().setInput(pin, level); }
  void setFloating(int pin, bool floating) override { run_->board().setFloating(pin, floating); }
  void setAnalog(int pin, int reading) override { run_->board().setAnalog(pin, reading); }
  void setEcho(int trig, int echo, std::optional<double> roundTripUs) override {
    run_->board().setEcho(trig, echo, roundTripUs);
  }
  void sendSerial(std::string bytes) override { run_->board().sendSerial(bytes); }
  double simulatedMs() const override { return run_->board().simulatedMs(); }
  std::optional<unsigned> serialBaud() const override { return run_->board().serialBaud(); }

 private:
  std::unique_ptr<BoardThread> run_;
};

}  // namespace

ports::SimulatorStarter simulatorStarter() {
  return [](const std::string& elf, const std::string& mcu, ports::SimulationEvents events)
             -> std::expected<std::unique_ptr<ports::SimulatorRun>, std::string> {
    BoardThread::Events threadEvents;
    // `pin` is called without a test, so the caller must supply it: an empty std::function throws
    // when called. The same holds for `ended` below.
    threadEvents.pin = [pin = std::move(events.pin)](const PinChange& change) {
      pin({change.ms, change.pin, change.level, change.duty});
    };
    threadEvents.serial = std::move(events.serial);
    // Only a crash is told apart; as `ended` is for sketches that ended by themselves, the
    // remaining case is finished.
    threadEvents.ended = [ended = std::move(events.ended)](Ending ending) {
      ended(ending == Ending::crashed ? ports::SimEnd::crashed
                                              : ports::SimEnd::finished);
    };
    auto run = BoardThread::start(elf, mcu, std::move(threadEvents));
    if (!run) return std::unexpected(run.error());
    return std::make_unique<AvrSimulatorRun>(std::move(*run));
  };
}

}  // namespace wirelet::device
