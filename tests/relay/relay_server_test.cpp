// wirelet-relay as a real process on 127.0.0.1, with provider stand-ins and, for the shared
// limits, a real redis-server on a free loopback port.
#include <httplib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <thread>

#include <nlohmann/json.hpp>

#include "fixtures/local_relay.h"
#include "support/provider_streams.h"
#include "support/scratch_dir.h"

using namespace std::chrono_literals;
using wirelet::testing::LocalRelay;
using wirelet::testing::RelayReply;

namespace {

// A child process with its standard output read line by line on a thread of its own.
class Child {
 public:
  Child(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
      std::vector<char*> argv;
      for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    reader_ = std::thread([this, fd = out[0]] {
      std::string line;
      char c;
      while (read(fd, &c, 1) == 1) {
        if (c != '\n') {
          line += c;
          continue;
        }
        std::lock_guard lock(mutex_);
        lines_.push_back(std::exchange(line, {}));
        seen_.notify_all();
      }
      close(fd);
    });
  }
  ~Child() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    reader_.join();
  }

  // The first line that contains `text`, waiting at most `patience`.
  std::optional<std::string> line(const std::string& text, std::chrono::milliseconds patience = 10s) {
    std::unique_lock lock(mutex_);
    std::optional<std::string> found;
    seen_.wait_for(lock, patience, [&] {
      for (const auto& l : lines_)
        if (l.find(text) != std::string::npos) return (found = l).has_value();
      return false;
    });
    return found;
  }
  void signal(int number) { kill(pid_, number); }
  // The exit code, waiting at most `patience`; none if it is still running.
  std::optional<int> wait(std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable seen_;
  std::vector<std::string> lines_;
};

// One relay on a free loopback port.
struct Relay {
  // `launcher`: a program that starts the relay (its arguments first), such as prlimit.
  explicit Relay(std::map<std::string, std::string> env, std::vector<std::string> launcher = {})
      : child(withArgs(std::move(launcher)), env) {
    const auto line = child.line("\"listening\"");
    EXPECT_TRUE(line) << "the relay did not start";
    if (line) port = std::stoi(line->substr(line->find(':') + 1));
  }
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(20, 0);
    return c;
  }
  httplib::Result chat(const std::string& body) const {
    return client().Post("/api/chat", body, "application/json");
  }
  static std::vector<std::string> withArgs(std::vector<std::string> launcher) {
    for (std::string arg : {WIRELET_RELAY_BINARY, "--listen", "127.0.0.1:0"}) launcher.push_back(arg);
    return launcher;
  }
  Child child;
  int port = 0;
};

// A redis-server of the test's own on a free loopback port, stopped with the test.
struct LocalRedis {
  LocalRedis()
      : port(freePort()),
        child({"/usr/bin/redis-server", "--port", std::to_string(port), "--bind", "127.0.0.1",
               "--save", "", "--appendonly", "no", "--dir", dir.path().string()},
              {}) {
    ready = child.line("Ready to accept connections").has_value();
  }
  // Bind to 0, read the port, let it go.
  static int freePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
  }
  std::string url() const { return "redis://127.0.0.1:" + std::to_string(port); }
  // What redis-cli prints for `command` (its words), trimmed.
  std::string ask(const std::string& command) const {
    const std::string line = "/usr/bin/redis-cli -p " + std::to_string(port) + " " + command;
    std::string out;
    if (FILE* pipe = popen(line.c_str(), "r")) {
      char buffer[256];
      while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
      pclose(pipe);
    }
    while (!out.empty() && std::isspace(static_cast<unsigned char>(out.back()))) out.pop_back();
    return out;
  }

  wirelet::testing::ScratchDir dir{"redis"};
  int port;
  Child child;
  bool ready = false;
};

std::string toolRequest(const std::string& extra = "") {
  return R"({"system":"Be kind.","messages":[{"role":"user","content":"hi"}],"tools":[{"name":"switchTab","description":"Switch.","parameters":{"type":"object","properties":{"tab":{"type":"string"}}}}])" +
         extra + "}";
}

