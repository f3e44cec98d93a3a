#pragma once

// `wirelet serve` as a process on a free loopback port, and a browser's side of it: signing in
// over HTTP and a tab's WebSocket at /bridge. For the tests and the classroom benchmark.
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <expected>
#include <string>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

namespace wirelet::testing {

struct Served {
  pid_t pid = -1;
  unsigned short port = 0;
};

// Starts `binary serve --listen 127.0.0.1:0 ARGS…` (no relay), and waits for the line that names
// its address; the process and its port, or what it said instead.
inline std::expected<Served, std::string> startServe(const std::string& binary, std::vector<std::string> args) {
  args.insert(args.begin(), {binary, "serve", "--listen", "127.0.0.1:0"});
  int out[2];
  if (::pipe(out) != 0) return std::unexpected(std::string("no pipe"));
  Served served;
  served.pid = ::fork();
  if (served.pid < 0) return std::unexpected(std::string("no fork"));
  if (served.pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    ::unsetenv("WIRELET_RELAY_URL");
    std::vector<char*> argv;
    for (std::string& word : args) argv.push_back(word.data());
    argv.push_back(nullptr);
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  // "Wirelet serves the classroom at http://127.0.0.1:PORT/ …"
  std::string said;
  char buffer[256];
  while (said.find('\n') == std::string::npos) {
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    said.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  const std::string lead = "http://127.0.0.1:";
  const auto at = said.find(lead);
  if (at == std::string::npos) return std::unexpected("wirelet serve said: " + said);
  served.port = static_cast<unsigned short>(std::stoi(said.substr(at + lead.size())));
  return served;
}

inline std::string hostOf(unsigned short port) { return "127.0.0.1:" + std::to_string(port); }

// Signs a child in at the server on `port`; the session cookie ("name=value"), empty when refused.
inline std::string signInChild(boost::asio::io_context& io, unsigned short port, const std::string& code,
                               const std::string& name, const std::string& pin) {
  namespace beast = boost::beast;
  namespace http = beast::http;
  beast::tcp_stream stream(io);
  stream.connect(boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
  http::request<http::string_body> req{http::verb::post, "/api/session", 11};
  req.set(http::field::host, hostOf(port));
  req.body() = nlohmann::json{{"classCode", code}, {"name", name}, {"pin", pin}}.dump();
  req.prepare_payload();
  http::write(stream, req);
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  http::read(stream, buffer, res);
  const std::string cookie(res[http::field::set_cookie]);
  return cookie.substr(0, cookie.find(';'));
}

using TabSocket = boost::beast::websocket::stream<boost::beast::tcp_stream>;

// Opens `tab` as a page of this server would, with the session `cookie`; a read that hears nothing
// for `patienceSeconds` fails rather than waiting for ever.
inline void openTab(TabSocket& tab, unsigned short port, const std::string& cookie, long patienceSeconds) {
  namespace beast = boost::beast;
  auto& lowest = beast::get_lowest_layer(tab);
  lowest.connect(boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
  const timeval patience{patienceSeconds, 0};
  ::setsockopt(lowest.socket().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  const std::string host = hostOf(port);
  tab.set_option(beast::websocket::stream_base::decorator([host, cookie](beast::websocket::request_type& req) {
    req.set(beast::http::field::origin, "http://" + host);
    req.set(beast::http::field::cookie, cookie);
  }));
  tab.handshake(host, "/bridge");
  tab.text(true);
}

}  // namespace wirelet::testing
