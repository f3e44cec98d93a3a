/*
 * Connects a terminal to a board's serial port. The monitor's callbacks print incoming lines and
 * record the disconnect, a detached thread sends typed lines, and the calling thread sleeps until
 * the port closes. The callbacks and the waiting thread share one mutex-guarded state.
 */
#include "app/monitor_cli.h"

#include <algorithm>
#include <condition_variable>
#include <istream>
#include <memory>
#include <mutex>
#include <ostream>
#include <thread>

#include "device/serial_monitor.h"
#include "host/list_ports.h"

namespace wirelet::app {

std::expected<MonitorArgs, std::string> readMonitorArgs(std::span<const std::string> args) {
  if ((args.size() != 1 && args.size() != 3) || args[0].empty() || args[0].starts_with("-"))
    return std::unexpected("monitor needs a PORT, and may take --baud N");
  MonitorArgs read{args[0]};
  if (args.size() == 3) {
    std::string speeds;
    for (unsigned rate : device::kBaudRates)
      speeds += (speeds.empty() ? "" : ", ") + std::to_string(rate);
    // Speeds are compared as text, so "9600" matches but "09600" and "9600x" do not, and no number
    // parsing can fail.
    const auto rate = std::find_if(device::kBaudRates.begin(), device::kBaudRates.end(),
                                   [&](unsigned r) { return std::to_string(r) == args[2]; });
    if (args[1] != "--baud" || rate == device::kBaudRates.end())
      return std::unexpected("monitor takes --baud with one of " + speeds);
    read.baud = *rate;
  }
  return read;
}

int runMonitor(const std::string& port, unsigned baud, std::istream& in, std::ostream& out,
               std::ostream& err) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable ended;
    bool closed = false;
    std::string why;
  };
  // Shared ownership, because the callbacks keep using this state and the detached thread can keep
  // the monitor alive after this function returns.
  auto shared = std::make_shared<Shared>();
  auto opened = device::SerialMonitor::open(
      port, baud,
      {.line =
           [shared, &out](std::string line) {
             std::lock_guard lock(shared->mutex);
             out << line << '\n' << std::flush;
           },
       .closed =
           [shared](std::string why) {
             std::lock_guard lock(shared->mutex);
             shared->closed = true;
             shared->why = std::move(why);
             shared->ended.notify_all();
           }});
  if (!opened) {
    err << "wirelet: cannot open " << port << ": " << opened.error();
    // The advice on permissions is added only when host::portAccessProblem finds such a problem.
    if (const auto problem = host::portAccessProblem(port))
      err << " — a grown-up can allow it once: sudo usermod -aG " << problem->group << ' '
          << problem->user << ", then log out and back in";
    err << '\n';
    return 1;
  }
  std::shared_ptr<device::SerialMonitor> monitor = std::move(*opened);
  // Typed lines go to the board. Reading standard input blocks, so this thread is left behind
  // when the board goes away; it holds the monitor until the process ends.
  std::thread([monitor, &in] {
    // getline strips the line end, so it is put back. When input ends this thread stops, but the
    // board's lines go on printing.
    for (std::string line; std::getline(in, line);) (void)monitor->send(line + "\n");
  }).detach();
  std::unique_lock lock(shared->mutex);
  // The predicate covers a board that closed before the wait began, whose notification would
  // otherwise be missed, as well as spurious wake-ups.
  shared->ended.wait(lock, [&] { return shared->closed; });
  err << "wirelet: board disconnected (" << shared->why << ")\n";
  return 1;
}

}  // namespace wirelet::app
