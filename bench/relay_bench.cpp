// How fast the tutor's reply stream is read, and how long a streamed text event takes from the
// socket to a view-model patch ready for the page.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "base/manual_loop.h"
#include "base/utf8.h"
#include "platform/curl_http.h"
#include "ports/fallback_adapters.h"
#include "tutor/relay_client.h"
#include "workspace/tutor_turn.h"
#include "workspace/view_model.h"
#include "workspace/workspace.h"

using namespace wirelet;
using Clock = std::chrono::steady_clock;

namespace {

// About 1 MB of text events, mixed English and Chinese, as the relay sends a long reply.
std::string megabyteStream() {
  std::string stream;
  // The size is tested before each turn, so the stream ends at or just past 1,048,576 bytes and
  // always on a whole event.
  for (int i = 0; stream.size() < (1u << 20); ++i) {
    // Within the raw string \n stays a backslash and an n, a JSON escape inside the text. Only the
    // "\n" added at the end is a real line break, and it is what ends the event.
    stream += R"({"t":"text","v":"Step )" + std::to_string(i) +
              R"(: connect the LED 接到 pin 13 — then press ▶ Run 🙂\n"})" + "\n";
    // Puts a tool call after text events 0, 50, 100 and so on, so the reader also meets events
    // that aren't text.
    if (i % 50 == 0)
      stream += R"({"t":"tool","name":"switchTab","args":{"tab":"code"}})"
                "\n";
  }
  return stream;
}

void BM_ReadEventStream(benchmark::State& state) {
  const std::string stream = megabyteStream();
  const auto chunk = static_cast<std::size_t>(state.range(0));
  std::size_t updates = 0;
  for (auto _ : state) {
    // Both objects carry state from one piece to the next, so each pass needs new ones.
    base::Utf8StreamDecoder decoder;
    tutor::RelayEventStream events;
    // With a chunk of 1 the Chinese characters and the emoji arrive split across feeds, and the
    // decoder has to join them. substr shortens the last piece to what is left.
    for (std::size_t at = 0; at < stream.size(); at += chunk) {
      const std::string text = decoder.feed(std::string_view(stream).substr(at, chunk));
      events.feed(text, [&](const std::string&) { ++updates; });
    }
    benchmark::DoNotOptimize(events.text().size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
  // The updates add up over all passes, so dividing gives the callbacks for one reading of the
  // stream.
  state.counters["events"] = static_cast<double>(updates) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ReadEventStream)->Arg(1)->Arg(1024)->Arg(64 * 1024)->Unit(benchmark::kMillisecond);

// Keeps items in memory, so the disk plays no part in the timing. A missing key gives nullopt,
// which is distinct from a stored empty string.
class Storage final : public ports::StoragePort {
 public:
  std::optional<std::string> getItem(const std::string& key) override {
    const auto it = items_.find(key);
    return it == items_.end() ? std::nullopt : std::optional(it->second);
  }
  void setItem(const std::string& key, const std::string& value) override { items_[key] = value; }
  void removeItem(const std::string& key) override { items_.erase(key); }

 private:
  std::map<std::string, std::string> items_;
};

// A relay on 127.0.0.1 that writes one text event each time it is told to, noting the moment.
class PacedRelay {
 public:
  PacedRelay() {
    server_.Post("/api/chat", [this](const httplib::Request&, httplib::Response& response) {
      response.set_chunked_content_provider(
          "application/x-ndjson", [this](std::size_t, httplib::DataSink& sink) {
            std::unique_lock lock(mutex_);
            // Runs on a server thread and blocks until an event is owed or the relay is stopping.
            // Comparing two counters means a sendOne() made before this wait is not lost.
            signal_.wait(lock, [this] { return wanted_ > written_ || stopped_; });
            if (stopped_) {
              sink.done();
              return true;
            }
            ++written_;
            const std::string event = R"({"t":"text","v":"word )" + std::to_string(written_) +
                                      R"( — 词 "})"
                                      "\n";
            // Stamped just before the write, with the lock held until the write returns. A call to
            // sentAt() meanwhile has to wait, and then gets this event's moment.
            sentAt_ = Clock::now();
            return sink.write(event.data(), event.size());
          });
    });
    // Bound before the thread starts, so url() has the real port as soon as the constructor
    // returns.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~PacedRelay() {
    {
      // The flag is set under the lock, which is then released so that a waiting provider can
      // wake, see it and finish. Without the wake-up, join() could wait for ever on a provider
      // that is still blocked.
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    signal_.notify_all();
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/api/chat"; }
  void sendOne() {
    std::lock_guard lock(mutex_);
    ++wanted_;
    signal_.notify_all();
  }
  Clock::time_point sentAt() {
    std::lock_guard lock(mutex_);
    return sentAt_;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable signal_;
  int wanted_ = 0, written_ = 0;
  bool stopped_ = false;
  Clock::time_point sentAt_;
};

void BM_TextEventToPatch(benchmark::State& state) {
  // Declared first and so destroyed last, after the workspace and the registry with its chat
  // client.
  PacedRelay relay;
  base::ManualLoop loop;
  ports::PortRegistry registry;
  registry.setStorageAdapter(std::make_shared<Storage>());
  registry.setToolchainAdapter(std::make_shared<ports::FallbackToolchainAdapter>(loop));
  registry.setUpdaterAdapter(std::make_shared<ports::FallbackUpdaterAdapter>(loop));
  registry.setAIGateway(std::make_shared<tutor::RelayChatClient>(
      loop, std::make_shared<platform::CurlHttpClient>(loop), relay.url(), nullptr));
  workspace::Workspace ws(registry, loop);
  workspace::TutorTurnFlow turns(ws, registry);
  ws.attach({&turns, nullptr, nullptr});
  bool patched = false;
  std::size_t patchBytes = 0;
  // Dumping the patch here puts its serialising inside the measured span, since the end time is
  // taken only after this has run.
  workspace::ViewPublisher publisher(ws, [&](const nlohmann::ordered_json& patch) {
    patched = true;
    patchBytes = patch.dump().size();
  });
  ws.setInput("tell me a long story");
  // Starts one turn whose reply stays open, and each iteration below adds one event to it.
  ws.submitInput();
  for (auto _ : state) {
    // Cleared before the event is asked for; clearing it afterwards could wipe out a patch that
    // had already come.
    patched = false;
    relay.sendOne();
    while (!patched) {
      // The 100 ms only bounds a single wait. The outer loop goes round until a patch has arrived.
      loop.waitForPosted(std::chrono::milliseconds(100));
      loop.runPending();
    }
    const auto done = Clock::now();
    // Counts from the relay's own stamp, in seconds, so the time sendOne() takes to wake the
    // server thread is left out.
    state.SetIterationTime(std::chrono::duration<double>(done - relay.sentAt()).count());
  }
  state.counters["patch_bytes"] = static_cast<double>(patchBytes);
}
// The count is fixed because the events all join one growing reply: each run then ends with the
// same 300 events in it.
BENCHMARK(BM_TextEventToPatch)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
