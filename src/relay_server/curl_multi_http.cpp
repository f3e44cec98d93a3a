/*
 * Runs HTTP transfers on curl's multi interface without blocking the loop. send() builds an
 * Exchange and gives its handle to curl, which asks through onSocket and onTimerChange for socket
 * events and a timeout; onEvent and onTimeout report these back. After each report check()
 * collects finished transfers and remove() ends them. Body data reaches the caller from onWrite,
 * the outcome from Exchange::end. The transfers map and the caller share a running Exchange.
 */
#include "relay_server/curl_multi_http.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace wirelet::relay_server {

namespace {

class Exchange;

}  // namespace

struct CurlMultiHttpClient::Impl {
  LibeventLoop& loop;
  CURLM* multi = nullptr;
  event* timer = nullptr;
  // Owns the running transfers, so one goes on even when the caller drops the pointer send()
  // returned.
  std::map<CURL*, std::shared_ptr<Exchange>> transfers;
  bool reaping = false;

  explicit Impl(LibeventLoop& l);
  ~Impl();
  void check();
  void remove(CURL* handle, std::expected<void, std::string> outcome, bool report);

  static int onSocket(CURL*, curl_socket_t s, int what, void* self, void* socketData);
  static int onTimerChange(CURLM*, long ms, void* self);
  static void onTimeout(evutil_socket_t, short, void* self);
  static void onEvent(evutil_socket_t fd, short kind, void* self);
};

namespace {

class Exchange final : public ports::HttpExchange, public std::enable_shared_from_this<Exchange> {
 public:
  Exchange(CurlMultiHttpClient::Impl* impl, ports::HttpHandlers handlers)
      : impl_(impl), handlers_(std::move(handlers)) {}
  ~Exchange() override {
    if (headers_) curl_slist_free_all(headers_);
    if (handle_) curl_easy_cleanup(handle_);
  }

  // Emptying handlers_ means no further handler is called, though the transfer goes on until the
  // posted task removes it. The task tests again because the transfer may finish, or the client
  // go, before it runs.
  void cancel() override {
    handlers_ = {};
    if (impl_ == nullptr || handle_ == nullptr || finished_) return;
    // Never remove a handle from inside one of curl's own callbacks.
    auto self = shared_from_this();
    cancelled_ = true;
    impl_->loop.post([self] {
      if (self->impl_ && !self->finished_) self->impl_->remove(self->handle_, {}, false);
    });
  }

  // Unpausing can deliver held data through onWrite before curl_easy_pause returns, so handlers
  // may run inside this call.
  void pause(bool paused) override {
    if (impl_ == nullptr || handle_ == nullptr || finished_ || cancelled_) return;
    curl_easy_pause(handle_, paused ? CURLPAUSE_RECV : CURLPAUSE_CONT);
  }

  bool setUp(ports::HttpRequest request) {
    // curl keeps pointers to the body, the header list and the error buffer instead of copying
    // them, so they are members that live as long as the handle.
    request_ = std::move(request);
    handle_ = curl_easy_init();
    if (handle_ == nullptr) return false;
    for (const auto& [name, value] : request_.headers)
      headers_ = curl_slist_append(headers_, (name + ": " + value).c_str());
    // An empty value stops curl from adding "Expect: 100-continue" to larger bodies and waiting
    // for the server's go-ahead.
    headers_ = curl_slist_append(headers_, "Expect:");
    CURL* h = handle_;
    curl_easy_setopt(h, CURLOPT_URL, request_.url.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers_);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Exchange::onWrite);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(h, CURLOPT_PRIVATE, this);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
    if (request_.method == "GET") {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else {
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, request_.body.data());
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request_.body.size()));
    }
    return true;
  }

  CURL* handle() const { return handle_; }

  // Acts once: finished_ turns a second call away. onEnd is moved to a local first, so it may
  // cancel this exchange without destroying the function that is running.
  void end(std::expected<void, std::string> outcome, bool report) {
    if (std::exchange(finished_, true)) return;
    if (!report || cancelled_) {
      handlers_ = {};
      return;
    }
    // A transfer that never got a response reports only its end.
    if (outcome) sendStatus();
    auto onEnd = std::move(handlers_.onEnd);
    handlers_ = {};
    if (onEnd) onEnd(std::move(outcome));
  }

  std::string errorText(CURLcode code) const {
    return error_[0] != '\0' ? std::string(error_) : curl_easy_strerror(code);
  }

  void detach() { impl_ = nullptr; }

 private:
  void sendStatus() {
    if (handle_ == nullptr || std::exchange(statusSent_, true) || !handlers_.onStatus) return;
    long code = 0;
    curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &code);
    handlers_.onStatus(static_cast<int>(code));
  }

  static std::size_t onWrite(char* data, std::size_t size, std::size_t count, void* user) {
    auto* self = static_cast<Exchange*>(user);
    // Taking 0 bytes makes curl fail the transfer with a write error; for a cancelled exchange
    // end() then reports nothing.
    if (self->cancelled_ || self->finished_) return 0;
    // A handler may cancel the exchange (and drop the last reference) while it runs.
    auto keep = self->shared_from_this();
    self->sendStatus();
    if (self->handlers_.onBody) self->handlers_.onBody(std::string_view(data, size * count));
    return size * count;
  }

  CurlMultiHttpClient::Impl* impl_;
  ports::HttpHandlers handlers_;
  ports::HttpRequest request_;
  CURL* handle_ = nullptr;
  curl_slist* headers_ = nullptr;
  char error_[CURL_ERROR_SIZE] = {};
  bool statusSent_ = false;
  bool finished_ = false;
  bool cancelled_ = false;
};

