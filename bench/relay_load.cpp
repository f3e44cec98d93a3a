// Many tutors at once through one wirelet-relay: a provider stand-in (OpenAI-compatible, on
// 127.0.0.1) streams a fixed script to every request, N clients read the relay's NDJSON at the
// same time. Prints whether every stream came through whole and identical, the relay's memory
// per open stream, the delay the relay adds to each event, and events per second.
//
//   relay_load RELAY_BINARY [STREAMS] [EVENTS] [GAP_MS]
#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <netinet/tcp.h>
#include <event2/http.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "base/js_text.h"
#include "relay_server/curl_multi_http.h"
#include "relay_server/libevent_loop.h"

using namespace wirelet;
using Json = nlohmann::ordered_json;

namespace {

long long nowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Finds the VmRSS line and reads the number after its six-character label; stol skips the blanks
// and stops before the unit, so "VmRSS:   5120 kB" gives 5120. Returns 0 if there is no such line,
// for example once the process has gone.
long rssKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

std::string sse(const Json& delta, const char* finish = nullptr) {
  Json chunk = {{"id", "chatcmpl-1"}, {"object", "chat.completion.chunk"}, {"model", "gpt-4o"}};
  Json choice = {{"index", 0}, {"delta", delta}};
  // The key is always present, with null in each chunk that doesn't finish the answer. The blank
  // line that closes the string marks the end of the SSE event.
  choice["finish_reason"] = finish ? Json(finish) : Json(nullptr);
  chunk["choices"] = Json::array({choice});
  return "data: " + base::jsonText(chunk) + "\n\n";
}

// The stand-in's answer to one request: `events` text pieces `gap` apart, each carrying the
// moment it was written, then one tool call and [DONE].
struct Answer {
  // The order of these fields matters, because the request handler fills them by position.
  relay_server::LibeventLoop* loop;
  evhttp_request* req;
  int sent = 0;
  int events;
  int gapMs;

  void write(const std::string& text) {
    evbuffer* buffer = evbuffer_new();
    evbuffer_add(buffer, text.data(), text.size());
    evhttp_send_reply_chunk(req, buffer);
    // Sending empties the buffer but leaves it with the caller, so it has to be freed here.
    evbuffer_free(buffer);
  }
  // Sends one piece and sets a timer for the next. With 20 events, calls 1 to 20 write pieces 0 to
  // 19, and call 21, one gap later, writes the ending.
  void next() {
    if (sent == events) {
      write(sse({{"tool_calls", Json::array({{{"index", 0}, {"id", "call_1"}, {"type", "function"},
                                              {"function", {{"name", "switchTab"}, {"arguments", "{\"tab\":\"code\"}"}}}}})}}));
      write(sse(Json::object(), "tool_calls") + "data: [DONE]\n\n");
      evhttp_send_reply_end(req);
      // The object was made with new and has no other owner. No timer is pending at this point,
      // since only the text path sets one, and no member may be touched after this line.
      delete this;
      return;
    }
    // The reader relies on this shape: text, '@', nanoseconds, '|'. The bar also ends the number
    // when it is parsed.
    write(sse({{"content", "piece " + std::to_string(sent++) + " @" + std::to_string(nowNs()) + "|"}}));
    loop->after(std::chrono::milliseconds(gapMs), [this] { next(); });
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: relay_load RELAY_BINARY [STREAMS] [EVENTS] [GAP_MS]\n";
    return 2;
  }
  const int streams = argc > 2 ? std::stoi(argv[2]) : 1000;
  const int events = argc > 3 ? std::stoi(argv[3]) : 20;
  const int gapMs = argc > 4 ? std::stoi(argv[4]) : 100;
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  // Raises the soft limit to the hard one, as each stream takes at least one socket. Doing it
  // before the forks lets both children inherit it.
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);
  // Without this, writing to a connection the other side has closed would end the process. An
  // ignored signal stays ignored across fork and exec.
  signal(SIGPIPE, SIG_IGN);