RelayReply sse(std::vector<std::string> pieces, std::chrono::milliseconds gap = 0ms) {
  return {.contentType = "text/event-stream", .pieces = std::move(pieces), .gap = gap};
}

// The relay's own AI is OpenAI-compatible at the stand-in.
std::map<std::string, std::string> builtIn(const LocalRelay& provider,
                                           std::map<std::string, std::string> more = {}) {
  std::map<std::string, std::string> env{{"RELAY_DEFAULT_PROVIDER", "openai"},
                                         {"RELAY_DEFAULT_MODEL", "gpt-4o"},
                                         {"RELAY_DEFAULT_API_KEY", "sk-relay"},
                                         {"RELAY_BASE_URL_OPENAI", provider.base() + "/v1"},
                                         {"RELAY_BASE_URL_ANTHROPIC", provider.base()}};
  env.insert(more.begin(), more.end());
  return env;
}

TEST(RelayServer, AnswersBothModesFromTheProvidersStream) {
  LocalRelay provider;
  Relay relay(builtIn(provider));
  provider.script(sse({wirelet::testing::openaiStream(true)}));
  auto tools = relay.chat(toolRequest());
  ASSERT_TRUE(tools);
  EXPECT_EQ(tools->status, 200);
  EXPECT_EQ(tools->get_header_value("Content-Type"), "application/x-ndjson");
  EXPECT_EQ(tools->body,
            "{\"t\":\"text\",\"v\":\"Hi Mia! \"}\n"
            "{\"t\":\"text\",\"v\":\"Let's blink 💡\"}\n"
            "{\"t\":\"tool\",\"name\":\"setCode\",\"args\":{\"source\":\"void setup(){}\\nvoid loop(){}\"}}\n"
            "{\"t\":\"tool\",\"name\":\"switchTab\",\"args\":{\"tab\":\"code\"}}\n");
  const auto first = provider.requests().back();
  EXPECT_EQ(first.path, "/v1/chat/completions");
  EXPECT_EQ(first.header("authorization"), "Bearer sk-relay");

  // Plain text with the caller's own provider and key.
  provider.script(sse({wirelet::testing::anthropicStream(true)}));
  auto plain = relay.chat(
      R"({"system":"Be kind.","messages":[{"role":"user","content":"hi"}],"stream":true,"provider":"anthropic","model":"claude-sonnet-4-6","apiKey":"sk-ant-own"})");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 200);
  EXPECT_EQ(plain->body, "Hi Mia! Let's blink 💡Ready?");
  EXPECT_EQ(provider.requests().back().header("x-api-key"), "sk-ant-own");

  // The log has one line per request, without keys, prompts or replies.
  EXPECT_TRUE(relay.child.line("\"provider\":\"anthropic\""));
  const auto logged = relay.child.line("\"provider\":\"openai\"");
  ASSERT_TRUE(logged);
  EXPECT_NE(logged->find("\"status\":200"), std::string::npos);
  EXPECT_EQ(logged->find("sk-relay"), std::string::npos);
  EXPECT_EQ(logged->find("Mia"), std::string::npos);
}

