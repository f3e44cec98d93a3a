#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>

#include "base/liveness.h"
#include "relay_server/libevent_loop.h"

struct bufferevent;
struct evconnlistener;
struct evhttp;
struct evhttp_bound_socket;
struct evhttp_connection;

namespace wirelet::relay_server {

// The client connections of the relay's HTTP server, kept within bounds: at most `cap` open at
// once, each closed when it has not sent a whole request within `requestLimit` of opening or of
// its previous answer, and accepting paused for a moment, with one log line a second, when the
// system refuses a connection (out of files). When all `cap` are open, the rest wait in the
// listening queue and the ones idle longest (an eighth of the slots) are closed to make room, so
// only answers in progress can keep a newcomer waiting; one address may hold at most
// `perAddress` (0: no such cap, as behind a proxy, where every connection comes from the proxy).
//
// The server makes each connection's buffered socket through this guard, which keeps a reference
// to it: that is how connections are counted, and closed (their socket shut down, which the server
// sees as the client leaving). The server lets go of one by clearing its callbacks.
class ConnectionGuard {
 public:
  ConnectionGuard(LibeventLoop& loop, std::size_t cap, std::chrono::milliseconds requestLimit,
                  std::function<void(const std::string&)> warn, std::size_t perAddress = 0);
  ~ConnectionGuard();
  ConnectionGuard(const ConnectionGuard&) = delete;
  ConnectionGuard& operator=(const ConnectionGuard&) = delete;

  // Makes `server`'s connections through the guard; call before it accepts any.
  void watch(evhttp* server);
  // Watches `listener`'s accepting; none to stop (the server is shutting down).
  void listenOn(evhttp_bound_socket* listener);
  // A request of `conn` is being answered: no deadline meanwhile. `idle`: its answer is done, the
  // next request has `requestLimit` to arrive.
  void busy(evhttp_connection* conn);
  void idle(evhttp_connection* conn);
  // Whether everything answered has been handed to the system.
  bool written() const;

  void acceptFailed();

 private:
  struct Connection {
    bufferevent* bev = nullptr;
    std::chrono::milliseconds deadline{};
    bool busy = false;
    bool shut = false;
    std::string address;  // the peer's, once its socket is known
    std::chrono::milliseconds idleSince{};
  };
  bufferevent* make(void* base);
  // Ends a connection: the server sees the client leave.
  static void shut(Connection& c);
  // The new connection's peer, counted against its address's cap once the server gave it its
  // socket.
  void admit(bufferevent* bev);
  // Makes room: closes the `count` connections idle longest, but `spare`.
  void closeIdlest(std::size_t count, bufferevent* spare);
  void sweep();
  void setAccepting(bool on);
  Connection* find(evhttp_connection* conn);

  LibeventLoop& loop_;
  std::size_t cap_;
  std::chrono::milliseconds requestLimit_;
  std::function<void(const std::string&)> warn_;
  std::size_t perAddress_;
  std::unordered_map<bufferevent*, Connection> open_;
  evconnlistener* listener_ = nullptr;
  bool accepting_ = true;
  std::chrono::milliseconds pausedUntil_{};
  std::chrono::milliseconds lastComplaint_{-10'000};
  base::TimerId sweepTimer_ = 0;
  base::Liveness<ConnectionGuard> alive_{this};
};

// Sends a client that stopped sending before its answer began an interim "102 Processing", which
// any HTTP/1.1 client accepts: one that has really gone resets the connection, one that only
// half-closed keeps waiting for its answer. Calls `gone` when a reset is seen within two seconds,
// while `waiting` holds. False when the probe could not be sent.
bool probeLeaving(LibeventLoop& loop, int fd, std::function<bool()> waiting,
                  std::function<void()> gone);

// How many connections a process may keep open next to one provider connection per stream:
// `wanted`, or half of what the file limit leaves when that is less.
std::size_t connectionCapFor(int wanted);

}  // namespace wirelet::relay_server
