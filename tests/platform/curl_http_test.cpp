/*
 * Exercises the HTTP client against real loopback servers and addresses it must refuse. Each test
 * sends a request, then pumps a manual loop until the end is reported, while callbacks gather the
 * status, body and end in one record. The cases cover refused addresses, a normal exchange,
 * cancelling, a failed connection and a certificate that is not trusted.
 */
#include "platform/curl_http.h"

#include <gtest/gtest.h>

#include <httplib.h>

#include <cstdlib>
#include <thread>

#include "base/manual_loop.h"
#include "fixtures/local_relay.h"
#include "support/pump.h"
#include "support/scratch_dir.h"

using namespace wirelet;
using namespace std::chrono_literals;
using wirelet::testing::LocalRelay;

namespace {

ports::HttpRequest request(std::string method, std::string url, std::string body = {}) {
  ports::HttpRequest r;
  r.method = std::move(method);
  r.url = std::move(url);
  r.body = std::move(body);
  return r;
}

// The outer optional of end tells whether the exchange has ended, the inner value whether it ended
// well or with a message. An unset status means that none was reported.
struct Heard {
  std::optional<int> status;
  std::string body;
  int pieces = 0;
  std::optional<std::expected<void, std::string>> end;
};

struct CurlHttpTest : ::testing::Test {
  // The callbacks keep a reference to heard, so it must outlive every report the loop can still
  // deliver.
  std::shared_ptr<ports::HttpExchange> send(ports::HttpRequest request, Heard& heard) {
    return client.send(
        std::move(request),
        {.onStatus = [&heard](int status) { heard.status = status; },
         .onBody =
             [&heard](std::string_view piece) {
               heard.body += piece;
               ++heard.pieces;
             },
         .onEnd = [&heard](std::expected<void, std::string> end) { heard.end = std::move(end); }});
  }

  // The client refers to the loop, so the loop is declared first: it is built before the client
  // and destroyed after it.
  base::ManualLoop loop;
  platform::CurlHttpClient client{loop};
};

TEST_F(CurlHttpTest, OnlyHttpsOrLoopbackHttpIsEverReached) {
  for (const char* url : {"http://example.com/api/chat", "http://127.0.0.1@example.com/x",
                          "http://localhost.example.com/x", "ftp://127.0.0.1/x",
                          "file:///etc/passwd", "http://[::2]/x", "not a url"}) {
    SCOPED_TRACE(url);
    Heard heard;
    send(request("GET", url), heard);
    ASSERT_TRUE(wirelet::testing::pumpUntil(
        loop, [&] { return heard.end.has_value(); }, 2s));
    ASSERT_FALSE(*heard.end);
    EXPECT_NE(heard.end->error().find("https://"), std::string::npos) << heard.end->error();
    EXPECT_FALSE(heard.status);
  }
}

TEST_F(CurlHttpTest, StatusBodyAndEndArriveInOrderWithTheRequestAsSent) {
  LocalRelay relay;
  relay.script({.status = 418, .contentType = "text/plain", .pieces = {"short and stout"}});
  Heard heard;
  ports::HttpRequest post = request("POST", relay.url(), "{\"a\":1}");
  post.headers = {{"content-type", "application/json"}};
  send(post, heard);
  ASSERT_TRUE(wirelet::testing::pumpUntil(loop, [&] { return heard.end.has_value(); }));
  // Status 418 still ends well: the end reports on the transfer, and judging the status is left to
  // the caller.
  EXPECT_TRUE(*heard.end);
  EXPECT_EQ(heard.status, 418);
  EXPECT_EQ(heard.body, "short and stout");
  const auto requests = relay.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, "{\"a\":1}");
  EXPECT_EQ(requests[0].contentType, "application/json");
}

TEST_F(CurlHttpTest, CancellingStopsEveryReportAndTheTransfer) {
  LocalRelay relay;
  // Five pieces 100 ms apart leave about 400 ms of stream after the first, so the 700 ms wait
  // below would hear the rest if cancelling failed.
  relay.script({.pieces = {"one", "two", "three", "four", "five"}, .gap = 100ms});
  Heard heard;
  auto exchange = send(request("POST", relay.url()), heard);
  ASSERT_TRUE(wirelet::testing::pumpUntil(loop, [&] { return heard.pieces > 0; }));
  exchange->cancel();
  const std::string body = heard.body;
  // Longer than the rest of the stream would take: nothing more is heard.
  wirelet::testing::pumpUntil(
      loop, [] { return false; }, 700ms);
  EXPECT_EQ(heard.body, body);
  EXPECT_FALSE(heard.end);
  exchange->cancel();  // a second cancel does nothing
}

TEST_F(CurlHttpTest, ARefusedConnectionEndsWithTheNetworksMessage) {
  Heard heard;
  // Plain HTTP to loopback passes the address check, so the error comes from connecting to a port
  // where nothing is expected to listen.
  send(request("GET", "http://127.0.0.1:1/"), heard);
  ASSERT_TRUE(wirelet::testing::pumpUntil(loop, [&] { return heard.end.has_value(); }));
  ASSERT_FALSE(*heard.end);
  EXPECT_FALSE(heard.end->error().empty());
  EXPECT_FALSE(heard.status);
}

TEST_F(CurlHttpTest, AnUntrustedCertificateIsRefused) {
  // A loopback TLS server with a self-signed certificate made for this test.
  wirelet::testing::ScratchDir dir("curl-tls");
  const std::string make =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1"
      " -addext subjectAltName=IP:127.0.0.1 -keyout " +
      (dir / "key.pem").string() + " -out " + (dir / "cert.pem").string() + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0);
  httplib::SSLServer server((dir / "cert.pem").c_str(), (dir / "key.pem").c_str());
  ASSERT_TRUE(server.is_valid());
  bool served = false;
  server.Get("/", [&](const httplib::Request&, httplib::Response& response) {
    served = true;
    response.set_content("secret", "text/plain");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { server.listen_after_bind(); });

  Heard heard;
  send(request("GET", "https://127.0.0.1:" + std::to_string(port) + "/"), heard);
  // The outcome is stored and asserted after the join. An ASSERT here would leave the test with
  // the thread still running, and destroying a joinable std::thread ends the program.
  const bool ended = wirelet::testing::pumpUntil(loop, [&] { return heard.end.has_value(); });
  server.stop();
  thread.join();
  ASSERT_TRUE(ended);
  ASSERT_FALSE(*heard.end);
  EXPECT_NE(heard.end->error().find("certificate"), std::string::npos) << heard.end->error();
  EXPECT_EQ(heard.body, "");
  // The handler did not run, so the connection was refused before any request got through. Reading
  // the flag is sound because the server's thread has been joined.
  EXPECT_FALSE(served);
}

}  // namespace
