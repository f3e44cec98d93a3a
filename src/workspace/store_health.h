#pragma once

#include <functional>

#include "base/event_loop.h"
#include "base/lang.h"
#include "ports/registry.h"
#include "workspace/chat_log.h"

namespace wirelet::workspace {

// Keeps an eye on the store for the child: a store that fell behind is told once and written
// again every few seconds until it works (then that is told too); a store file made again
// (deleted while the app ran) is told.
class StoreHealth {
 public:
  StoreHealth(const ports::PortRegistry& ports, base::EventLoop& loop, ChatLog& chat,
              std::function<base::Lang()> lang)
      : ports_(ports), loop_(loop), chat_(chat), lang_(std::move(lang)) {}
  ~StoreHealth();
  StoreHealth(const StoreHealth&) = delete;
  StoreHealth& operator=(const StoreHealth&) = delete;

  // After every change: tells a new fault once and starts the retries.
  void check();
  // Starts looking at the store's file every few seconds.
  void watch();

 private:
  void scheduleRetry();
  void retry();

  const ports::PortRegistry& ports_;
  base::EventLoop& loop_;
  ChatLog& chat_;
  std::function<base::Lang()> lang_;
  base::TimerId retryTimer_ = 0;
  base::TimerId watchTimer_ = 0;
  bool faultTold_ = false;
};

}  // namespace wirelet::workspace
