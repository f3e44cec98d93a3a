#include "relay_server/limits.h"

#include <hiredis/adapters/libevent.h>
#include <hiredis/async.h>

#include <expected>
#include <memory>
#include <utility>
#include <deque>

#include "base/uuid.h"

namespace wirelet::relay_server {

long long epochSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

namespace {

constexpr int kStreamRetryAfter = 10;

int untilNextMinute() { return static_cast<int>(60 - epochSeconds() % 60); }

Verdict tooManyRequests() {
  return {false, untilNextMinute(), "too many requests from this address; try again in a minute"};
}

Verdict tooManyStreams() {
  return {false, kStreamRetryAfter, "too many answers open at once from this address"};
}

class MemoryLimiter final : public Limiter {
 public:
  explicit MemoryLimiter(LimitSettings settings) : settings_(settings) {}

  void admit(const std::string& client, std::function<void(Verdict)> done) override {
    Client& c = clients_[client];
    const long long minute = epochSeconds() / 60;
    if (c.minute != minute) {
      c.minute = minute;
      c.requests = 0;
    }
    if (++c.requests > settings_.requestsPerMinute) return done(tooManyRequests());
    if (c.streams >= settings_.streamsPerClient) return done(tooManyStreams());
    ++c.streams;
    done({});
  }

  void release(const std::string& client, const std::string& = {}) override {
    auto found = clients_.find(client);
    if (found == clients_.end()) return;
    if (found->second.streams > 0) --found->second.streams;
    // Forget quiet clients so the table does not grow without bound.
    if (found->second.streams == 0 && found->second.minute != epochSeconds() / 60)
      clients_.erase(found);
  }

 private:
  struct Client {
    long long minute = 0;
    int requests = 0;
    int streams = 0;
  };
  LimitSettings settings_;
  std::map<std::string, Client> clients_;
};

// One script, so that counting and taking a slot happen at once on the shared server. A
// client's open streams are the members of a sorted set, each scored with the end of its lease:
// lapsed ones are dropped before counting, and a refusal changes nothing.
constexpr const char* kAdmitScript = R"lua(
if redis.call('EXISTS', KEYS[3]) == 1 then return 3 end
local n = redis.call('INCR', KEYS[1])
if n == 1 then redis.call('EXPIRE', KEYS[1], 120) end
if n > tonumber(ARGV[1]) then return 1 end
redis.call('ZREMRANGEBYSCORE', KEYS[2], '-inf', ARGV[3])
if redis.call('ZCARD', KEYS[2]) >= tonumber(ARGV[2]) then return 2 end
redis.call('ZADD', KEYS[2], ARGV[4], ARGV[5])
redis.call('EXPIRE', KEYS[2], ARGV[6])
return 0
)lua";

// A slot given back that Redis may not have seen taken yet (a script it had not run when the
// relay stopped waiting for it): the mark keeps the script from taking it later.
constexpr const char* kGiveBackScript = R"lua(
redis.call('ZREM', KEYS[1], ARGV[1])
redis.call('SET', KEYS[2], 1, 'EX', ARGV[2])
return 0
)lua";

// Slots that may sit in Redis without a stream: to be given back when it answers again. Past
// this many, the oldest are left to their lease.
constexpr std::size_t kMostForgotten = 10'000;

// One admission waiting for Redis. Shared by hiredis's reply callback and the deadline timer: the
// first to settle it answers, the other finds it settled.
struct PendingAdmit {
  std::function<void(Verdict)> done;
  std::string client;
  std::string ticket = {};  // the slot it asks Redis for
  base::TimerId deadline = 0;
  bool settled = false;
};

class RedisLimiter final : public Limiter {
 public:
  RedisLimiter(LibeventLoop& loop, std::string host, int port, int db, LimitSettings settings,
               std::function<void(const std::string&)> log, std::chrono::milliseconds commandLimit)
      : loop_(loop),
        host_(std::move(host)),
        port_(port),
        db_(db),
        settings_(settings),
        log_(std::move(log)),
        commandLimit_(commandLimit),
        fallback_(settings) {}

