// The classroom server over real sockets: its page, signing in and out, and who may open a tab.
#include "classroom/classroom_server.h"

#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <filesystem>
#include <mutex>

#include <nlohmann/json.hpp>

#include "base/manual_loop.h"

namespace {

using namespace wirelet;
using namespace wirelet::classroom;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// What the tests look at in an HTTP answer. A header the server did not send leaves its field
// empty.
struct Reply {
  unsigned status = 0;
  std::string body;
  std::string cookie;      // Set-Cookie, whole
  std::string retryAfter;
};

// Starts a real server on a store of its own for each test, with one teacher, one class and two
// children. The test thread plays both the browser, through blocking sockets, and the app, by
// running the loop. The app's callbacks only record what they were given, and the tests compare
// those records.
struct ClassroomServerTest : ::testing::Test {
  void SetUp() override {
    // The test's name in the path keeps tests running side by side out of each other's files;
    // whatever an earlier run left there is deleted before the store opens.
    folder = std::filesystem::temp_directory_path() /
             ("wirelet-server-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(folder);
    store = std::move(*ClassroomStore::open(folder / "classroom.db", folder / "secret.key"));
    ASSERT_TRUE(store->addTeacher("t@school.example", "long enough"));
    // The store makes up the class code, so tests build their addresses and expected bodies from
    // this value instead of a fixed one.
    code = *store->addClass("5B", "t@school.example");
    mia = *store->addChild(code, "Mia", "1234");
    ASSERT_TRUE(store->addChild(code, "Leo", "5678"));
    // Port 0 lets the system choose a free port; the real one is read back from the server below.
    auto started = ClassroomServer::start(
        {.address = "127.0.0.1", .port = 0}, *store, loop,
        {.pageFile = [](std::string_view path, std::string_view) -> std::optional<PageFile> {
           // Pages are asked for while the test thread is blocked in request(), so this callback
           // must not need the loop and uses nothing of the fixture.
           if (path != "/index.html") return std::nullopt;
           return PageFile{"text/html; charset=utf-8", "<!doctype html><title>Wirelet</title>"};
         },
         .openTab = [this](const Identity& who, std::shared_ptr<TabLink> link) {
           opened.push_back(who);
           links.push_back(link);
           // The first handler answers each frame with an "echo " copy, which proves both
           // directions at once; the second counts tabs that closed.
           return TabHandlers{[this, link](const std::string& text) {
                                heard.push_back(text);
                                link->send("echo " + text);
                              },
                              [this] { ++closed; }};
         }});
    ASSERT_TRUE(started) << started.error();
    server = std::move(*started);
    host = "127.0.0.1:" + std::to_string(server->port());
  }
  void TearDown() override {
    // The order matters: the server was started on the store, so it must go first, and the store
    // goes before the folder that holds its files.
    server.reset();
    store.reset();
    std::filesystem::remove_all(folder);
  }

  Reply request(http::verb verb, const std::string& target, const std::string& body = "",
                const std::string& cookie = "", const std::string& origin = "") {
    // A new connection for each call means nothing carries over from one request to the next
    // except the cookie the caller passes.
    asio::io_context ioc;
    beast::tcp_stream stream(ioc);
    stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server->port()));
    http::request<http::string_body> req{verb, target, 11};
    req.set(http::field::host, host);
    // An empty origin means this server's own page, so a test names one only to pose as a page
    // from elsewhere. upgradeStatus() differs: there, empty sends no Origin at all.
    req.set(http::field::origin, origin.empty() ? "http://" + host : origin);
    if (!cookie.empty()) req.set(http::field::cookie, cookie);
    if (!body.empty()) {
      req.set(http::field::content_type, "application/json");
      req.body() = body;
    }
    // Sets Content-Length from the body, so this has to come after the body is filled in.
    req.prepare_payload();
    http::write(stream, req);
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(stream, buffer, res);
    return {res.result_int(), res.body(), std::string(res[http::field::set_cookie]),
            std::string(res[http::field::retry_after])};
  }
  // Name and PIN are pasted into the JSON without escaping, so pass no quotes or backslashes.
  Reply signIn(const std::string& name, const std::string& pin) {
    return request(http::verb::post, "/api/session",
                   R"({"classCode": ")" + code + R"(", "name": ")" + name + R"(", "pin": ")" + pin + R"("})");
  }
  // Keeps the name=value part before the first semicolon, which is what a browser sends back. A
  // reply without a cookie gives "", and request() then sends no Cookie header.
  static std::string sessionCookie(const Reply& reply) { return reply.cookie.substr(0, reply.cookie.find(';')); }

