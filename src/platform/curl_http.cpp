/*
 * Runs each HTTP request as a blocking curl transfer on its own detached thread and replays the
 * result as handler calls on the loop's thread. curl's callbacks turn what arrives into Status,
 * Body and End events; Exchange queues them under a mutex and posts one drain to the loop, which
 * calls the handlers in arrival order. The Gate, shared by the client and its exchanges, carries
 * the loop pointer and a closed flag, so a transfer can outlive the client without touching a dead
 * loop. Handlers are used only on the loop's thread, while the atomic flags carry cancellation to
 * the worker.
 */
#include "platform/curl_http.h"

#include <curl/curl.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>
#include <variant>

#include "base/settings.h"

namespace wirelet::platform {

// Held through shared_ptr by the client and by each Exchange, so a detached worker can still read
// it after the client is destroyed. The mutex guards loop; closed is atomic because curl callbacks
// poll it without locking.
struct CurlHttpClient::Gate {
  std::mutex mutex;
  base::EventLoop* loop;
  // Set when the client goes away: every transfer still running gives up.
  std::atomic<bool> closed{false};
};

namespace {

struct Status {
  int code;
  curl_off_t declared;  // the head's Content-Length, -1 when none
};
struct Body {
  std::string bytes;
};
// The last event of an exchange: an empty outcome means curl finished the transfer, whatever the
// HTTP status was, and an error carries the text for onEnd.
struct End {
  std::expected<void, std::string> outcome;
};
using Event = std::variant<Status, Body, End>;

// Lives as long as the caller, the worker or a posted drain holds it. Calls made by drain stop
// once done_ is set, and done_ is set either by cancel or by the End event.
class Exchange final : public ports::HttpExchange, public std::enable_shared_from_this<Exchange> {
 public:
  Exchange(std::shared_ptr<CurlHttpClient::Gate> gate, ports::HttpHandlers handlers)
      : gate_(std::move(gate)), handlers_(std::move(handlers)) {}

  // UI thread.
  void cancel() override {
    done_ = true;
    // done_ silences the handlers on this thread; abort_ is the separate signal the worker can
    // read, seen at curl's next callback.
    abort_.store(true);
    // A handler that cancels must not destroy itself while it runs; drain lets go afterwards.
    if (!draining_) handlers_ = {};
  }

  // Worker thread: queue an event and make sure the UI thread will drain the queue. Pieces of
  // body that the UI thread has not taken yet are joined, so a busy UI redraws once for them.
  void push(Event event) {
    std::lock_guard lock(mutex_);
    // Only the newest queued event is extended, so order holds: with Status and a 1000-byte Body
    // waiting, another 500 bytes make that Body 1500 long. Returning without posting is enough,
    // since a queue that still has entries already has its drain on the way.
    if (auto* body = std::get_if<Body>(&event); body && !queue_.empty()) {
      if (auto* last = std::get_if<Body>(&queue_.back())) {
        last->bytes += body->bytes;
        return;
      }
    }
    queue_.push_back(std::move(event));
    if (drainPosted_) return;
    // Held across post, so the client's destructor cannot finish, and the loop cannot go away
    // after it, while a worker is posting. Locks are taken in the order mutex_, then the gate's
    // mutex.
    std::lock_guard gateLock(gate_->mutex);
    if (gate_->loop == nullptr) return;
    drainPosted_ = true;
    gate_->loop->post([self = shared_from_this()] { self->drain(); });
  }

  bool aborted() const { return abort_.load() || gate_->closed.load(); }

 private:
  // UI thread.
  void drain() {
    std::deque<Event> events;
    {
      // Taking the whole queue at once lets the handlers run without the lock. Clearing
      // drainPosted_ in the same critical section means an event pushed from here on posts a new
      // drain instead of being stranded.
      std::lock_guard lock(mutex_);
      events.swap(queue_);
      drainPosted_ = false;
    }
    draining_ = true;
    for (Event& event : events) {
      if (done_) break;  // a handler may have cancelled
      if (auto* status = std::get_if<Status>(&event)) {
        if (status->declared >= 0 && handlers_.onDeclaredSize)
          handlers_.onDeclaredSize(static_cast<std::uint64_t>(status->declared));
        // onDeclaredSize may have cancelled, and no handler may be called after that.
        if (done_) break;
        if (handlers_.onStatus) handlers_.onStatus(status->code);
      } else if (auto* body = std::get_if<Body>(&event)) {
        if (handlers_.onBody) handlers_.onBody(body->bytes);
      } else {
        // The end is final: done_ is set and the other handlers are released before onEnd runs.
        // onEnd is moved to a local first, so clearing handlers_ does not destroy the function
        // about to be called.
        done_ = true;
        auto onEnd = std::move(handlers_.onEnd);
        handlers_ = {};
        if (onEnd) onEnd(std::move(std::get<End>(event).outcome));
      }
    }
    draining_ = false;
    // Completes a cancel made from inside a handler, which had to leave handlers_ in place while
    // draining_ was set.
    if (done_) handlers_ = {};
  }

  std::shared_ptr<CurlHttpClient::Gate> gate_;
  // UI thread only.
  ports::HttpHandlers handlers_;
  bool done_ = false;
  bool draining_ = false;
  // Shared with the worker.
  std::atomic<bool> abort_{false};
  std::mutex mutex_;
  std::deque<Event> queue_;
  bool drainPosted_ = false;
};

// The state curl's callbacks receive through their user pointer. It sits on the worker's stack in
// perform, which is enough because the callbacks run only inside curl_easy_perform.
struct Transfer {
  std::shared_ptr<Exchange> exchange;
  CURL* handle = nullptr;
  bool statusSent = false;