  ~RedisLimiter() override {
    alive_.reset();
    if (context_) context_->data = nullptr;
    drop();
  }

  void admit(const std::string& client, std::function<void(Verdict)> done) override {
    if (!connected()) return admitInMemory(client, std::move(done));
    const std::string minute = std::to_string(epochSeconds() / 60);
    const std::string rateKey = "wirelet-relay:rate:" + client + ":" + minute;
    const std::string streamKey = streamKeyOf(client);
    const std::string rate = std::to_string(settings_.requestsPerMinute);
    const std::string streams = std::to_string(settings_.streamsPerClient);
    const long long now = epochSeconds();
    const std::string nowText = std::to_string(now);
    const std::string until = std::to_string(now + settings_.slotLease.count());
    const std::string lease = std::to_string(settings_.slotLease.count());
    const std::string ticket = instance_ + ":" + std::to_string(++tickets_);
    auto pending = std::make_shared<PendingAdmit>(PendingAdmit{std::move(done), client, ticket});
    // hiredis holds one reference until it calls back (with a reply, or with none when the
    // connection goes); the deadline timer holds a weak one.
    auto* held = new std::shared_ptr<PendingAdmit>(pending);
    const std::string goneKey = goneKeyOf(ticket);
    const int sent = redisAsyncCommand(
        context_, &RedisLimiter::onAdmit, held, "EVAL %s 3 %b %b %b %b %b %b %b %b %b", kAdmitScript,
        rateKey.data(), rateKey.size(), streamKey.data(), streamKey.size(), goneKey.data(),
        goneKey.size(), rate.data(), rate.size(),
        streams.data(), streams.size(), nowText.data(), nowText.size(), until.data(), until.size(),
        ticket.data(), ticket.size(), lease.data(), lease.size());
    if (sent != REDIS_OK) {
      delete held;
      return admitInMemory(client, std::move(pending->done));
    }
    std::weak_ptr<PendingAdmit> weak = pending;
    std::weak_ptr<bool> alive = alive_;
    pending->deadline = loop_.after(commandLimit_, [this, weak, alive] {
      auto waiting = weak.lock();
      if (!alive.lock() || !waiting || waiting->settled) return;
      // Redis is stalled: stop waiting for it, answer from this process, and start afresh. The
      // script may still run once Redis wakes: its slot is given back when it answers again.
      log_("redis did not answer within " + std::to_string(commandLimit_.count()) +
           " ms; limits kept in this process until it does");
      forget(waiting->client, waiting->ticket);
      settleInMemory(*waiting);
      drop();
    });
  }

  void release(const std::string& client, const std::string& ticket) override {
    if (ticket.starts_with(kInMemory)) return fallback_.release(client);
    if (context_ == nullptr) return forget(client, ticket);
    giveBack(client, ticket, false);
  }

  std::expected<void, std::string> connect() {
    context_ = redisAsyncConnect(host_.c_str(), port_);
    if (context_ == nullptr) return std::unexpected(std::string("cannot allocate a redis client"));
    if (context_->err) {
      std::string error = context_->errstr;
      redisAsyncFree(context_);
      context_ = nullptr;
      return std::unexpected("cannot connect to redis: " + error);
    }
    context_->data = this;
    redisLibeventAttach(context_, loop_.base());
    redisAsyncSetConnectCallback(context_, &RedisLimiter::onConnect);
    redisAsyncSetDisconnectCallback(context_, &RedisLimiter::onDisconnect);
    if (db_ > 0) redisAsyncCommand(context_, nullptr, nullptr, "SELECT %d", db_);
    // Before any admission on this connection: the slots that may be held without a stream.
    reconcile();
    return {};
  }

