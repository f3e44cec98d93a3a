/*
 * Tells the child in the chat when the store fails, when it works again, and when its file was
 * made anew. A fault found by check starts a one-shot retry timer that is set again until flush
 * succeeds, while watch keeps a separate timer going. Both timers call back into this object, so
 * the destructor cancels whichever is pending.
 */
#include "workspace/store_health.h"

#include <chrono>
#include <utility>

#include "workspace/ui_texts.h"

namespace wirelet::workspace {

namespace {
// How often a store that fell behind is written again, and how often its file is looked at.
constexpr std::chrono::milliseconds kStoreRetry{5000};
constexpr std::chrono::milliseconds kStoreWatch{5000};
}  // namespace

StoreHealth::~StoreHealth() {
  for (base::TimerId timer : {retryTimer_, watchTimer_})
    if (timer != 0) loop_.cancel(timer);
}

void StoreHealth::check() {
  const std::string fault = ports_.getStorage().fault();
  if (fault.empty() || faultTold_) return;
  faultTold_ = true;
  chat_.append(Role::system, fillText(uiTexts(lang_()).storageFailed, {{"error", fault}}));
  scheduleRetry();
}

void StoreHealth::scheduleRetry() {
  if (retryTimer_ != 0) return;
  retryTimer_ = loop_.after(kStoreRetry, [this] {
    // Zero marks the timer as spent; without it the guard above would block the next retry.
    retryTimer_ = 0;
    retry();
  });
}

void StoreHealth::retry() {
  if (!ports_.getStorage().flush()) return scheduleRetry();
  if (std::exchange(faultTold_, false))
    chat_.append(Role::system, std::string(uiTexts(lang_()).storageBack));
}

void StoreHealth::watch() {
  watchTimer_ = loop_.after(kStoreWatch, [this] {
    watchTimer_ = 0;
    if (ports_.getStorage().watch())
      chat_.append(Role::system, std::string(uiTexts(lang_()).storeRecreated));
    watch();
  });
}

}  // namespace wirelet::workspace
