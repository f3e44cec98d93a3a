#include "platform/curl_http.h"

#include <gtest/gtest.h>

#include "base/manual_loop.h"
#include "fixtures/local_relay.h"
#include "support/pump.h"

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

struct Heard {
  std::optional<int> status;
  std::string body;
  int pieces = 0;
  std::optional<std::expected<void, std::string>> end;
};

struct CurlHttpTest : ::testing::Test {
  std::shared_ptr<ports::HttpExchange> send(ports::HttpRequest request, Heard& heard) {
    return client.send(std::move(request),
                       {.onStatus = [&heard](int status) { heard.status = status; },
                        .onBody =
                            [&heard](std::string_view piece) {
                              heard.body += piece;
                              ++heard.pieces;
                            },
                        .onEnd = [&heard](std::expected<void, std::string> end) {
                          heard.end = std::move(end);
                        }});
  }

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
    ASSERT_TRUE(wirelet::testing::pumpUntil(loop, [&] { return heard.end.has_value(); }, 2s));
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
  relay.script({.pieces = {"one", "two", "three", "four", "five"}, .gap = 100ms});
  Heard heard;
  auto exchange = send(request("POST", relay.url()), heard);
  ASSERT_TRUE(wirelet::testing::pumpUntil(loop, [&] { return heard.pieces > 0; }));
  exchange->cancel();
  const std::string body = heard.body;
  // Longer than the rest of the stream would take: nothing more is heard.
  wirelet::testing::pumpUntil(loop, [] { return false; }, 700ms);
  EXPECT_EQ(heard.body, body);
  EXPECT_FALSE(heard.end);
  exchange->cancel();  // a second cancel does nothing
}

TEST_F(CurlHttpTest, ARefusedConnectionEndsWithTheNetworksMessage) {
  Heard heard;
  send(request("GET", "http://127.0.0.1:1/"), heard);
  ASSERT_TRUE(wirelet::testing::pumpUntil(loop, [&] { return heard.end.has_value(); }));
  ASSERT_FALSE(*heard.end);
  EXPECT_FALSE(heard.end->error().empty());
  EXPECT_FALSE(heard.status);
}

}  // namespace