  // The handler below is a plain function pointer and can't capture these values, so it reads them
  // from the environment. They must be set before the fork.
  setenv("LOAD_EVENTS", std::to_string(events).c_str(), 1);
  setenv("LOAD_GAP", std::to_string(gapMs).c_str(), 1);
  // The provider stand-in, in a process of its own so it does not share a thread with the clients.
  int portPipe[2];
  if (pipe(portPipe) != 0) return 1;
  // Forked before the parent makes its own loop or any thread, so the child starts without copies
  // of them.
  const pid_t standIn = fork();
  if (standIn == 0) {
    relay_server::LibeventLoop own;
    evhttp* provider = evhttp_new(own.base());
    evhttp_set_gencb(
        provider,
        [](evhttp_request* req, void* arg) {
          auto* l = static_cast<relay_server::LibeventLoop*>(arg);
          const int on = 1;
          // Sends each small chunk at once. Otherwise the kernel might hold it back to join it
          // with the next, and that wait would be counted as delay.
          setsockopt(bufferevent_getfd(evhttp_connection_get_bufferevent(evhttp_request_get_connection(req))),
                     IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
          evhttp_add_header(evhttp_request_get_output_headers(req), "Content-Type", "text/event-stream");
          evhttp_send_reply_start(req, 200, "OK");
          // Streams are spread over the gap, as real tutors' answers are, not all in step.
          static int arrived = 0;
          const int gap = std::stoi(getenv("LOAD_GAP"));
          auto* answer = new Answer{l, req, 0, std::stoi(getenv("LOAD_EVENTS")), gap};
          // With a gap of 100 the first stream starts after 0 ms, the second after 1 ms, and the
          // 101st after 0 again. The max keeps a gap of 0 from dividing by zero.
          l->after(std::chrono::milliseconds(arrived++ % std::max(gap, 1)), [answer] { answer->next(); });
        },
        &own);
    // Port 0 lets the kernel choose, so getsockname has to ask which one it was. The socket is
    // bound before the port is sent, so the relay can't be pointed at it too early.
    evhttp_bound_socket* bound = evhttp_bind_socket_with_handle(provider, "127.0.0.1", 0);
    sockaddr_in address{};
    socklen_t size = sizeof address;
    getsockname(evhttp_bound_socket_get_fd(bound), reinterpret_cast<sockaddr*>(&address), &size);
    const int port = ntohs(address.sin_port);
    if (write(portPipe[1], &port, sizeof port) != sizeof port) _exit(1);
    own.run();
    // _exit skips the exit handlers and stdio buffers copied from the parent.
    _exit(0);
  }
  int providerPort = 0;
  if (read(portPipe[0], &providerPort, sizeof providerPort) != sizeof providerPort) return 1;
  relay_server::LibeventLoop loop;

  // The relay, with the stand-in as its own AI and limits out of the way.
  int out[2];
  if (pipe(out) != 0) return 1;
  const pid_t relay = fork();
  if (relay == 0) {
    // The relay's standard output becomes the pipe, which is how the parent learns its port.
    dup2(out[1], 1);
    close(out[0]);
    setenv("RELAY_DEFAULT_PROVIDER", "openai", 1);
    setenv("RELAY_DEFAULT_MODEL", "gpt-4o", 1);
    setenv("RELAY_DEFAULT_API_KEY", "sk-bench", 1);
    setenv("RELAY_BASE_URL_OPENAI", ("http://127.0.0.1:" + std::to_string(providerPort) + "/v1").c_str(), 1);
    setenv("RELAY_RATE_PER_MINUTE", "1000000", 1);
    setenv("RELAY_STREAMS_PER_CLIENT", "1000000", 1);
    setenv("RELAY_MAX_STREAMS", "100000", 1);
    execl(argv[1], argv[1], "--listen", "127.0.0.1:0", static_cast<char*>(nullptr));
    // Reached only if execl fails. The pipe then closes with nothing written, and the parent's
    // fgets gives up.
    _exit(127);
  }
  // The parent must drop its copy of the write end, or fgets would never see the end of the output
  // if the relay died early.
  close(out[1]);
  FILE* relayOut = fdopen(out[0], "r");
  char line[256] = {};
  if (!fgets(line, sizeof line, relayOut)) return 1;
  const int relayPort = std::stoi(std::string(line).substr(std::string(line).find(':') + 1));
  // Drain the relay's log lines so it never blocks on a full pipe.
  std::thread([relayOut] {
    char buffer[4096];
    while (fgets(buffer, sizeof buffer, relayOut)) {
    }
  }).detach();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const long idleKiB = rssKiB(relay);

  relay_server::CurlMultiHttpClient http(loop);
  struct Stream {
    std::string body;
    bool ok = false;
    int status = 0;
  };
  // Sized once and never grown, because the callbacks hold pointers to its elements.
  std::vector<Stream> results(static_cast<std::size_t>(streams));
  std::vector<double> delaysMs;
  delaysMs.reserve(static_cast<std::size_t>(streams * events));
  std::vector<std::shared_ptr<ports::HttpExchange>> open;
  int finished = 0;
  // The highest of nine readings, at 10 to 90 per cent of the script's length. With the default 20
  // events 100 ms apart, that is every 200 ms from 200 to 1,800.
  long peakKiB = 0;
  const std::string body =
      R"({"system":"Be kind.","messages":[{"role":"user","content":"hi"}],"tools":[{"name":"switchTab","description":"Switch.","parameters":{"type":"object","properties":{"tab":{"type":"string"}}}}]})";
  // "direct": the same clients read the stand-in itself, which shows what the harness alone costs.
  const bool direct = getenv("LOAD_DIRECT") != nullptr;
  const std::string target = direct ? "http://127.0.0.1:" + std::to_string(providerPort) + "/v1/chat/completions"
                                    : "http://127.0.0.1:" + std::to_string(relayPort) + "/api/chat";
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < streams; ++i) {
    Stream* stream = &results[static_cast<std::size_t>(i)];
    // Holds the unfinished line of this stream between pieces. The callback shares ownership, so
    // it lasts as long as the callback does.
    auto pending = std::make_shared<std::string>();
    open.push_back(http.send(
        {"POST", target, {{"content-type", "application/json"}}, body},
        {.onStatus = [stream](int status) { stream->status = status; },
         .onBody =
             [stream, pending, &delaysMs, direct](std::string_view piece) {
               // Taken once per piece, before any parsing, so the harness's own JSON work on this
               // piece isn't counted as delay.
               const long long now = nowNs();
               pending->append(piece);
               // Pieces need not match lines: one may hold several or only part of one. Whole
               // lines are taken off the front, and the tail waits for the next piece.
               for (std::size_t feed; (feed = pending->find('\n')) != std::string::npos;) {
                 std::string text = pending->substr(0, feed);
                 pending->erase(0, feed + 1);
                 Json event = Json::parse(text, nullptr, false);
                 if (text.rfind("data: {", 0) == 0) {  // the stand-in's own SSE, read directly
                   const Json chunk = Json::parse(text.substr(6), nullptr, false);
                   const Json* choices = base::member(chunk, "choices");
                   const Json* delta = choices && choices->is_array() && !choices->empty()
                                           ? base::member(choices->front(), "delta") : nullptr;
                   const Json* content = delta ? base::member(*delta, "content") : nullptr;
                   // In direct mode the tool call and finish chunks carry no text and are dropped
                   // here.
                   if (content == nullptr || !content->is_string()) continue;
                   // Reshaped like the relay's own event, so both modes share the code below.
                   event = {{"t", "text"}, {"v", *content}};
                 } else if (direct) {
                   continue;
                 }
                 if (event.value("t", "") == "text") {
                   const std::string v = event.value("v", "");
                   const auto at = v.find('@');
                   // For "piece 3 @5000000|" read at 7,500,000 ns this records 2.5 ms. The line
                   // below keeps "piece 3 |", without the time, so that bodies can be compared.
                   delaysMs.push_back(static_cast<double>(now - std::stoll(v.substr(at + 1))) / 1e6);
                   stream->body += v.substr(0, at) + "|";
                 } else {
                   // Other events are kept word for word, so an unexpected one makes the body
                   // differ from the script.
                   stream->body += text + "\n";
                 }
               }
             },
         .onEnd =
             [stream, &finished, &loop, streams](std::expected<void, std::string> outcome) {
               stream->ok = outcome.has_value();
               // Failed streams count too, so one that ends in an error doesn't keep the loop
               // running.
               if (++finished == streams) loop.stop();
             }}));
  }
  // Memory while every stream is open: sampled through the middle of the script.
  for (int t = 1; t < 10; ++t)
    loop.after(std::chrono::milliseconds(events * gapMs * t / 10),
               [&] { peakKiB = std::max(peakKiB, rssKiB(relay)); });
  loop.run();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  // Two events would give "piece 0 |piece 1 |" and then the tool line, in the form the relay sends
  // it rather than the provider's.
  std::string expected;
  for (int i = 0; i < events; ++i) expected += "piece " + std::to_string(i) + " |";
  expected += R"({"t":"tool","name":"switchTab","args":{"tab":"code"}})" "\n";
  const auto whole = std::count_if(results.begin(), results.end(), [&](const Stream& s) {
    return s.ok && s.status == 200 && s.body == expected;
  });
  std::sort(delaysMs.begin(), delaysMs.end());
  const auto quantile = [&](double q) {
    // Needs the sorted list and takes the rank at or below q. With 20,000 delays, p99 is index
    // 19,799 and p50 index 9,999. An empty list gives 0.
    return delaysMs.empty() ? 0.0 : delaysMs[static_cast<std::size_t>(q * static_cast<double>(delaysMs.size() - 1))];
  };
  if (direct) std::printf("(direct to the stand-in, no relay)\n");
  std::printf("relay load: %d concurrent tool-mode streams of %d text events + 1 tool call, %d ms apart\n",
              streams, events, gapMs);
  std::printf("  complete and identical to the script: %ld of %d\n", static_cast<long>(whole), streams);
  // Only the growth over the idle reading is shared out: 10,000 KiB idle and 50,000 at the peak
  // with 1,000 streams is 40.0 each.
  std::printf("  relay memory: %ld KiB idle, %ld KiB with every stream open: %.1f KiB per open stream\n",
              idleKiB, peakKiB, static_cast<double>(peakKiB - idleKiB) / streams);
  std::printf("  delay per event, provider write to client read: p50 %.2f ms, p99 %.2f ms, max %.2f ms\n",
              quantile(0.5), quantile(0.99), delaysMs.empty() ? 0.0 : delaysMs.back());
  std::printf("  %zu events in %.2f s: %.0f events per second\n", delaysMs.size(), seconds,
              static_cast<double>(delaysMs.size()) / seconds);
  {
    std::ifstream stat("/proc/" + std::to_string(relay) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name stands in brackets and may itself hold spaces or brackets, so splitting
    // starts after the last one. Counted from there, items 11 and 12 are user and system time.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::vector<std::string> f{std::istream_iterator<std::string>(fields), {}};
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    // Both are in clock ticks: 150 and 50 at 100 ticks a second make 2.00 s. The relay must not
    // have been reaped yet, or its entry would be gone.
    const double busy = (std::stod(f[11]) + std::stod(f[12])) / ticks;
    std::printf("  relay CPU: %.2f s user+system for the run (%.0f %% of one core)\n", busy,
                100 * busy / seconds);
  }
  kill(relay, SIGTERM);
  waitpid(relay, nullptr, 0);
  kill(standIn, SIGKILL);
  waitpid(standIn, nullptr, 0);
  // Direct bodies never hold the tool line, so they can't equal the script; that mode reports
  // success regardless of the comparison.
  return direct || whole == streams ? 0 : 1;
}