 private:
  bool connected() {
    if (context_ == nullptr) {
      // Reconnect at most once a second.
      if (loop_.now() - lastAttempt_ < std::chrono::seconds(1)) return false;
      lastAttempt_ = loop_.now();
      if (auto result = connect(); !result) {
        log_(result.error());
        return false;
      }
    }
    return true;
  }

  void admitInMemory(const std::string& client, std::function<void(Verdict)> done) {
    unreachableSince();
    PendingAdmit pending{std::move(done), client};
    settleInMemory(pending);
  }

  void settleInMemory(PendingAdmit& pending) {
    pending.settled = true;
    loop_.cancel(pending.deadline);
    auto done = std::move(pending.done);
    fallback_.admit(pending.client, [&](Verdict verdict) {
      if (verdict.allowed) verdict.ticket = std::string(kInMemory);
      if (done) done(std::move(verdict));
    });
  }

  static std::string streamKeyOf(const std::string& client) { return "wirelet-relay:slots:" + client; }
  static std::string goneKeyOf(const std::string& ticket) { return "wirelet-relay:gone:" + ticket; }

  // A slot that may be in Redis with no stream behind it, to give back once Redis answers.
  void forget(const std::string& client, const std::string& ticket) {
    if (forgotten_.size() >= kMostForgotten) forgotten_.pop_front();
    forgotten_.emplace_back(client, ticket);
  }

  // Takes the slot out of Redis (`marked`: and keeps it from being taken later); when the
  // connection goes before Redis said so, it is remembered for the next connection.
  void giveBack(const std::string& client, const std::string& ticket, bool marked) {
    struct Held {
      std::weak_ptr<bool> alive;
      RedisLimiter* self;
      std::string client, ticket;
    };
    const std::string key = streamKeyOf(client), gone = goneKeyOf(ticket);
    const std::string lease = std::to_string(settings_.slotLease.count());
    auto* held = new Held{alive_, this, client, ticket};
    redisCallbackFn* const answered = [](redisAsyncContext*, void* raw, void* data) {
      std::unique_ptr<Held> back(static_cast<Held*>(data));
      if (raw == nullptr && back->alive.lock()) back->self->forget(back->client, back->ticket);
    };
    const int sent =
        marked ? redisAsyncCommand(context_, answered, held, "EVAL %s 2 %b %b %b %b", kGiveBackScript,
                                   key.data(), key.size(), gone.data(), gone.size(), ticket.data(),
                                   ticket.size(), lease.data(), lease.size())
               : redisAsyncCommand(context_, answered, held, "ZREM %b %b", key.data(), key.size(),
                                   ticket.data(), ticket.size());
    if (sent != REDIS_OK) {
      delete held;
      forget(client, ticket);
    }
  }

  // Redis answers again: what it may hold of streams that are gone goes back.
  void reconcile() {
    auto slots = std::exchange(forgotten_, {});
    for (const auto& [client, ticket] : slots) giveBack(client, ticket, true);
  }

  // Logs once a second at most while Redis cannot be used.
  void unreachableSince() {
    if (loop_.now() - lastComplaint_ < std::chrono::seconds(1)) return;
    lastComplaint_ = loop_.now();
    log_("redis unreachable; limits kept in this process");
  }

  // Lets go of the connection; hiredis calls every waiting callback with no reply, and those
  // are answered from this process.
  void drop() {
    if (redisAsyncContext* context = std::exchange(context_, nullptr)) redisAsyncFree(context);
  }