  void sendStatus() {
    // Reports once: std::exchange returns the old value, so the first call goes on and later ones
    // return. Called before each body piece and again after success, it puts Status ahead of the
    // body and still reports a response with no body.
    if (std::exchange(statusSent, true)) return;
    long code = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
    curl_off_t declared = -1;
    curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
    exchange->push(Status{static_cast<int>(code), declared});
  }
};

std::size_t onWrite(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  // Returning fewer bytes than were offered makes curl fail the transfer, which is how a cancelled
  // download stops early.
  if (transfer->exchange->aborted()) return 0;
  transfer->sendStatus();
  transfer->exchange->push(Body{std::string(data, size * count)});
  return size * count;
}

// curl calls this about once a second even while nothing arrives, so a cancelled exchange stops
// waiting within a second.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->exchange->aborted() ? 1 : 0;
}

// Reads the address the way curl will, so the loopback exception cannot be smuggled past it.
bool permittedUrl(const std::string& url) {
  if (!base::isPermittedUrl(url)) return false;
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
    return false;
  char* scheme = nullptr;
  char* host = nullptr;
  const bool ok = curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
                  curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK;
  // Copied into strings so that curl's buffers can be freed before the decision. If either part
  // could not be read both texts stay empty, and the address is refused.
  const std::string schemeText = ok ? scheme : "", hostText = ok ? host : "";
  curl_free(scheme);
  curl_free(host);
  if (schemeText == "https") return true;
  return schemeText == "http" && base::isLoopbackUrl("http://" + hostText + "/");
}

// Blocks the worker until the transfer ends. It pushes exactly one End unless the exchange was
// aborted, in which case nobody is listening and it returns silently.
void perform(const std::shared_ptr<Exchange>& exchange, const ports::HttpRequest& request) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
  if (!handle) return exchange->push(End{std::unexpected("cannot start a network transfer")});
  CURL* h = handle.get();
  Transfer transfer{exchange, h};

  curl_slist* headers = nullptr;
  for (const auto& [name, value] : request.headers)
    headers = curl_slist_append(headers, (name + ": " + value).c_str());
  // No "Expect: 100-continue" round trip before large bodies.
  headers = curl_slist_append(headers, "Expect:");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(headers,
                                                                         curl_slist_free_all);
  char errorText[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Plain http is accepted for the first address only; a redirect has to lead to https.
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  // Loopback requests bypass a proxy set in the environment, which would otherwise receive them
  // and look for the address on its own machine.
  curl_easy_setopt(h, CURLOPT_NOPROXY, "localhost,127.0.0.0/8,::1");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onWrite);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  // curl leaves the progress callback uncalled by default; without this line a cancel would go
  // unnoticed while no data arrives.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
  if (request.method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else {
    if (request.method == "POST")
      curl_easy_setopt(h, CURLOPT_POST, 1L);
    else
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    // A POST sets its body even when empty, so curl sends length 0 instead of asking a read
    // callback for data. Other methods get this only when they have a body, and CUSTOMREQUEST
    // keeps their verb.
    if (request.method == "POST" || !request.body.empty()) {
      // curl keeps this pointer and does not copy, so request must stay alive through
      // curl_easy_perform; the thread's closure owns it. The explicit size lets the body contain
      // zero bytes.
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request.body.size()));
    }
  }

  const CURLcode result = curl_easy_perform(h);
  if (exchange->aborted()) return;
  if (result == CURLE_OK) {
    transfer.sendStatus();
    return exchange->push(End{{}});
  }
  // curl's detailed message is preferred; when it left the buffer empty, the general text for the
  // result code stands in.
  exchange->push(End{
      std::unexpected(errorText[0] != '\0' ? std::string(errorText) : curl_easy_strerror(result))});
}

}  // namespace

CurlHttpClient::CurlHttpClient(base::EventLoop& loop) : gate_(std::make_shared<Gate>()) {
  // Global initialisation runs once per process, however many clients are made, and before any
  // worker creates a handle.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  gate_->loop = &loop;
}

CurlHttpClient::~CurlHttpClient() {
  // closed comes first so that workers start giving up at once. When the mutex has been taken and
  // loop cleared, no later push can reach the loop. The threads are not joined, so this does not
  // wait for the network.
  gate_->closed.store(true);
  std::lock_guard lock(gate_->mutex);
  gate_->loop = nullptr;
}

std::shared_ptr<ports::HttpExchange> CurlHttpClient::send(ports::HttpRequest request,
                                                          ports::HttpHandlers handlers) {
  auto exchange = std::make_shared<Exchange>(gate_, std::move(handlers));
  if (!permittedUrl(request.url)) {
    // A refusal travels as an ordinary End through the loop, so the caller handles it in onEnd
    // like a failed transfer, and no thread is started.
    exchange->push(
        End{std::unexpected("refusing to connect to " + request.url +
                            ": only https:// addresses (http:// on loopback) are used")});
    return exchange;
  }
  // The closure owns the exchange and the request, so the transfer goes on even if the caller
  // drops the returned pointer; stopping it takes cancel.
  std::thread([exchange, request = std::move(request)] { perform(exchange, request); }).detach();
  return exchange;
}

}  // namespace wirelet::platform