// Attached to a socket with curl_multi_assign, so curl hands it back on the next onSocket call for
// that socket.
struct SocketWatch {
  event* ev = nullptr;
};

}  // namespace

CurlMultiHttpClient::Impl::Impl(LibeventLoop& l) : loop(l) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  multi = curl_multi_init();
  timer = evtimer_new(loop.base(), &Impl::onTimeout, this);
  curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &Impl::onSocket);
  curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
  curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &Impl::onTimerChange);
  curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this);
}

// Unfinished transfers end without a call to their handlers. A caller may still hold an exchange,
// and detach() keeps its later cancel() or pause() away from this object. The timer goes last,
// since curl may call onTimerChange during the teardown.
CurlMultiHttpClient::Impl::~Impl() {
  for (auto& [handle, exchange] : transfers) {
    curl_multi_remove_handle(multi, handle);
    exchange->end({}, false);
    exchange->detach();
  }
  transfers.clear();
  curl_multi_cleanup(multi);
  event_free(timer);
}

int CurlMultiHttpClient::Impl::onSocket(CURL*, curl_socket_t s, int what, void* self,
                                        void* socketData) {
  auto* impl = static_cast<Impl*>(self);
  auto* watch = static_cast<SocketWatch*>(socketData);
  if (what == CURL_POLL_REMOVE) {
    if (watch) {
      event_free(watch->ev);
      delete watch;
    }
    curl_multi_assign(impl->multi, s, nullptr);
    return 0;
  }
  // CURL_POLL_INOUT, for example, becomes EV_READ, EV_WRITE and EV_PERSIST together; without
  // EV_PERSIST the watch would end after one event.
  const short kind = static_cast<short>(((what & CURL_POLL_IN) ? EV_READ : 0) |
                                        ((what & CURL_POLL_OUT) ? EV_WRITE : 0) | EV_PERSIST);
  if (watch == nullptr) {
    watch = new SocketWatch;
    curl_multi_assign(impl->multi, s, watch);
  } else {
    event_free(watch->ev);
  }
  watch->ev = event_new(impl->loop.base(), s, kind, &Impl::onEvent, impl);
  event_add(watch->ev, nullptr);
  return 0;
}

int CurlMultiHttpClient::Impl::onTimerChange(CURLM*, long ms, void* self) {
  auto* impl = static_cast<Impl*>(self);
  if (ms < 0) {
    evtimer_del(impl->timer);
    return 0;
  }
  // 1500 ms becomes 1 s and 500000 us. Even 0 goes through the loop, as curl must not be
  // re-entered from its own callback.
  const timeval tv{ms / 1000, (ms % 1000) * 1000};
  evtimer_add(impl->timer, &tv);
  return 0;
}

void CurlMultiHttpClient::Impl::onTimeout(evutil_socket_t, short, void* self) {
  auto* impl = static_cast<Impl*>(self);
  int running = 0;
  curl_multi_socket_action(impl->multi, CURL_SOCKET_TIMEOUT, 0, &running);
  impl->check();
}

void CurlMultiHttpClient::Impl::onEvent(evutil_socket_t fd, short kind, void* self) {
  auto* impl = static_cast<Impl*>(self);
  const int action = ((kind & EV_READ) ? CURL_CSELECT_IN : 0) | ((kind & EV_WRITE) ? CURL_CSELECT_OUT : 0);
  int running = 0;
  curl_multi_socket_action(impl->multi, fd, action, &running);
  impl->check();
}

void CurlMultiHttpClient::Impl::check() {
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    // The message does not outlast curl_multi_remove_handle, so its handle and result are copied
    // before remove() runs.
    CURL* handle = message->easy_handle;
    const CURLcode code = message->data.result;
    auto found = transfers.find(handle);
    if (found == transfers.end()) continue;
    std::expected<void, std::string> outcome;
    if (code != CURLE_OK) outcome = std::unexpected(found->second->errorText(code));
    remove(handle, std::move(outcome), true);
  }
}

// The local shared_ptr keeps the exchange alive through end(). The map entry and impl_ are cleared
// before that, so onEnd can start a new send(), and a cancel() from it asks for no second removal.
void CurlMultiHttpClient::Impl::remove(CURL* handle, std::expected<void, std::string> outcome,
                                       bool report) {
  auto found = transfers.find(handle);
  if (found == transfers.end()) return;
  std::shared_ptr<Exchange> exchange = std::move(found->second);
  transfers.erase(found);
  curl_multi_remove_handle(multi, handle);
  exchange->detach();
  exchange->end(std::move(outcome), report);
}

CurlMultiHttpClient::CurlMultiHttpClient(LibeventLoop& loop)
    : impl_(std::make_unique<Impl>(loop)) {}

CurlMultiHttpClient::~CurlMultiHttpClient() = default;

std::size_t CurlMultiHttpClient::active() const { return impl_->transfers.size(); }

std::shared_ptr<ports::HttpExchange> CurlMultiHttpClient::send(ports::HttpRequest request,
                                                               ports::HttpHandlers handlers) {
  auto exchange = std::make_shared<Exchange>(impl_.get(), std::move(handlers));
  if (!exchange->setUp(std::move(request))) {
    // Posted, so that onEnd runs only after send() has returned the exchange to the caller.
    impl_->loop.post([exchange] { exchange->end(std::unexpected(std::string("cannot start a network transfer")), true); });
    return exchange;
  }
  impl_->transfers[exchange->handle()] = exchange;
  // Adding the handle makes curl set its timer through onTimerChange, so the transfer starts from
  // the loop, not inside send().
  curl_multi_add_handle(impl_->multi, exchange->handle());
  return exchange;
}

}  // namespace wirelet::relay_server
