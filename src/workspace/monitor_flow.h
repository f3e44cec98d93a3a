#pragma once

#include <chrono>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/liveness.h"
#include "ports/devices.h"
#include "ports/registry.h"
#include "workspace/batch_timer.h"
#include "workspace/workspace.h"

namespace wirelet::workspace {

using ports::SerialEvents;
using ports::SerialLink;
using ports::SerialOpener;

// The serial monitor of the code panel: reads the chosen port off the window's thread and hands
// the lines to the workspace in batches (at most one every kBatch), keeps the newest
// MonitorState::kMaxLines, tells when the board goes and comes back, and follows the chosen port.
class SerialMonitorFlow final : public MonitorFlow {
 public:
  // Ten updates a second read as live; each one costs the window a redraw whatever it brings, so a
  // board printing flat out at 115,200 baud takes about a fifth of a core, not half.
  static constexpr std::chrono::milliseconds kBatch{100};
  static constexpr std::chrono::milliseconds kRetry{1000};

  SerialMonitorFlow(Workspace& ws, const ports::PortRegistry& ports, SerialOpener open);
  ~SerialMonitorFlow() override;
  SerialMonitorFlow(const SerialMonitorFlow&) = delete;
  SerialMonitorFlow& operator=(const SerialMonitorFlow&) = delete;

  void setOpen(bool open) override;
  void setBaud(unsigned baud) override;
  void setEnding(LineEnding ending) override;
  void sendLine(std::string text) override;
  void clear() override;
  void portChanged() override;
  void release() override;
  void resume() override;

 private:
  // Lines read but not yet in the workspace; filled on the link's thread.
  struct Inbox {
    std::mutex mutex;
    std::deque<MonitorLine> lines;
    bool posted = false;
  };

  // Opens the chosen port. A loud attempt tells a failure (with the permission help when that is
  // the cause); a quiet one keeps trying every kRetry.
  void connect(bool loud);
  // Lets go of the port after taking in what it had sent.
  void disconnect(MonitorStatus status);
  void flush();
  void lost(std::uint64_t connection);
  void scheduleRetry();
  void note(MonitorNote kind, std::string detail = {});

  Workspace& ws_;
  const ports::PortRegistry& ports_;
  SerialOpener open_;
  std::shared_ptr<Inbox> inbox_ = std::make_shared<Inbox>();
  std::unique_ptr<SerialLink> link_;
  std::uint64_t connection_ = 0;  // grows with every port opened
  bool goneTold_ = false;         // "board disconnected" shown; its return is told too
  BatchTimer batch_{ws_.loop(), kBatch, [this] { flush(); }};
  base::TimerId retryTimer_ = 0;
  double plottedAt_ = 0;  // when the last batch of lines went to the plotter
  base::Liveness<SerialMonitorFlow> alive_{this};
};

}  // namespace wirelet::workspace