TEST(RelayServer, BadInputGetsAClearAnswer) {
  LocalRelay provider;
  Relay relay(builtIn(provider));
  struct Case {
    const char* name;
    std::string body;
    int status;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"too large", toolRequest(R"(,"pad":")" + std::string(1100 * 1024, 'x') + "\""), 413, ""},
      {"not JSON", "{hello", 400, "the body is not JSON"},
      {"a role that is not one", R"({"system":"s","messages":[{"role":"robot","content":"x"}]})", 400,
       "messages[0].role must be \"user\" or \"assistant\""},
      {"tools not a list", toolRequest(R"(,"tools":5)"), 400, ""},
      {"unknown provider",
       R"({"system":"s","messages":[{"role":"user","content":"x"}],"provider":"acme","model":"m","apiKey":"k"})",
       400, "unknown provider: acme"},
      {"a key that would add a header and a request",
       R"({"system":"s","messages":[{"role":"user","content":"x"}],"provider":"openai","model":"m","apiKey":"k\r\nX-Injected: 1\r\n\r\nGET / HTTP/1.1"})",
       400, "apiKey must not hold control characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = relay.chat(c.body);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status);
    if (!c.error.empty()) {
      EXPECT_EQ(nlohmann::json::parse(answer->body)["error"], c.error);
    }
  }
  EXPECT_EQ(relay.client().Get("/api/chat")->status, 405);
  EXPECT_EQ(relay.client().Get("/nothing")->status, 404);
  EXPECT_EQ(relay.client().Get("/healthz")->status, 200);
  EXPECT_TRUE(provider.requests().empty());

  // The provider's refusal reaches the caller in the provider's words and with its status.
  provider.script({.status = 401, .contentType = "application/json",
                   .pieces = {R"({"error":{"message":"Incorrect API key provided: sk-rel***lay.","type":"invalid_request_error","code":"invalid_api_key"}})"}});
  auto refused = relay.chat(toolRequest());
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);
  EXPECT_EQ(refused->body,
            R"({"error":"Incorrect API key provided: sk-rel***lay.","kind":"auth"})");

  // A stream the provider breaks off ends with an error event, never a normal end.
  provider.script(sse({wirelet::testing::chunk(R"({"content":"Hi"})")}));
  auto cut = relay.chat(toolRequest());
  ASSERT_TRUE(cut);
  EXPECT_TRUE(cut->body.starts_with("{\"t\":\"text\",\"v\":\"Hi\"}\n{\"t\":\"error\"")) << cut->body;
}

TEST(RelayServer, WithoutAnAIOfItsOwnItAsksForOne) {
  Relay relay({});
  auto answer = relay.chat(toolRequest());
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 503);
  EXPECT_NE(nlohmann::json::parse(answer->body)["error"].get<std::string>().find("AI settings"),
            std::string::npos);
}

// Waits, if needed, until a new minute has just begun, so a burst of requests falls into one
// counting window.
void startOfAMinute() {
  const auto second = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count() % 60;
  if (second > 50) std::this_thread::sleep_for(std::chrono::seconds(61 - second));
}

TEST(RelayServer, LimitsTheBuiltInAIPerClient) {
  LocalRelay provider;
  Relay relay(builtIn(provider, {{"RELAY_RATE_PER_MINUTE", "2"}, {"RELAY_STREAMS_PER_CLIENT", "1"}}));
  startOfAMinute();
  // One slow answer holds the only stream slot.
  provider.script(sse({wirelet::testing::chunk(R"({"content":"slow"})"),
                       wirelet::testing::chunk("{}", "\"stop\"") + "data: [DONE]\n\n"},
                      1500ms));
  auto slow = std::async(std::launch::async, [&] { return relay.chat(toolRequest()); });
  std::this_thread::sleep_for(500ms);
  auto second = relay.chat(toolRequest());
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 429);
  EXPECT_FALSE(second->get_header_value("Retry-After").empty());
  EXPECT_EQ(slow.get()->status, 200);
  // That was the second request of this minute: the third is one too many.
  auto third = relay.chat(toolRequest());
  ASSERT_TRUE(third);
  EXPECT_EQ(third->status, 429);
  const int retry = std::stoi(third->get_header_value("Retry-After"));
  EXPECT_GT(retry, 0);
  EXPECT_LE(retry, 60);
  // A caller with its own key is not held to the relay's own quota.
  provider.script(sse({wirelet::testing::openaiStream(true)}));
  auto own = relay.chat(toolRequest(R"(,"provider":"openai","model":"gpt-4o","apiKey":"sk-own")"));
  ASSERT_TRUE(own);
  EXPECT_EQ(own->status, 200);
}