  static void onAdmit(redisAsyncContext* context, void* raw, void* data) {
    std::unique_ptr<std::shared_ptr<PendingAdmit>> held(static_cast<std::shared_ptr<PendingAdmit>*>(data));
    PendingAdmit& pending = **held;
    auto* self = static_cast<RedisLimiter*>(context->data);
    if (pending.settled) return;
    auto* reply = static_cast<redisReply*>(raw);
    if (reply == nullptr || reply->type != REDIS_REPLY_INTEGER) {
      // The limiter is going away, and the server that asked with it.
      if (self == nullptr) return;
      // The script may have run before the connection went.
      if (reply == nullptr) self->forget(pending.client, pending.ticket);
      // A connection that went has been logged once already, not once per request.
      if (reply && reply->type == REDIS_REPLY_ERROR)
        self->log_("redis: " + std::string(reply->str, reply->len));
      return self->settleInMemory(pending);
    }
    pending.settled = true;
    if (self) self->loop_.cancel(pending.deadline);
    auto done = std::move(pending.done);
    if (!done) return;
    if (reply->integer == 1) return done(tooManyRequests());
    if (reply->integer == 2) return done(tooManyStreams());
    Verdict admitted;
    admitted.ticket = pending.ticket;
    done(std::move(admitted));
  }

  static void onConnect(const redisAsyncContext* context, int status) {
    // hiredis frees a context whose connection failed without calling the disconnect callback.
    if (status == REDIS_OK) return;
    if (auto* self = static_cast<RedisLimiter*>(context->data)) {
      if (self->context_ == context) self->context_ = nullptr;
      self->log_("cannot connect to redis: " + std::string(context->errstr));
    }
  }

  static void onDisconnect(const redisAsyncContext* context, int) {
    if (auto* self = static_cast<RedisLimiter*>(context->data)) {
      if (self->context_ == context) self->context_ = nullptr;
      self->log_("redis connection lost");
    }
  }

  LibeventLoop& loop_;
  std::string host_;
  int port_;
  int db_;
  LimitSettings settings_;
  std::function<void(const std::string&)> log_;
  std::chrono::milliseconds commandLimit_;
  MemoryLimiter fallback_;
  static constexpr std::string_view kInMemory = "memory";  // the ticket of a slot kept here
  std::string instance_ = base::uuidV4();  // this instance's slots' names begin with it
  std::uint64_t tickets_ = 0;
  std::deque<std::pair<std::string, std::string>> forgotten_;  // client, ticket
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  redisAsyncContext* context_ = nullptr;
  std::chrono::milliseconds lastAttempt_{-10'000};
  std::chrono::milliseconds lastComplaint_{-10'000};
};

}  // namespace

std::unique_ptr<Limiter> memoryLimiter(LimitSettings settings) {
  return std::make_unique<MemoryLimiter>(settings);
}

std::expected<std::unique_ptr<Limiter>, std::string> redisLimiter(
    LibeventLoop& loop, const std::string& url, LimitSettings settings,
    std::function<void(const std::string&)> log, std::chrono::milliseconds commandLimit) {
  std::string_view rest = url;
  if (!rest.starts_with("redis://")) return std::unexpected("RELAY_REDIS_URL must start with redis://: " + url);
  rest.remove_prefix(8);
  int db = 0;
  if (const auto slash = rest.find('/'); slash != std::string_view::npos) {
    const std::string dbText(rest.substr(slash + 1));
    rest = rest.substr(0, slash);
    if (!dbText.empty()) {
      try {
        db = std::stoi(dbText);
      } catch (...) {
        return std::unexpected("RELAY_REDIS_URL has a database that is not a number: " + url);
      }
    }
  }
  std::string host(rest);
  int port = 6379;
  if (const auto colon = rest.rfind(':'); colon != std::string_view::npos) {
    host = std::string(rest.substr(0, colon));
    try {
      port = std::stoi(std::string(rest.substr(colon + 1)));
    } catch (...) {
      return std::unexpected("RELAY_REDIS_URL has a port that is not a number: " + url);
    }
  }
  if (host.empty()) return std::unexpected("RELAY_REDIS_URL names no host: " + url);
  auto limiter = std::make_unique<RedisLimiter>(loop, host, port, db, settings, std::move(log),
                                                commandLimit);
  if (auto connected = limiter->connect(); !connected) return std::unexpected(connected.error());
  return limiter;
}

}  // namespace wirelet::relay_server
