#include "relay/relay_call.h"

#include <utility>

namespace wirelet::relay {

namespace {

// An error body is read only for its message.
constexpr std::size_t kErrorBodyLimit = 64 * 1024;

class Call final : public RelayCall, public std::enable_shared_from_this<Call> {
 public:
  Call(base::EventLoop& loop, const ProviderTarget& target, RelayHandlers handlers)
      : loop_(loop), target_(target), handlers_(std::move(handlers)) {}

  void start(ports::HttpClient& http, const ProviderPrompt& prompt,
             std::chrono::milliseconds limit) {
    std::weak_ptr<Call> weak = weak_from_this();
    stream_ = makeProviderStream(target_.info->dialect, [weak](RelayEvent event) {
      if (auto self = weak.lock(); self && !self->ended_ && self->handlers_.onEvent)
        self->handlers_.onEvent(std::move(event));
    });
    timer_ = loop_.after(limit, [weak] {
      if (auto self = weak.lock())
        self->fail({0, "the AI took too long to answer", ports::ChatFailure::busy, false, true});
    });
    // The exchange's handlers keep the call alive until it ends; ending lets go of the exchange.
    auto self = shared_from_this();
    exchange_ = http.send(
        providerRequest(prompt, target_),
        {.onStatus = [self](int status) { self->onStatus(status); },
         .onBody = [self](std::string_view piece) { self->onBody(piece); },
         .onEnd = [self](std::expected<void, std::string> outcome) {
           self->onEnd(std::move(outcome));
         }});
    if (ended_) exchange_.reset();
  }

  void cancel() override {
    if (std::exchange(ended_, true)) return;
    release();
  }

  void pause(bool paused) override {
    if (!ended_ && exchange_) exchange_->pause(paused);
  }

 private:
  bool accepted() const { return status_ >= 200 && status_ <= 299; }

  void onStatus(int status) {
    if (ended_) return;
    status_ = status;
    if (accepted()) {
      started_ = true;
      if (handlers_.onStart) handlers_.onStart();
    }
  }

  void onBody(std::string_view piece) {
    if (ended_) return;
    if (!accepted()) {
      errorBody_.append(
          piece.substr(0, kErrorBodyLimit - std::min(kErrorBodyLimit, errorBody_.size())));
      return;
    }
    if (auto failure = stream_->feed(piece)) fail({0, failure->message, failure->kind, true});
  }

  void onEnd(std::expected<void, std::string> outcome) {
    if (ended_) return;
    if (!outcome)
      return fail({0, unreachableText(target_, outcome.error()),
                   started_ || target_.info->id == "local" ? ports::ChatFailure::busy
                                                           : ports::ChatFailure::network,
                   started_});
    if (!accepted()) {
      const ProviderError error = providerErrorText(target_.info->dialect, status_, errorBody_);
      return fail({status_, error.message, error.kind, false});
    }
    if (auto failure = stream_->finish()) return fail({0, failure->message, failure->kind, true});
    finish(std::nullopt);
  }

  void fail(RelayFailure failure) {
    failure.started = started_;
    finish(std::move(failure));
  }

  void finish(std::optional<RelayFailure> outcome) {
    if (std::exchange(ended_, true)) return;
    auto onEnd = std::move(handlers_.onEnd);
    release();
    if (onEnd) onEnd(std::move(outcome));
  }

  void release() {
    loop_.cancel(timer_);
    handlers_ = {};
    if (auto open = std::move(exchange_)) open->cancel();
  }

  base::EventLoop& loop_;
  ProviderTarget target_;
  RelayHandlers handlers_;
  std::unique_ptr<ProviderStream> stream_;
  std::shared_ptr<ports::HttpExchange> exchange_;
  base::TimerId timer_ = 0;
  int status_ = 0;
  bool started_ = false;
  bool ended_ = false;
  std::string errorBody_;
};

}  // namespace

std::string unreachableText(const ProviderTarget& target, const std::string& detail) {
  return "could not reach " + std::string(target.info->id) + " at " + target.baseUrl + ": " +
         detail;
}

std::shared_ptr<RelayCall> startRelayCall(base::EventLoop& loop, ports::HttpClient& http,
                                          const ProviderPrompt& prompt,
                                          const ProviderTarget& target, RelayHandlers handlers,
                                          std::chrono::milliseconds limit) {
  auto call = std::make_shared<Call>(loop, target, std::move(handlers));
  call->start(http, prompt, limit);
  return call;
}

}  // namespace wirelet::relay