// Opens a raw connection, sends a chat request with `body`, reads until the first text event
// (none when `read` is false), then closes the connection.
void readFirstLineAndLeave(int port, const std::string& body, bool read = true) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string request = "POST /api/chat HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                              "application/json\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body;
  ASSERT_EQ(send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  std::string seen;
  char buffer[4096];
  while (read && seen.find("\"t\":\"text\"") == std::string::npos) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  if (read) {
    EXPECT_NE(seen.find("\"t\":\"text\""), std::string::npos) << seen;
  }
  close(fd);
}

TEST(RelayServer, AClientThatLeavesEndsItsProviderCall) {
  LocalRelay provider;
  Relay relay(builtIn(provider));
  std::vector<std::string> pieces;
  for (int i = 0; i < 100; ++i) pieces.push_back(wirelet::testing::chunk(R"({"content":"tick "})"));
  provider.script(sse(pieces, 100ms));
  readFirstLineAndLeave(relay.port, toolRequest());
  const auto left = std::chrono::steady_clock::now();
  while (provider.abandoned() == 0 && std::chrono::steady_clock::now() - left < 5s)
    std::this_thread::sleep_for(20ms);
  EXPECT_EQ(provider.abandoned(), 1);
  const auto logged = relay.child.line("client gone");
  ASSERT_TRUE(logged);

  // Also while the provider has not answered at all yet.
  RelayReply never;
  never.hang = true;
  provider.script(never);
  readFirstLineAndLeave(relay.port, toolRequest(), false);
  EXPECT_TRUE(relay.child.line("\"status\":499", 3s));
}

TEST(RelayServer, SigtermLetsAnOpenStreamFinish) {
  LocalRelay provider;
  Relay relay(builtIn(provider, {{"RELAY_SHUTDOWN_GRACE_SECONDS", "20"}}));
  std::vector<std::string> pieces;
  for (int i = 0; i < 10; ++i) pieces.push_back(wirelet::testing::chunk(R"({"content":"tick "})"));
  pieces.push_back(wirelet::testing::chunk("{}", "\"stop\"") + "data: [DONE]\n\n");
  provider.script(sse(pieces, 100ms));
  auto open = std::async(std::launch::async, [&] { return relay.chat(toolRequest()); });
  std::this_thread::sleep_for(300ms);
  relay.child.signal(SIGTERM);
  auto answer = open.get();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  std::string expected;
  for (int i = 0; i < 10; ++i) expected += "{\"t\":\"text\",\"v\":\"tick \"}\n";
  EXPECT_EQ(answer->body, expected);
  EXPECT_EQ(relay.child.wait(10s), 0);
  EXPECT_FALSE(relay.client().Get("/healthz"));
}

TEST(RelayServer, InstancesShareOneRedisLimit) {
  if (!std::filesystem::exists("/usr/bin/redis-server")) GTEST_SKIP() << "redis-server is missing";
  LocalRedis redis;
  ASSERT_TRUE(redis.ready);
  LocalRelay provider;
  const auto env = builtIn(provider, {{"RELAY_RATE_PER_MINUTE", "2"},
                                      {"RELAY_REDIS_URL", redis.url()}});
  Relay a(env);
  Relay b(env);
  startOfAMinute();
  for (int i = 0; i < 2; ++i) provider.script(sse({wirelet::testing::openaiStream(true)}));
  EXPECT_EQ(a.chat(toolRequest())->status, 200);
  EXPECT_EQ(b.chat(toolRequest())->status, 200);
  // The family's third request this minute is refused, whichever instance it reaches.
  EXPECT_EQ(a.chat(toolRequest())->status, 429);
  EXPECT_EQ(b.chat(toolRequest())->status, 429);
  redis.child.signal(SIGTERM);
  redis.child.wait(5s);
}


