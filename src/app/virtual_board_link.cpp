/*
 * Lets the workspace run a built sketch on a simulated board without knowing the device layer. The
 * starter translates the workspace's callbacks into the board thread's, starts the run, and wraps
 * it in an object that passes inputs on to the board.
 */
#include "app/virtual_board_link.h"

#include <utility>

#include "device/virtual_mega.h"

namespace wirelet::app {

namespace {

class SimulatedMega final : public workspace::SimulatedBoard {
 public:
  explicit SimulatedMega(std::unique_ptr<device::BoardThread> run) : run_(std::move(run)) {}
  void setInput(int pin, std::optional<bool> level) override { run_->board().setInput(pin, level); }
  void setAnalog(int pin, int reading) override { run_->board().setAnalog(pin, reading); }
  void sendSerial(std::string bytes) override { run_->board().sendSerial(bytes); }
  double simulatedMs() const override { return run_->board().simulatedMs(); }

 private:
  // Sole owner of the run: destroying this object destroys the board thread with it.
  std::unique_ptr<device::BoardThread> run_;
};

}  // namespace

workspace::SimulatorStarter simulatorStarter() {
  return [](const std::string& elf, workspace::SimulationEvents events)
             -> std::expected<std::unique_ptr<workspace::SimulatedBoard>, std::string> {
    device::BoardThread::Events threadEvents;
    threadEvents.pin = [pin = std::move(events.pin)](const device::PinChange& change) {
      // Filled by position, so the order must match the fields of the workspace's own pin event.
      pin({change.ms, change.pin, change.level, change.duty});
    };
    threadEvents.serial = std::move(events.serial);
    // Only a crash is told apart; every other ending reaches the workspace as finished.
    threadEvents.ended = [ended = std::move(events.ended)](device::Ending ending) {
      ended(ending == device::Ending::crashed ? workspace::SimEnd::crashed
                                              : workspace::SimEnd::finished);
    };
    auto run = device::BoardThread::start(elf, std::move(threadEvents));
    if (!run) return std::unexpected(run.error());
    return std::make_unique<SimulatedMega>(std::move(*run));
  };
}

}  // namespace wirelet::app
