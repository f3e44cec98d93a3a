#include "relay_server/connections.h"

#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/http.h>
#include <event2/listener.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace wirelet::relay_server {

namespace {

// A listener's error callback gets the HTTP server's own argument, not ours.
std::unordered_map<evconnlistener*, ConnectionGuard*>& guards() {
  static std::unordered_map<evconnlistener*, ConnectionGuard*> table;
  return table;
}

void onAcceptError(evconnlistener* listener, void*) {
  if (auto found = guards().find(listener); found != guards().end()) found->second->acceptFailed();
}

// Whether the peer of `fd` has reset the connection (it is gone, not just done sending).
bool peerGone(int fd) {
  pollfd watch{fd, POLLIN, 0};
  if (::poll(&watch, 1, 0) > 0 && (watch.revents & (POLLERR | POLLHUP))) return true;
  int error = 0;
  socklen_t size = sizeof error;
  return getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error != 0;
}

// Looks a few times, a quarter second apart.
void checkGone(LibeventLoop& loop, int fd, std::function<bool()> waiting,
               std::function<void()> gone, int tries) {
  if (tries == 0) return;
  loop.after(std::chrono::milliseconds(250), [&loop, fd, waiting, gone, tries] {
    if (!waiting()) return;
    if (peerGone(fd)) return gone();
    checkGone(loop, fd, waiting, gone, tries - 1);
  });
}

constexpr std::string_view kProbe = "HTTP/1.1 102 Processing\r\n\r\n";

}  // namespace

bool probeLeaving(LibeventLoop& loop, int fd, std::function<bool()> waiting,
                  std::function<void()> gone) {
  if (::send(fd, kProbe.data(), kProbe.size(), MSG_NOSIGNAL | MSG_DONTWAIT) !=
      static_cast<ssize_t>(kProbe.size()))
    return false;
  checkGone(loop, fd, std::move(waiting), std::move(gone), 8);
  return true;
}

std::size_t connectionCapFor(int wanted) {
  std::size_t cap = static_cast<std::size_t>(std::max(1, wanted));
  if (rlimit files{}; getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
    const auto room = files.rlim_cur > 96 ? (files.rlim_cur - 64) / 2 : 16;
    cap = std::min<std::size_t>(cap, room);
  }
  return cap;
}

ConnectionGuard::ConnectionGuard(LibeventLoop& loop, std::size_t cap,
                                 std::chrono::milliseconds requestLimit,
                                 std::function<void(const std::string&)> warn, std::size_t perAddress)
    : loop_(loop), cap_(cap), requestLimit_(requestLimit), warn_(std::move(warn)), perAddress_(perAddress) {}

ConnectionGuard::~ConnectionGuard() {
  loop_.cancel(sweepTimer_);
  listenOn(nullptr);
  for (auto& [bev, connection] : open_) bufferevent_decref(bev);
}

void ConnectionGuard::watch(evhttp* server) {
  evhttp_set_bevcb(
      server,
      [](event_base* base, void* self) { return static_cast<ConnectionGuard*>(self)->make(base); },
      this);
  sweep();
}

void ConnectionGuard::listenOn(evhttp_bound_socket* listener) {
  if (listener_) guards().erase(listener_);
  listener_ = listener ? evhttp_bound_socket_get_listener(listener) : nullptr;
  if (listener_ == nullptr) return;
  guards()[listener_] = this;
  evconnlistener_set_error_cb(listener_, &onAcceptError);
}

bufferevent* ConnectionGuard::make(void* base) {
  bufferevent* bev = bufferevent_socket_new(static_cast<event_base*>(base), -1, BEV_OPT_CLOSE_ON_FREE);
  if (bev == nullptr) return nullptr;
  bufferevent_incref(bev);
  open_[bev] = Connection{bev, loop_.now() + requestLimit_, false, false, {}, loop_.now()};
  if (open_.size() >= cap_) {
    // Full: no more are accepted until some have gone (every one holds a file), and the ones
    // idle longest go now, an eighth of the slots at once, so quiet sockets cannot keep everyone
    // else (a health check, a child's question) waiting for their deadline.
    setAccepting(false);
    closeIdlest(std::max<std::size_t>(1, cap_ / 8), bev);
  }
  // The server gives the connection its socket right after this returns.
  if (perAddress_ > 0)
    loop_.post([self = alive_.weak(), bev] {
      if (auto* guard = self.get()) guard->admit(bev);
    });
  return bev;
}