// A raw connection to the relay on 127.0.0.1.
// A connection to the relay from `from` (any address of the loopback network).
int connectTo(int port, const char* from = "127.0.0.1") {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in source{};
  source.sin_family = AF_INET;
  inet_pton(AF_INET, from, &source.sin_addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
    close(fd);
    return -1;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Everything the peer sends until it closes, or `patience` passes.
std::string readAll(int fd, std::chrono::milliseconds patience) {
  timeval tv{static_cast<time_t>(patience.count() / 1000),
             static_cast<suseconds_t>((patience.count() % 1000) * 1000)};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string seen;
  char buffer[4096];
  for (;;) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  return seen;
}

std::string rawChat(const std::string& body) {
  return "POST /api/chat HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST(RelayServer, SlowSendersAreClosedAndTheFileLimitIsNeverReached) {
  LocalRelay provider;
  // The relay may open 128 files at most, as a small container might allow.
  Relay relay(builtIn(provider, {{"RELAY_REQUEST_TIMEOUT_SECONDS", "1"}}),
              {"/usr/bin/prlimit", "--nofile=128:128"});
  // 140 connections that send one byte of a request and then nothing: more than it may hold open
  // (the rest wait in the listening queue).
  std::vector<int> slow;
  for (int i = 0; i < 140; ++i) {
    const int fd = connectTo(relay.port, "127.0.0.2");
    if (fd < 0) break;
    send(fd, "P", 1, MSG_NOSIGNAL);
    slow.push_back(fd);
  }
  EXPECT_EQ(slow.size(), 140u);
  // The relay keeps answering: slow connections are closed at their deadline and the rest wait
  // their turn instead of exhausting the files.
  const auto asked = std::chrono::steady_clock::now();
  auto health = relay.client().Get("/healthz");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 15s);
  // Each slow one is closed within its deadline after it was let in.
  int closed = 0;
  for (int fd : slow) {
    timeval tv{8, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char byte;
    if (recv(fd, &byte, 1, 0) == 0) ++closed;  // the relay's end, not the wait running out
    close(fd);
  }
  EXPECT_EQ(closed, 140);
  EXPECT_FALSE(relay.child.line("Too many open files", 100ms));
  EXPECT_EQ(relay.client().Get("/healthz")->status, 200);

  // A header line that never ends is cut off at the head's size limit, not read into memory.
  const int endless = connectTo(relay.port);
  ASSERT_GE(endless, 0);
  const std::string head = "GET /healthz HTTP/1.1\r\nX-Long: ";
  send(endless, head.data(), head.size(), MSG_NOSIGNAL);
  timeval wait{5, 0};
  setsockopt(endless, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
  setsockopt(endless, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  const std::string filler(64 * 1024, 'a');
  send(endless, filler.data(), filler.size(), MSG_NOSIGNAL);
  char answer[64] = {};
  const ssize_t got = recv(endless, answer, sizeof answer - 1, 0);
  // Refused with an error status, or the connection ended; never left waiting for more.
  const bool refused = got > 0    ? std::string(answer).starts_with("HTTP/1.1 4")
                       : got == 0 ? true
                                  : errno != EAGAIN && errno != EWOULDBLOCK;
  EXPECT_TRUE(refused) << (got > 0 ? answer : std::strerror(errno));
  close(endless);
  EXPECT_EQ(relay.client().Get("/healthz")->status, 200);
}

// Idle connections cannot lock everyone else out: one address holds only its share, and when
// every slot is taken the one idle longest makes room.
TEST(RelayServer, IdleConnectionsNeverKeepOthersOut) {
  LocalRelay provider;
  Relay relay(builtIn(provider, {{"RELAY_MAX_CONNECTIONS", "64"}}));
  const auto healthy = [&] {
    auto health = relay.client().Get("/healthz");
    return health && health->status == 200;
  };
  std::vector<int> idle;
  // One address opens far more than its share; then many addresses fill every slot.
  for (int i = 0; i < 100; ++i) idle.push_back(connectTo(relay.port, "127.0.0.2"));
  EXPECT_TRUE(healthy());
  for (int a = 3; a < 23; ++a)
    for (int i = 0; i < 5; ++i) idle.push_back(connectTo(relay.port, ("127.0.0." + std::to_string(a)).c_str()));
  EXPECT_TRUE(healthy());
  // The first address kept at most its share (an eighth, at least 8) of the connections it made.
  int kept = 0;
  for (std::size_t i = 0; i < 100; ++i) {
    pollfd gone{idle[i], POLLIN, 0};
    if (poll(&gone, 1, 0) == 0) ++kept;
  }
  EXPECT_LE(kept, 8);
  for (int fd : idle) close(fd);
}

// A request whose length the relay and a proxy in front of it could read differently is refused,
// and nothing after it on the connection is taken for a request.
TEST(RelayServer, ARequestOfAmbiguousLengthIsRefused) {
  LocalRelay provider;
  Relay relay(builtIn(provider));
  const std::string smuggled = "GET /nothing HTTP/1.1\r\nHost: x\r\n\r\n";
  for (const std::string& head :
       {"POST /api/chat HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\nContent-Length: " +
            std::to_string(2 + smuggled.size()) + "\r\n\r\n{}" + smuggled,
        "POST /api/chat HTTP/1.1\r\nHost: x\r\nTransfer-Encoding : chunked\r\nContent-Length: 2\r\n\r\n{}" +
            smuggled}) {
    const int fd = connectTo(relay.port);
    ASSERT_GE(fd, 0);
    send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    const std::string answer = readAll(fd, 10s);
    close(fd);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 400")) << answer;
    EXPECT_EQ(answer.find("HTTP/1.1 404"), std::string::npos) << "the rest was read as a request: " << answer;
  }
  EXPECT_TRUE(provider.requests().empty());
}

TEST(RelayServer, AHostileProviderEndsItsOwnStreamNotTheRelay) {
  LocalRelay provider;
  Relay relay(builtIn(provider));
  // A tool call index of 10^12.
  provider.script(sse({wirelet::testing::chunk(
      R"({"tool_calls":[{"index":1000000000000,"id":"x","function":{"name":"run","arguments":"{}"}}]})")}));
  auto huge = relay.chat(toolRequest());
  ASSERT_TRUE(huge);
  EXPECT_EQ(huge->body, "{\"t\":\"error\",\"v\":\"a tool call index is out of range\",\"kind\":\"other\"}\n");
  // An answer that streams on and on: the relay reads no further than the cap and lets it go.
  std::vector<std::string> endless;
  for (int i = 0; i < 2000; ++i)
    endless.push_back(wirelet::testing::chunk(R"({"content":")" + std::string(1000, 'a') + "\"}"));
  provider.script(sse(endless, 1ms));
  auto flood = relay.chat(toolRequest());
  ASSERT_TRUE(flood);
  EXPECT_LT(flood->body.size(), 80u * 1024);
  EXPECT_TRUE(flood->body.ends_with(
      "{\"t\":\"error\",\"v\":\"the answer is longer than 64 KB\",\"kind\":\"other\"}\n"))
      << flood->body.substr(flood->body.size() - 200);
  const auto cut = std::chrono::steady_clock::now();
  while (provider.abandoned() == 0 && std::chrono::steady_clock::now() - cut < 5s)
    std::this_thread::sleep_for(20ms);
  EXPECT_EQ(provider.abandoned(), 1);
  EXPECT_EQ(relay.client().Get("/healthz")->status, 200);
}

TEST(RelayServer, AHalfClosedClientStillGetsItsAnswer) {
  LocalRelay provider;
  Relay relay(builtIn(provider));
  std::vector<std::string> pieces = {wirelet::testing::chunk(R"({"content":"Hi"})"),
                                     wirelet::testing::chunk("{}", "\"stop\"") + "data: [DONE]\n\n"};
  provider.script(sse(pieces, 700ms));
  const int fd = connectTo(relay.port);
  ASSERT_GE(fd, 0);
  const std::string request = rawChat(toolRequest());
  ASSERT_EQ(send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  shutdown(fd, SHUT_WR);
  const std::string answer = readAll(fd, 10s);
  close(fd);
  EXPECT_NE(answer.find("HTTP/1.1 200"), std::string::npos) << answer;
  EXPECT_NE(answer.find("{\"t\":\"text\",\"v\":\"Hi\"}"), std::string::npos) << answer;
}

TEST(RelayServer, ACallerWithItsOwnKeyCannotTakeEverySlot) {
  LocalRelay provider;
  Relay relay(builtIn(provider, {{"RELAY_OWN_STREAMS_PER_CLIENT", "1"}}));
  provider.script(sse({wirelet::testing::chunk(R"({"content":"slow"})"),
                       wirelet::testing::chunk("{}", "\"stop\"") + "data: [DONE]\n\n"},
                      1500ms));
  const std::string own = toolRequest(R"(,"provider":"openai","model":"gpt-4o","apiKey":"sk-own")");
  auto first = std::async(std::launch::async, [&] { return relay.chat(own); });
  std::this_thread::sleep_for(500ms);
  auto second = relay.chat(own);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 429);
  EXPECT_EQ(first.get()->status, 200);
}

TEST(RelayServer, SigtermTellsOpenStreamsAndLateRequestsThatItIsStopping) {
  LocalRelay provider;
  Relay relay(builtIn(provider, {{"RELAY_SHUTDOWN_GRACE_SECONDS", "1"}}));
  std::vector<std::string> pieces;
  for (int i = 0; i < 40; ++i) pieces.push_back(wirelet::testing::chunk(R"({"content":"tick "})"));
  provider.script(sse(pieces, 100ms));
  // One stream that will not finish within the grace period, and a connection kept open.
  auto open = std::async(std::launch::async, [&] { return relay.chat(toolRequest()); });
  const int idle = connectTo(relay.port);
  ASSERT_GE(idle, 0);
  std::this_thread::sleep_for(300ms);
  relay.child.signal(SIGTERM);
  std::this_thread::sleep_for(200ms);
  // A request arriving now gets a real answer saying so.
  const std::string late = rawChat(toolRequest());
  send(idle, late.data(), late.size(), MSG_NOSIGNAL);
  const std::string refused = readAll(idle, 5s);
  close(idle);
  EXPECT_NE(refused.find("HTTP/1.1 503"), std::string::npos) << refused;
  EXPECT_NE(refused.find("\"error\":\"the relay is shutting down\""), std::string::npos) << refused;
  auto answer = open.get();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_TRUE(answer->body.ends_with(
      "{\"t\":\"error\",\"v\":\"the relay is restarting; ask again in a moment\",\"kind\":\"busy\"}\n"))
      << answer->body;
  EXPECT_EQ(relay.child.wait(10s), 0);
}

// A relay whose own AI's port is closed, so each answer comes as soon as the request is admitted,
// sharing its limits (`streams` open answers a client) through `redis`.
std::map<std::string, std::string> unreachableProviderWith(const LocalRedis& redis, const char* streams) {
  return {{"RELAY_DEFAULT_PROVIDER", "openai"},       {"RELAY_DEFAULT_MODEL", "gpt-4o"},
          {"RELAY_DEFAULT_API_KEY", "sk-relay"},      {"RELAY_BASE_URL_OPENAI", "http://127.0.0.1:1/v1"},
          {"RELAY_REDIS_URL", redis.url()},           {"RELAY_RATE_PER_MINUTE", "1000"},
          {"RELAY_STREAMS_PER_CLIENT", streams}};
}

// What was taken or given back while Redis stalled comes right once it answers: no client stays
// locked out, and no slot is left behind.
TEST(RelayServer, AfterARedisStallTheCountsComeBackToTheTruth) {
  if (!std::filesystem::exists("/usr/bin/redis-server")) GTEST_SKIP() << "redis-server is missing";
  LocalRedis redis;
  ASSERT_TRUE(redis.ready);
  Relay relay(unreachableProviderWith(redis, "2"));
  // One request after another: each is answered (the provider cannot be reached) and gives its
  // slot back, so none is ever refused for too many open answers.
  const auto oneByOne = [&](int count) {
    int answered = 0;
    for (int i = 0; i < count; ++i)
      if (auto result = relay.chat(toolRequest()); result && result->status == 502) ++answered;
    return answered;
  };
  EXPECT_EQ(oneByOne(3), 3);
  redis.child.signal(SIGSTOP);
  // Asked on and on through three seconds of the stall: the relay tries Redis again once a
  // second, and each try leaves a script that Redis runs when it wakes.
  int stalled = 0;
  for (int i = 0; i < 12; ++i, std::this_thread::sleep_for(250ms)) stalled += oneByOne(1);
  EXPECT_EQ(stalled, 12);
  EXPECT_TRUE(relay.child.line("redis did not answer"));
  redis.child.signal(SIGCONT);
  // Asked on and on while the relay comes back to Redis (it tries again once a second).
  int answered = 0;
  for (int i = 0; i < 30; ++i, std::this_thread::sleep_for(100ms)) answered += oneByOne(1);
  EXPECT_EQ(answered, 30) << "a client locked out after the stall";
  // Nothing is left open in Redis once every answer is done.
  std::string open;
  for (int i = 0; i < 100 && (open = redis.ask("ZCARD wirelet-relay:slots:127.0.0.1")) != "0"; ++i)
    std::this_thread::sleep_for(100ms);
  EXPECT_EQ(open, "0");
}

TEST(RelayServer, ARedisThatStallsOrDiesNeverStopsTheRelay) {
  if (!std::filesystem::exists("/usr/bin/redis-server")) GTEST_SKIP() << "redis-server is missing";
  LocalRedis redis;
  ASSERT_TRUE(redis.ready);
  // The provider's port is closed, so each answer comes as soon as the relay has admitted the
  // request: what is timed is the relay alone.
  Relay relay(unreachableProviderWith(redis, "100"));
  const auto burst = [&](int count) {
    std::vector<std::future<httplib::Result>> answers;
    for (int i = 0; i < count; ++i)
      answers.push_back(std::async(std::launch::async, [&] { return relay.chat(toolRequest()); }));
    int answered = 0;
    for (auto& answer : answers)
      if (auto result = answer.get(); result && result->status == 502 &&
                                      result->body.find("could not reach openai") != std::string::npos)
        ++answered;
    return answered;
  };
  EXPECT_EQ(burst(5), 5);
  // Redis stops answering: every request is still answered, from the limits kept in the relay.
  redis.child.signal(SIGSTOP);
  const auto paused = std::chrono::steady_clock::now();
  EXPECT_EQ(burst(20), 20);
  EXPECT_LT(std::chrono::steady_clock::now() - paused, 5s);
  EXPECT_TRUE(relay.child.line("redis did not answer"));
  redis.child.signal(SIGCONT);
  std::this_thread::sleep_for(1200ms);
  EXPECT_EQ(burst(20), 20);
  // Redis dies under load.
  auto during = std::async(std::launch::async, [&] { return burst(20); });
  std::this_thread::sleep_for(50ms);
  redis.child.signal(SIGKILL);
  EXPECT_EQ(during.get(), 20);
  std::this_thread::sleep_for(1200ms);
  EXPECT_EQ(burst(10), 10);
  EXPECT_EQ(relay.client().Get("/healthz")->status, 200);
  EXPECT_FALSE(relay.child.wait(100ms)) << "the relay exited";
}

}  // namespace
