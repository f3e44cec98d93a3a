#pragma once

// The classroom server's insides, shared by its HTTP side (classroom_server.cpp) and its tabs'
// sockets (tab_socket.cpp).

#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <thread>

#include "classroom/classroom_server.h"
#include "classroom/sign_in_limits.h"

namespace wirelet::classroom {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// Beast's views as the standard's.
inline std::string_view view(beast::string_view text) { return {text.data(), text.size()}; }

struct ClassroomServer::Impl : std::enable_shared_from_this<Impl> {
  Impl(ServerOptions o, ClassroomStore& s, base::EventLoop& l, ServerHooks h)
      : options(std::move(o)), store(s), loop(l), hooks(std::move(h)) {}

  ServerOptions options;
  ClassroomStore& store;
  base::EventLoop& loop;
  ServerHooks hooks;
  asio::io_context ioc{1};
  tcp::acceptor acceptor{ioc};
  asio::thread_pool hashing{2};  // sign-ins check their hash here, not on the network thread
  std::thread thread;
  // On the network thread only.
  SignInLimits limits;
  std::size_t tabs = 0;

  void accept();
  static std::int64_t unixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  }
  // The session's owner as the store has them now (a removed child's session has ended).
  std::optional<Identity> sessionOf(const Request& request);
  // A new session for `who`: its token, for the cookie.
  std::string newSession(const Identity& who);
};

// Accepts `request`'s upgrade to a WebSocket for `who`'s tab and hands the tab to the app.
// Accepts the tab's WebSocket; with `refusal`, closes it at once saying why (TabLink::close).
void openTabSocket(tcp::socket socket, std::shared_ptr<ClassroomServer::Impl> server, Identity who, Request request,
                   std::string refusal = {});

}  // namespace wirelet::classroom