  // Asks to open /bridge as a browser would: the answer's status (101 when it would open).
  unsigned upgradeStatus(const std::string& cookie, const std::string& origin) {
    asio::io_context ioc;
    beast::tcp_stream stream(ioc);
    stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server->port()));
    // The upgrade is written by hand, not through a websocket stream, so that a refusal's status
    // can be read as easily as a 101.
    http::request<http::empty_body> req{http::verb::get, "/bridge", 11};
    req.set(http::field::host, host);
    req.set(http::field::connection, "Upgrade");
    req.set(http::field::upgrade, "websocket");
    req.set(http::field::sec_websocket_key, "dGhlIHNhbXBsZSBub25jZQ==");
    req.set(http::field::sec_websocket_version, "13");
    if (!origin.empty()) req.set(http::field::origin, origin);
    if (!cookie.empty()) req.set(http::field::cookie, cookie);
    http::write(stream, req);
    beast::flat_buffer buffer;
    http::response_parser<http::empty_body> res;
    // Tells the parser to expect no body: a refusal may carry text, which an empty_body parser
    // would otherwise treat as an error.
    res.skip(true);
    http::read_header(stream, buffer, res);
    return res.get().result_int();
  }

  // Opens a tab's socket.
  std::unique_ptr<websocket::stream<beast::tcp_stream>> openTab(const std::string& cookie) {
    auto socket = std::make_unique<websocket::stream<beast::tcp_stream>>(clientIo);
    beast::get_lowest_layer(*socket).connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server->port()));
    // The handshake builds its own request, so a decorator is the way to add the Origin and Cookie
    // headers, and it must be set before the handshake starts.
    socket->set_option(websocket::stream_base::decorator([this, cookie](websocket::request_type& req) {
      req.set(http::field::origin, "http://" + host);
      req.set(http::field::cookie, cookie);
    }));
    // Throws unless the server accepts the upgrade, so a refused tab fails the test here.
    socket->handshake(host, "/bridge");
    return socket;
  }

  // Runs the loop's posted work until `done` holds, waiting on the server's posts.
  template <typename Done>
  bool until(Done done) {
    // At most 200 rounds of 100 ms, so a condition that never comes true fails after about 20
    // seconds instead of hanging.
    for (int i = 0; i < 200 && !done(); ++i) {
      loop.waitForPosted(std::chrono::milliseconds(100));
      loop.runPending();
    }
    // Asked once more, as the last round's work may have made it true.
    return done();
  }

  std::filesystem::path folder;
  std::unique_ptr<ClassroomStore> store;
  std::string code;
  std::int64_t mia = 0;
  base::ManualLoop loop;
  std::unique_ptr<ClassroomServer> server;
  std::string host;
  asio::io_context clientIo;
  std::vector<Identity> opened;
  // Holding the links here keeps them alive after their tabs close and until the fixture itself is
  // destroyed.
  std::vector<std::shared_ptr<TabLink>> links;
  std::vector<std::string> heard;
  int closed = 0;
};