void ConnectionGuard::shut(Connection& c) {
  if (std::exchange(c.shut, true)) return;
  if (const evutil_socket_t fd = bufferevent_getfd(c.bev); fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

void ConnectionGuard::admit(bufferevent* bev) {
  const auto found = open_.find(bev);
  if (found == open_.end()) return;
  Connection& c = found->second;
  const evutil_socket_t fd = bufferevent_getfd(bev);
  sockaddr_storage peer{};
  socklen_t size = sizeof peer;
  char text[INET6_ADDRSTRLEN] = {};
  if (fd < 0 || ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0) return;
  const void* raw = peer.ss_family == AF_INET6
                        ? static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(&peer)->sin6_addr)
                        : static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(&peer)->sin_addr);
  if (::inet_ntop(peer.ss_family, raw, text, sizeof text) == nullptr) return;
  c.address = text;
  const auto same = static_cast<std::size_t>(std::count_if(open_.begin(), open_.end(), [&](const auto& entry) {
    return !entry.second.shut && entry.second.address == c.address;
  }));
  if (same > perAddress_) shut(c);
}

void ConnectionGuard::closeIdlest(std::size_t count, bufferevent* spare) {
  std::vector<Connection*> idle;
  for (auto& [bev, c] : open_)
    if (!c.busy && !c.shut && bev != spare) idle.push_back(&c);
  count = std::min(count, idle.size());
  std::partial_sort(idle.begin(), idle.begin() + static_cast<std::ptrdiff_t>(count), idle.end(),
                    [](const Connection* a, const Connection* b) { return a->idleSince < b->idleSince; });
  for (std::size_t i = 0; i < count; ++i) shut(*idle[i]);
}

void ConnectionGuard::sweep() {
  const auto now = loop_.now();
  for (auto it = open_.begin(); it != open_.end();) {
    Connection& c = it->second;
    bufferevent_data_cb reading = nullptr, writing = nullptr;
    bufferevent_event_cb events = nullptr;
    void* arg = nullptr;
    bufferevent_getcb(c.bev, &reading, &writing, &events, &arg);
    if (reading == nullptr && writing == nullptr && events == nullptr) {
      // The server is done with it: ours was the last reference.
      bufferevent_decref(c.bev);
      it = open_.erase(it);
      continue;
    }
    // Too slow to send a request: the server sees the end of the connection and lets it go.
    if (!c.busy && now > c.deadline) shut(c);
    ++it;
  }
  if (!accepting_ && now >= pausedUntil_ && open_.size() < cap_) setAccepting(true);
  sweepTimer_ = loop_.after(std::chrono::milliseconds(250), [this] { sweep(); });
}

void ConnectionGuard::setAccepting(bool on) {
  if (listener_ == nullptr || accepting_ == on) return;
  accepting_ = on;
  if (on)
    evconnlistener_enable(listener_);
  else
    evconnlistener_disable(listener_);
}

void ConnectionGuard::acceptFailed() {
  const int error = EVUTIL_SOCKET_ERROR();
  // Out of files (or memory): wait for connections to close instead of trying again at once.
  setAccepting(false);
  pausedUntil_ = loop_.now() + std::chrono::milliseconds(250);
  if (loop_.now() - lastComplaint_ < std::chrono::seconds(1)) return;
  lastComplaint_ = loop_.now();
  warn_("cannot accept connections: " + std::string(evutil_socket_error_to_string(error)) + " (" +
        std::to_string(open_.size()) + " open); trying again shortly");
}

ConnectionGuard::Connection* ConnectionGuard::find(evhttp_connection* conn) {
  bufferevent* bev = conn ? evhttp_connection_get_bufferevent(conn) : nullptr;
  auto found = open_.find(bev);
  return found == open_.end() ? nullptr : &found->second;
}

void ConnectionGuard::busy(evhttp_connection* conn) {
  if (Connection* c = find(conn)) c->busy = true;
}

void ConnectionGuard::idle(evhttp_connection* conn) {
  if (Connection* c = find(conn)) {
    c->busy = false;
    c->deadline = loop_.now() + requestLimit_;
    c->idleSince = loop_.now();
  }
}

bool ConnectionGuard::written() const {
  return std::all_of(open_.begin(), open_.end(), [](const auto& entry) {
    return evbuffer_get_length(bufferevent_get_output(entry.second.bev)) == 0;
  });
}

}  // namespace wirelet::relay_server
