// `wirelet serve` as a process, spoken to as a browser's page would: one workspace per child,
// shared by the child's tabs, out of reach of every other child and of the server's own machine.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include <chrono>

#include "classroom/classroom_store.h"
#include "platform/sqlite_storage.h"
#include "ports/registry.h"
#include "workspace/stores.h"
#include "classroom/sql_db.h"
#include "support/postgres_server.h"
#include "support/scratch_dir.h"
#include "support/serve_client.h"

namespace {

using namespace wirelet;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using Json = nlohmann::json;
using Socket = wirelet::testing::TabSocket;

struct ServeProcessTest : ::testing::Test {
  void SetUp() override {
    {
      auto store = classroom::ClassroomStore::open(data / "classroom.db", data / "secret.key");
      ASSERT_TRUE(store);
      ASSERT_TRUE((*store)->addTeacher("t@school.example", "long enough"));
      code = *(*store)->addClass("5B", "t@school.example");
      ASSERT_TRUE((*store)->addChild(code, "Mia", "1234"));
      ASSERT_TRUE((*store)->addChild(code, "Leo", "5678"));
    }
    start({"--data", data.path().string()});
  }
  void TearDown() override {
    for (const pid_t server : servers) {
      ::kill(server, SIGTERM);
      int status = 0;
      ::waitpid(server, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
  }

  // Starts `wirelet serve` with `args` on a free port; the test speaks to it from then on.
  void start(std::vector<std::string> args) {
    const auto served = wirelet::testing::startServe(WIRELET_BINARY, std::move(args));
    ASSERT_TRUE(served) << served.error();
    servers.push_back(served->pid);
    use(served->port);
  }
  void use(unsigned short server) {
    port = server;
    host = wirelet::testing::hostOf(port);
  }
  // Stops the server started last, as its service manager would; every child's work is saved.
  void stopLast() {
    ::kill(servers.back(), SIGTERM);
    int status = 0;
    ::waitpid(servers.back(), &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    servers.pop_back();
  }

  std::string signIn(const std::string& name, const std::string& pin) {
    return wirelet::testing::signInChild(io, port, code, name, pin);
  }

  std::unique_ptr<Socket> openTab(const std::string& cookie) {
    auto socket = std::make_unique<Socket>(io);
    wirelet::testing::openTab(*socket, port, cookie, 10);
    return socket;
  }

  static void call(Socket& tab, int id, const std::string& cmd, const Json& args = Json::object()) {
    tab.write(asio::buffer(Json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump()));
  }

  // Reads frames until one satisfies `wanted`; that frame, or null after 60 frames or a silence.
  template <typename Wanted>
  static Json until(Socket& tab, Wanted wanted) {
    for (int i = 0; i < 60; ++i) {
      beast::flat_buffer buffer;
      beast::error_code error;
      tab.read(buffer, error);
      if (error) return nullptr;
      Json frame = Json::parse(beast::buffers_to_string(buffer.data()), nullptr, false);
      if (wanted(frame)) return frame;
    }
    return nullptr;
  }
  static Json settled(Socket& tab, int id) {
    return until(tab, [id](const Json& f) { return f.contains("settle") && f["settle"]["id"] == id; })["settle"];
  }
  static Json patchWith(Socket& tab, const char* slice) {
    return until(tab, [slice](const Json& f) { return f.contains("patch") && f["patch"].contains(slice); })["patch"];
  }

  wirelet::testing::ScratchDir data{"serve-process"};
  std::string code;
  std::vector<pid_t> servers;
  unsigned short port = 0;  // of the server started last
  std::string host;
  asio::io_context io;
};

TEST_F(ServeProcessTest, AChildsTabsShareOneWorkspaceThatNoOtherChildCanReach) {
  const std::string mia = signIn("Mia", "1234");
  auto first = openTab(mia), second = openTab(mia);
  for (Socket* tab : {first.get(), second.get()}) {
    call(*tab, 1, "ui.attach");
    const Json whole = patchWith(*tab, "code");
    ASSERT_FALSE(whole.is_null());
    EXPECT_TRUE(whole.contains("handOver"));
  }
  // What one tab does, the other shows.
  call(*first, 2, "ui.input", {{"text", "hello from the first tab"}});
  EXPECT_EQ(patchWith(*second, "input")["input"], "hello from the first tab");
  call(*first, 3, "ui.codeChanged", {{"text", "// Mia's own sketch\nvoid setup() {}\nvoid loop() {}\n"}});
  EXPECT_TRUE(settled(*first, 3)["ok"]);
  // Copy is handed to the page, not put on the server's clipboard.
  call(*second, 4, "ui.copy");
  const Json handed = patchWith(*second, "handOver")["handOver"];
  EXPECT_EQ(handed["kind"], "copy");
  EXPECT_EQ(handed["text"], "// Mia's own sketch\nvoid setup() {}\nvoid loop() {}\n");

  // Leo's tab is Leo's workspace: none of Mia's code, none of the server's ports or files.
  const std::string leo = signIn("Leo", "5678");
  auto his = openTab(leo);
  call(*his, 1, "ui.attach");
  const Json whole = patchWith(*his, "code");
  ASSERT_FALSE(whole.is_null());
  EXPECT_EQ(whole.dump().find("Mia's own sketch"), std::string::npos);
  const struct {
    std::string cmd;
    Json args;
  } refused[] = {
      {"list_ports", Json::object()},
      {"run_sketch", {{"code", "void setup(){} void loop(){}"}, {"fqbn", "arduino:avr:mega"}, {"port", "/dev/ttyACM0"}}},
      {"save_text_file", {{"path", (data / "children" / "1" / "x.txt").string()}, {"text", "x"}}},
      {"dialog.save", {{"name", "x.ino"}}},
  };
  int id = 10;
  for (const auto& [cmd, args] : refused) {
    call(*his, ++id, cmd, args);
    const Json answer = settled(*his, id);
    EXPECT_EQ(answer["ok"], false) << cmd;
    EXPECT_EQ(answer["value"], "`" + cmd + "` is not available to a page in a browser") << cmd;
  }
  EXPECT_FALSE(std::filesystem::exists(data / "children" / "1" / "x.txt"));
}

// A child's page that names another child's saved course (its id is no secret) neither opens nor
// deletes it: each child's courses are in their own store, and identity comes from the session.
TEST_F(ServeProcessTest, NamingAnotherChildsCourseReachesNothing) {
  {
    auto store = classroom::ClassroomStore::open(data / "classroom.db", data / "secret.key");
    ASSERT_TRUE(store);
    const auto mia = (*store)->signInChild(code, "Mia", "1234");
    ASSERT_TRUE(mia);
    ports::PortRegistry registry;
    registry.setStorageAdapter(platform::SqliteStorage::open(data / "children" / std::to_string(mia->id) / "wirelet.db"));
    workspace::Stores(registry).upsertCourse(workspace::makeCourse(
        "course-mia-robot", "Mia's robot", "mega", Json::parse(R"({"schemaVersion":1,"parts":[],"nets":[]})"),
        "// Mia's robot code\nvoid setup() {}\nvoid loop() {}\n", "2026-12-18T10:00:00Z"));
  }
  auto his = openTab(signIn("Leo", "5678"));
  call(*his, 1, "ui.attach");
  ASSERT_FALSE(patchWith(*his, "code").is_null());
  const struct {
    std::string cmd;
    Json args;
  } tries[] = {
      {"ui.load.open", Json::object()},
      {"ui.load.course", {{"id", "course-mia-robot"}}},
      {"ui.load.delete", {{"id", "course-mia-robot"}}},
      {"ui.load.deleteAnswer", {{"yes", true}}},
  };
  int id = 1;
  for (const auto& [cmd, args] : tries) {
    call(*his, ++id, cmd, args);
    // Everything the host sends until the call is answered: none of it is Mia's.
    const Json answer = until(*his, [&](const Json& frame) {
      EXPECT_EQ(frame.dump().find("Mia's robot"), std::string::npos) << cmd;
      return frame.contains("settle") && frame["settle"]["id"] == id;
    });
    EXPECT_FALSE(answer.is_null()) << cmd;
  }
  // Mia still has her course.
  auto hers = openTab(signIn("Mia", "1234"));
  call(*hers, 1, "ui.attach");
  ASSERT_FALSE(patchWith(*hers, "code").is_null());
  call(*hers, 2, "ui.load.open");
  const Json load = patchWith(*hers, "load")["load"];
  EXPECT_NE(load.dump().find("Mia's robot"), std::string::npos) << load.dump();
}

// A seventh tab of one child is turned away, saying why: the page explains it to the child.
TEST_F(ServeProcessTest, ARefusedTabIsToldWhy) {
  const std::string mia = signIn("Mia", "1234");
  std::vector<std::unique_ptr<Socket>> tabs;
  for (int i = 0; i < 6; ++i) {
    tabs.push_back(openTab(mia));
    call(*tabs.back(), 1, "ui.attach");
    ASSERT_FALSE(patchWith(*tabs.back(), "code").is_null()) << "tab " << i + 1;
  }
  auto seventh = openTab(mia);
  beast::flat_buffer buffer;
  beast::error_code error;
  seventh->read(buffer, error);
  EXPECT_EQ(error, websocket::error::closed);
  EXPECT_EQ(seventh->reason().code, websocket::close_code::try_again_later);
  EXPECT_EQ(seventh->reason().reason, "tabs");
}

// Two servers behind one load balancer, sharing a PostgreSQL database: a child whose server
// went away signs in nowhere again and finds their work at the other.
struct ServeOnPostgresTest : ServeProcessTest {
  void SetUp() override {
    database = postgres.database("serve");
    std::filesystem::create_directories(data / "a");
    std::filesystem::create_directories(data / "b");
    {
      auto db = classroom::openPostgres(database);
      ASSERT_TRUE(db) << db.error();
      auto store = classroom::ClassroomStore::open(std::move(*db), data / "a" / "secret.key", "the database");
      ASSERT_TRUE(store) << store.error();
      ASSERT_TRUE((*store)->addTeacher("t@school.example", "long enough"));
      code = *(*store)->addClass("5B", "t@school.example");
      ASSERT_TRUE((*store)->addChild(code, "Mia", "1234"));
    }
    // Every server of the database seals AI keys with the same key.
    std::filesystem::copy_file(data / "a" / "secret.key", data / "b" / "secret.key");
  }
  wirelet::testing::PostgresServer postgres;
  std::string database;
};

TEST_F(ServeOnPostgresTest, AChildsWorkSavedThroughOneServerIsFoundThroughTheOther) {
  start({"--data", (data / "b").string(), "--database", database});
  const unsigned short b = port;
  start({"--data", (data / "a").string(), "--database", database});
  const std::string mia = signIn("Mia", "1234");
  {
    auto tab = openTab(mia);
    call(*tab, 1, "ui.attach");
    ASSERT_FALSE(patchWith(*tab, "code").is_null());
    call(*tab, 2, "ui.codeChanged", {{"text", "// Mia's sketch, made on server A\nvoid setup() {}\nvoid loop() {}\n"}});
    ASSERT_TRUE(settled(*tab, 2)["ok"]);
  }
  stopLast();  // server A goes away

  // Her session is good at B too; her work is there.
  use(b);
  auto tab = openTab(mia);
  call(*tab, 1, "ui.attach");
  const Json whole = patchWith(*tab, "code");
  ASSERT_FALSE(whole.is_null());
  EXPECT_EQ(whole["code"]["text"], "// Mia's sketch, made on server A\nvoid setup() {}\nvoid loop() {}\n");
  EXPECT_FALSE(std::filesystem::exists(data / "b" / "children" / "1" / "wirelet.db"));  // not a file of B's

  // A server whose sealing key is not theirs does not start.
  std::filesystem::create_directories(data / "c");
  // Bounded: a server that started after all would otherwise serve on for ever.
  const std::string command = "timeout 60 " + std::string(WIRELET_BINARY) + " serve --listen 127.0.0.1:0 --data " +
                              (data / "c").string() + " --database " + database + " 2>&1";
  std::FILE* said = ::popen(command.c_str(), "r");
  ASSERT_NE(said, nullptr);
  std::string words;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, said) != nullptr) words += buffer;
  EXPECT_NE(::pclose(said), 0);
  EXPECT_NE(words.find("secret.key is not the key the other servers of this database use: copy theirs here"),
            std::string::npos)
      << words;
}

}  // namespace