TEST_F(ClassroomServerTest, ServesThePageAndSignsInAndOut) {
  const Reply page = request(http::verb::get, "/");
  // The page callback knows only /index.html, so a 200 shows that "/" was turned into that path.
  EXPECT_EQ(page.status, 200u);
  EXPECT_EQ(page.body, "<!doctype html><title>Wirelet</title>");
  EXPECT_EQ(request(http::verb::get, "/nothing.js").status, 404u);
  EXPECT_EQ(request(http::verb::get, "/api/session").status, 401u);

  // The leading space and small letter are deliberate: sign-in must still find Mia, and the
  // session below reports the name as it was stored.
  const Reply in = signIn(" mia", "1234");
  ASSERT_EQ(in.status, 200u) << in.body;
  EXPECT_NE(in.cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(in.cookie.find("SameSite=Strict"), std::string::npos);
  EXPECT_EQ(in.cookie.find("Secure"), std::string::npos);  // plain http here
  const std::string cookie = sessionCookie(in);
  const Reply who = request(http::verb::get, "/api/session", "", cookie);
  EXPECT_EQ(who.status, 200u);
  EXPECT_EQ(who.body, R"({"classCode":")" + code + R"(","name":"Mia","role":"child"})");

  EXPECT_EQ(request(http::verb::delete_, "/api/session", "", cookie).status, 204u);
  // The same cookie is sent again, so the 401 shows that the session ended on the server and not
  // just in the browser.
  EXPECT_EQ(request(http::verb::get, "/api/session", "", cookie).status, 401u);

  const Reply wrong = signIn("Mia", "1111");
  EXPECT_EQ(wrong.status, 401u);
  // The message covers all three fields together, so it does not tell which one was wrong.
  EXPECT_EQ(wrong.body, "That class code, name and PIN don't match. Check them and try again.");
  EXPECT_EQ(request(http::verb::post, "/api/session", "not json").status, 400u);
  EXPECT_EQ(request(http::verb::post, "/api/session", R"({"email":"t@school.example","password":"long enough"})").status,
            200u);
}

TEST_F(ClassroomServerTest, ATabOpensOnlyForASignedInChildOnAPageFromThisServer) {
  const std::string child = sessionCookie(signIn("Mia", "1234"));
  const std::string teacher = sessionCookie(
      request(http::verb::post, "/api/session", R"({"email":"t@school.example","password":"long enough"})"));
  const std::string origin = "http://" + host;
  EXPECT_EQ(upgradeStatus("", origin), 401u);
  EXPECT_EQ(upgradeStatus("wirelet_session=0123456789abcdef", origin), 401u);
  // A teacher's session is valid for the teacher's page but is not enough to open a tab.
  EXPECT_EQ(upgradeStatus(teacher, origin), 401u);
  // The cookie is good here, so the 403 comes from the origin alone; a missing Origin is refused
  // in the same way.
  EXPECT_EQ(upgradeStatus(child, "http://evil.example"), 403u);
  EXPECT_EQ(upgradeStatus(child, ""), 403u);
  EXPECT_EQ(upgradeStatus(child, origin), 101u);  // opened, then dropped at once
  auto socket = openTab(child);
  // Two, because the bare upgrade above counted as an opened tab as well as this socket.
  ASSERT_TRUE(until([&] { return opened.size() == 2; }));
  EXPECT_EQ(opened[0], (Identity{Identity::Role::child, mia, "Mia", code}));
  // Frames reach the app on its loop; what the app sends reaches the tab.
  socket->text(true);
  socket->write(asio::buffer(std::string(R"({"id":1,"cmd":"ui.attach","args":{}})")));
  ASSERT_TRUE(until([&] { return !heard.empty(); }));
  EXPECT_EQ(heard[0], R"({"id":1,"cmd":"ui.attach","args":{}})");
  beast::flat_buffer buffer;
  socket->read(buffer);
  EXPECT_EQ(beast::buffers_to_string(buffer.data()), R"(echo {"id":1,"cmd":"ui.attach","args":{}})");
  socket->close(websocket::close_code::normal);
  // The first tab ended when upgradeStatus() dropped its connection without a closing handshake,
  // and that must be reported just like the proper close here.
  EXPECT_TRUE(until([&] { return closed == 2; }));
}

TEST_F(ClassroomServerTest, WrongPinsSlowTheNextTriesDown) {
  // Tries 0000 to 0009, none of them Leo's PIN. The test leaves open after how many tries the
  // slowdown begins, as long as ten wrong ones are enough.
  for (int i = 0; i < 10; ++i) {
    const Reply wrong = signIn("Leo", "000" + std::to_string(i));
    if (wrong.status == 429u) break;
    EXPECT_EQ(wrong.status, 401u) << i;
  }
  // Now even the right PIN waits, and the answer says how long.
  const Reply slowed = signIn("Leo", "5678");
  EXPECT_EQ(slowed.status, 429u);
  EXPECT_FALSE(slowed.retryAfter.empty());
  EXPECT_TRUE(slowed.body.starts_with("Too many tries. Wait ")) << slowed.body;
}

// The teacher's page acts only on the teacher's own classes and children, never shows an AI key,
// and takes changes only from a page of this server.
TEST_F(ClassroomServerTest, ATeacherManagesOnlyTheirOwnClass) {
  ASSERT_TRUE(store->addTeacher("other@school.example", "long enough"));
  // Both teachers have the same password, so the e-mail is all that tells their sign-ins apart.
  const auto teacherCookie = [&](const std::string& email) {
    return sessionCookie(request(http::verb::post, "/api/session",
                                 R"({"email":")" + email + R"(","password":"long enough"})"));
  };
  const std::string mine = teacherCookie("t@school.example"), other = teacherCookie("other@school.example");
  const std::string child = sessionCookie(signIn("Mia", "1234"));
  const std::string pin = "/api/children/" + std::to_string(mia) + "/pin";

  EXPECT_EQ(request(http::verb::get, "/api/classes", "", child).status, 401u);
  // Another teacher gets 404, as if the child did not exist, while a foreign page below gets 403
  // even with the right teacher's cookie.
  EXPECT_EQ(request(http::verb::put, pin, R"({"pin":"9999"})", other).status, 404u);
  EXPECT_EQ(request(http::verb::delete_, "/api/children/" + std::to_string(mia), "", other).status, 404u);
  EXPECT_EQ(request(http::verb::post, "/api/classes/" + code + "/children", R"({"name":"Eve","pin":"1111"})", other).status,
            404u);
  EXPECT_EQ(request(http::verb::put, pin, R"({"pin":"9999"})", mine, "http://evil.example").status, 403u);
  // The old PIN still works, so the refusals above changed nothing.
  EXPECT_TRUE(store->signInChild(code, "Mia", "1234"));

  EXPECT_EQ(request(http::verb::put, pin, R"({"pin":"9999"})", mine).status, 204u);
  EXPECT_TRUE(store->signInChild(code, "Mia", "9999"));
  const Reply added = request(http::verb::post, "/api/classes/" + code + "/children", R"({"name":"Eve","pin":"12"})", mine);
  EXPECT_EQ(added.status, 400u);
  EXPECT_EQ(added.body, "a PIN is 4 to 8 digits");
  EXPECT_EQ(request(http::verb::put, "/api/classes/" + code + "/ai",
                    R"({"provider":"anthropic","model":"claude-x","key":"sk-very-secret"})", mine).status,
            204u);
  // Shows that the key really was saved; otherwise its absence from the list below would prove
  // nothing.
  EXPECT_EQ(store->classAI(code)->key, "sk-very-secret");
  const Reply classes = request(http::verb::get, "/api/classes", "", mine);
  ASSERT_EQ(classes.status, 200u);
  EXPECT_EQ(classes.body.find("sk-very-secret"), std::string::npos);
  const auto listed = nlohmann::json::parse(classes.body);
  EXPECT_EQ(listed["classes"][0]["code"], code);
  EXPECT_EQ(listed["classes"][0]["ai"]["hasKey"], true);
  // Mia and Leo: both attempts to add Eve were refused.
  EXPECT_EQ(listed["classes"][0]["children"].size(), 2u);
  EXPECT_TRUE(nlohmann::json::parse(request(http::verb::get, "/api/classes", "", other).body)["classes"].empty());
}

// A server that restarts signs nobody out; a child the teacher removed is signed out at once.
TEST_F(ClassroomServerTest, ASessionOutlivesARestartButNotTheChild) {
  const std::string cookie = sessionCookie(signIn("Mia", "1234"));
  // The store stays open while the server goes, so a session that still works afterwards cannot
  // have lived only in the old server object.
  server.reset();
  auto again = ClassroomServer::start({.address = "127.0.0.1", .port = 0}, *store, loop,
                                      {.pageFile = [](std::string_view, std::string_view) { return std::optional<PageFile>(); },
                                       .openTab = [](const Identity&, std::shared_ptr<TabLink>) { return TabHandlers{}; }});
  ASSERT_TRUE(again);
  server = std::move(*again);
  // The new server has a port of its own, and request() takes its Host and Origin from this text.
  host = "127.0.0.1:" + std::to_string(server->port());
  EXPECT_EQ(request(http::verb::get, "/api/session", "", cookie).status, 200u);
  ASSERT_TRUE(store->removeChild(mia));
  // The cookie worked a moment ago, so removing the child is what ended the session, with no
  // sign-out in between.
  EXPECT_EQ(request(http::verb::get, "/api/session", "", cookie).status, 401u);
}

}  // namespace
