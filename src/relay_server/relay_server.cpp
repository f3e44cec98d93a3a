#include "relay_server/relay_server.h"

#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/http.h>
#include <event2/http_struct.h>
#include <event2/keyvalq_struct.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

#include "base/iso_time.h"
#include "base/js_text.h"
#include "relay/relay_call.h"
#include "relay/relay_wire.h"
#include "relay_server/connections.h"
#include "relay_server/plain_http.h"

namespace wirelet::relay_server {

using relay::Json;
using ports::ChatFailure;

namespace {

struct Stream;

}  // namespace

struct RelayServer::Impl {
  LibeventLoop& loop;
  ServerConfig config;
  std::function<void(const std::string&)> log;
  CurlMultiHttpClient http;
  std::unique_ptr<Limiter> limiter;
  evhttp* server = nullptr;
  evhttp_bound_socket* listener = nullptr;
  std::map<Stream*, std::shared_ptr<Stream>> streams;
  std::size_t open = 0;  // streams still answering
  std::unordered_map<std::string, int> ownStreams;  // per client, with a provider of its own
  std::unique_ptr<ConnectionGuard> connections;
  bool stopping = false;
  bool stopQueued = false;
  base::TimerId graceTimer = 0;

  Impl(LibeventLoop& l, ServerConfig c, std::function<void(const std::string&)> lg)
      : loop(l), config(std::move(c)), log(std::move(lg)), http(l) {}

  // Stops the loop once every answer has been written, or at `until` at the latest.
  void stopWhenWritten(std::chrono::milliseconds until);

  void handle(evhttp_request* req);
  void route(evhttp_request* req);
  void chat(evhttp_request* req, const std::string& client);
  void begin(Stream& stream);
  void answered(Stream& stream);
  void retire(Stream* stream);
  void maybeStop();
  void warn(const std::string& message);
};

namespace {

// The status the relay answers a provider's refusal with: the provider's own for what the caller
// can act on (a refused key, a limit, a bad model name), 502 for the provider's own trouble and
// 504 when it never answered in time.
int relayStatus(const relay::RelayFailure& failure) {
  if (failure.timedOut) return 504;
  if (failure.status >= 400 && failure.status < 500) return failure.status;
  return 502;
}

// One request to /api/chat, from its arrival until libevent is done with it.
struct Stream : std::enable_shared_from_this<Stream> {
  RelayServer::Impl* server;
  evhttp_request* req;
  evhttp_connection* conn;
  std::string client;
  relay::RelayRequest request;
  relay::ProviderTarget target;
  bool metered = false;       // counts against the client's limits of the relay's own AI
  bool holdsSlot = false;     // admitted: one of the client's stream slots is taken
  std::string ticket;         // which one
  bool ownSlot = false;       // one of the client's slots for its own provider is taken
  bool counted = false;       // one of the open streams
  bool answered = false;      // our reply is complete (or cut)
  bool gone = false;          // libevent is done with the request
  bool started = false;
  std::shared_ptr<relay::RelayCall> call;
  std::chrono::milliseconds began{};
  // Watches the client's socket until the answer starts: libevent reads nothing from a connection
  // whose request it has handed over, so a client that leaves early would go unnoticed.
  event* leaving = nullptr;
  int status = 0;
  std::size_t bytes = 0;
  std::string outcome = "ok";
  // While the client is behind: the provider is paused and a timer watches the backlog.
  base::TimerId drainTimer = 0;
  std::chrono::milliseconds pausedSince{};

  void stopWatching() {
    if (leaving) event_free(std::exchange(leaving, nullptr));
  }
  ~Stream() { stopWatching(); }

  std::size_t backlog() const {
    if (gone || conn == nullptr) return 0;
    bufferevent* bev = evhttp_connection_get_bufferevent(conn);
    return bev ? evbuffer_get_length(bufferevent_get_output(bev)) : 0;
  }

  void chunk(const std::string& text);
  void watchBacklog();
};

void onComplete(evhttp_request*, void* arg) {
  auto* stream = static_cast<Stream*>(arg);
  if (stream->gone) return;
  stream->gone = true;
  if (stream->conn) evhttp_connection_set_closecb(stream->conn, nullptr, nullptr);
  stream->server->retire(stream);
}

void onClose(evhttp_connection*, void* arg) {
  auto* stream = static_cast<Stream*>(arg);
  stream->stopWatching();
  if (stream->gone) return;
  stream->gone = true;
  // A request whose client went away mid-answer is left to us to free; one still attached to
  // its connection is freed by libevent.
  evhttp_request_set_on_complete_cb(stream->req, nullptr, nullptr);
  if (!stream->answered) stream->outcome = "client gone";
  if (evhttp_request_get_connection(stream->req) == nullptr) evhttp_send_reply_end(stream->req);
  stream->server->retire(stream);
}

// The client stopped sending before its answer began: it left, or it half-closed.
void onEarlyClose(evutil_socket_t fd, short, void* arg) {
  auto* stream = static_cast<Stream*>(arg);
  stream->stopWatching();
  if (stream->gone || stream->answered) return;
  const bool http11 = stream->req->major == 1 && stream->req->minor >= 1;
  std::weak_ptr<Stream> weak = stream->weak_from_this();
  if (http11 && stream->backlog() == 0 &&
      probeLeaving(
          stream->server->loop, fd,
          [weak] {
            auto live = weak.lock();
            return live && !live->gone && !live->answered;
          },
          [weak] {
            // Runs onClose, which gives the provider call up.
            if (auto live = weak.lock()) evhttp_connection_free(live->conn);
          }))
    return;
  evhttp_connection_free(stream->conn);  // runs onClose, which gives the provider call up
}

}  // namespace

void Stream::chunk(const std::string& text) {
  if (gone || answered) return;
  bytes += text.size();
  evbuffer* buffer = evbuffer_new();
  evbuffer_add(buffer, text.data(), text.size());
  evhttp_send_reply_chunk(req, buffer);
  evbuffer_free(buffer);
  if (drainTimer == 0 && call && backlog() > server->config.clientBacklog) {
    // The client reads slower than the provider writes: hold the provider back.
    call->pause(true);
    pausedSince = server->loop.now();
    watchBacklog();
  }
}

void Stream::watchBacklog() {
  std::weak_ptr<Stream> weak = weak_from_this();
  drainTimer = server->loop.after(std::chrono::milliseconds(20), [weak] {
    auto self = weak.lock();
    if (!self) return;
    self->drainTimer = 0;
    if (self->gone || self->answered) return;
    if (self->backlog() <= self->server->config.clientBacklog / 4) {
      if (self->call) self->call->pause(false);
      return;
    }
    if (self->server->loop.now() - self->pausedSince > self->server->config.slowClientLimit) {
      self->outcome = "client too slow";
      self->server->answered(*self);
      evhttp_connection_free(self->conn);  // runs onClose, which ends the provider call
      return;
    }
    self->watchBacklog();
  });
}

void RelayServer::Impl::warn(const std::string& message) {
  Json line = Json::object();
  line["time"] = base::isoTimestampNow();
  line["level"] = "warn";
  line["message"] = message;
  log(base::jsonText(line));
}

void RelayServer::Impl::stopWhenWritten(std::chrono::milliseconds until) {
  if (connections->written() || loop.now() >= until) return loop.stop();
  loop.after(std::chrono::milliseconds(20), [this, until] { stopWhenWritten(until); });
}

void RelayServer::Impl::handle(evhttp_request* req) {
  sendAtOnce(req);
  if (const auto ambiguous = ambiguousHead(req)) {
    // The rest of what arrived on the connection cannot be trusted to be a request of its own.
    evhttp_add_header(evhttp_request_get_output_headers(req), "Connection", "close");
    return sendJson(req, 400, relay::errorBody(*ambiguous, ChatFailure::other));
  }
  // Busy while it is answered; a request that gets a plain answer leaves it idle again.
  evhttp_connection* conn = evhttp_request_get_connection(req);
  connections->busy(conn);
  const std::size_t before = open;
  route(req);
  if (open == before) connections->idle(conn);
}

void RelayServer::Impl::route(evhttp_request* req) {
  const char* uri = evhttp_request_get_uri(req);
  std::string_view path = uri ? uri : "";
  path = path.substr(0, path.find('?'));
  const auto method = evhttp_request_get_command(req);
  const std::string client = clientAddress(req, config.trustProxy);
  if (path == "/healthz") {
    if (method != EVHTTP_REQ_GET && method != EVHTTP_REQ_HEAD)
      return sendJson(req, 405, relay::errorBody("use GET", ChatFailure::other));
    Json body = {{"ok", !stopping}, {"open", open}};
    return sendJson(req, stopping ? 503 : 200, base::jsonText(body));
  }
  if (path != "/api/chat")
    return sendJson(req, 404, relay::errorBody("not found", ChatFailure::other));
  if (method != EVHTTP_REQ_POST)
    return sendJson(req, 405, relay::errorBody("use POST", ChatFailure::other));
  chat(req, client);
}

void RelayServer::Impl::chat(evhttp_request* req, const std::string& client) {
  const auto began = loop.now();
  const auto logRefusal = [&](int status, const std::string& provider, const std::string& model) {
    Json line = Json::object();
    line["time"] = base::isoTimestampNow();
    line["client"] = client;
    line["provider"] = provider;
    line["model"] = model;
    line["status"] = status;
    line["durationMs"] = (loop.now() - began).count();
    line["bytes"] = 0;
    log(base::jsonText(line));
  };
  const auto refuse = [&](int status, const std::string& message, ChatFailure kind,
                          int retryAfter = 0, const std::string& provider = "",
                          const std::string& model = "") {
    sendJson(req, status, relay::errorBody(message, kind), retryAfter);
    logRefusal(status, provider, model);
  };
  if (stopping) return refuse(503, "the relay is shutting down", ChatFailure::busy, 5);
  evbuffer* input = evhttp_request_get_input_buffer(req);
  const std::size_t length = evbuffer_get_length(input);
  if (length > config.maxBody) return refuse(413, "the request is larger than 1 MiB", ChatFailure::other);
  const auto* bytes = reinterpret_cast<const char*>(evbuffer_pullup(input, -1));
  auto parsed = relay::parseRelayRequest(std::string_view(bytes ? bytes : "", length));
  if (!parsed) return refuse(400, parsed.error().message, ChatFailure::other);
  relay::ProviderChoice choice;
  bool metered = false;
  if (parsed->own) {
    choice = *parsed->own;
    // A model server beside the relay is the operator's, like its own AI.
    metered = choice.provider == "local";
  } else if (config.builtIn) {
    choice = *config.builtIn;
    metered = true;
  } else {
    return refuse(503,
                  "this relay has no AI of its own: choose a provider, model and key in the app's "
                  "AI settings",
                  ChatFailure::noProvider);
  }
  auto target = relay::resolveTarget(choice, config.baseUrls);
  if (!target) return refuse(400, target.error(), ChatFailure::other);
  if (open >= static_cast<std::size_t>(config.maxStreams))
    return refuse(503, "the relay is busy right now", ChatFailure::busy, 5, choice.provider,
                  choice.model);
  // A client with its own key still shares the relay with everyone else.
  if (!metered && ownStreams[client] >= config.ownStreamsPerClient)
    return refuse(429, "too many answers open at once from this address", ChatFailure::busy, 10,
                  choice.provider, choice.model);

  auto owned = std::make_shared<Stream>();
  Stream* stream = owned.get();
  stream->server = this;
  stream->req = req;
  stream->conn = evhttp_request_get_connection(req);
  stream->client = client;
  stream->request = std::move(*parsed);
  stream->target = std::move(*target);
  stream->metered = metered;
  stream->began = began;
  stream->counted = true;
  ++open;
  if (!metered) {
    stream->ownSlot = true;
    ++ownStreams[client];
  }
  streams.emplace(stream, owned);
  evhttp_request_set_on_complete_cb(req, &onComplete, stream);
  evhttp_connection_set_closecb(stream->conn, &onClose, stream);
  if (event_base_get_features(loop.base()) & EV_FEATURE_EARLY_CLOSE) {
    bufferevent* connection = evhttp_connection_get_bufferevent(stream->conn);
    stream->leaving = event_new(loop.base(), bufferevent_getfd(connection), EV_CLOSED | EV_PERSIST,
                                &onEarlyClose, stream);
    event_add(stream->leaving, nullptr);
  }

  if (!metered) return begin(*stream);
  // The verdict may come after the stream has ended and been freed: it holds the stream weakly,
  // and gives back a slot it was granted too late by the client's name alone.
  limiter->admit(client, [this, weak = std::weak_ptr<Stream>(owned), client](Verdict verdict) {
    auto held = weak.lock();
    if (!held || held->answered) {
      if (verdict.allowed) limiter->release(client, verdict.ticket);
      return;
    }
    Stream& s = *held;
    if (verdict.allowed) {
      s.holdsSlot = true;
      s.ticket = verdict.ticket;
    }
    if (s.gone) return retire(&s);
    if (!verdict.allowed) {
      s.status = 429;
      s.outcome = "limited";
      answered(s);
      return sendJson(s.req, 429, relay::errorBody(verdict.reason, ChatFailure::busy),
                      verdict.retryAfterSeconds);
    }
    begin(s);
  });
}

void RelayServer::Impl::begin(Stream& stream) {
  relay::RelayHandlers handlers;
  Stream* s = &stream;
  handlers.onStart = [s] {
    s->stopWatching();
    if (s->gone) return;
    s->started = true;
    s->status = 200;
    evkeyvalq* headers = evhttp_request_get_output_headers(s->req);
    evhttp_add_header(headers, "Content-Type",
                      s->request.toolMode ? "application/x-ndjson" : "text/plain; charset=utf-8");
    evhttp_add_header(headers, "Cache-Control", "no-store");
    evhttp_add_header(headers, "X-Accel-Buffering", "no");
    evhttp_send_reply_start(s->req, 200, "OK");
  };
  handlers.onEvent = [s](relay::RelayEvent event) {
    if (s->request.toolMode)
      s->chunk(relay::eventLine(event));
    else if (event.kind == relay::RelayEvent::Kind::text)
      s->chunk(event.text);
  };
  handlers.onEnd = [this, s](std::optional<relay::RelayFailure> failure) {
    s->call.reset();
    if (s->gone) return retire(s);
    if (failure) s->outcome = failure->timedOut ? "timeout" : "error:" + std::string(ports::chatFailureName(failure->kind));
    if (failure && !s->started) {
      s->status = relayStatus(*failure);
      const int retryAfter = failure->kind == ChatFailure::busy ? 30 : 0;
      answered(*s);
      return sendJson(s->req, s->status, relay::errorBody(failure->message, failure->kind),
                      retryAfter);
    }
    if (failure && !s->request.toolMode) {
      // Plain text has no error event: the answer is cut, so the client cannot take it as whole.
      answered(*s);
      evhttp_connection_free(s->conn);
      return;
    }
    if (failure) s->chunk(relay::errorLine(failure->message, failure->kind));
    answered(*s);
    evhttp_send_reply_end(s->req);
  };
  stream.call = relay::startRelayCall(loop, http, stream.request.prompt, stream.target,
                                      std::move(handlers), config.providerLimit);
}

// The reply is complete: log it and give back what the stream held, before libevent lets go of
// the request (which may happen inside the call that completes the reply).
void RelayServer::Impl::answered(Stream& stream) {
  stream.stopWatching();
  if (std::exchange(stream.answered, true)) return;
  Json line = Json::object();
  line["time"] = base::isoTimestampNow();
  line["client"] = stream.client;
  line["provider"] = std::string(stream.target.info ? stream.target.info->id : "");
  line["model"] = stream.target.model;
  line["status"] = stream.status;
  line["outcome"] = stream.outcome;
  line["durationMs"] = (loop.now() - stream.began).count();
  line["bytes"] = stream.bytes;
  log(base::jsonText(line));
  if (std::exchange(stream.holdsSlot, false)) limiter->release(stream.client, stream.ticket);
  if (std::exchange(stream.ownSlot, false)) {
    if (auto found = ownStreams.find(stream.client); found != ownStreams.end() && --found->second <= 0)
      ownStreams.erase(found);
  }
  if (std::exchange(stream.counted, false)) --open;
  loop.cancel(std::exchange(stream.drainTimer, 0));
  if (!stream.gone) connections->idle(stream.conn);
}

void RelayServer::Impl::retire(Stream* stream) {
  if (auto call = std::move(stream->call)) call->cancel();
  if (!stream->answered) {
    if (stream->status == 0) stream->status = 499;  // the client left before any answer
    answered(*stream);
  }
  // libevent may still be inside a call that holds the stream; free it afterwards.
  loop.post([this, stream] {
    streams.erase(stream);
    maybeStop();
  });
}

void RelayServer::Impl::maybeStop() {
  if (stopping && open == 0 && !std::exchange(stopQueued, true)) {
    loop.cancel(graceTimer);
    stopWhenWritten(loop.now() + std::chrono::seconds(2));
  }
}

RelayServer::RelayServer(LibeventLoop& loop, ServerConfig config,
                         std::function<void(const std::string&)> log)
    : impl_(std::make_unique<Impl>(loop, std::move(config), std::move(log))) {}

RelayServer::~RelayServer() {
  for (auto& [stream, owned] : impl_->streams) {
    if (auto call = std::move(stream->call)) call->cancel();
    impl_->loop.cancel(stream->drainTimer);
  }
  if (impl_->server) evhttp_free(impl_->server);
  impl_->connections.reset();
}

std::expected<int, std::string> RelayServer::listen() {
  Impl& impl = *impl_;
  if (!impl.config.redisUrl.empty()) {
    auto limiter = redisLimiter(impl.loop, impl.config.redisUrl, impl.config.limits,
                                [&impl](const std::string& message) { impl.warn(message); });
    if (!limiter) return std::unexpected(limiter.error());
    impl.limiter = std::move(*limiter);
  } else {
    impl.limiter = memoryLimiter(impl.config.limits);
  }
  impl.server = evhttp_new(impl.loop.base());
  if (impl.server == nullptr) return std::unexpected(std::string("cannot create the HTTP server"));
  // Bodies a little over the limit are read whole and answered with 413 (a client still sending
  // when the connection closes would never see the answer); larger ones are cut off.
  evhttp_set_max_body_size(impl.server,
                           static_cast<ev_ssize_t>(impl.config.maxBody + impl.config.maxBody / 4));
  evhttp_set_max_headers_size(impl.server, static_cast<ev_ssize_t>(impl.config.maxHeaders));
  // Every connection takes a file, and every stream another towards its provider: stay below
  // the file limit, so accepting never starves the streams already open.
  impl.connections = std::make_unique<ConnectionGuard>(
      impl.loop, connectionCapFor(impl.config.maxConnections), impl.config.requestLimit,
      [&impl](const std::string& message) { impl.warn(message); },
      // Behind a proxy every connection comes from the proxy: the cap is for a relay that faces
      // its clients directly.
      impl.config.trustProxy ? 0 : std::max<std::size_t>(8, connectionCapFor(impl.config.maxConnections) / 8));
  impl.connections->watch(impl.server);
  evhttp_set_allowed_methods(impl.server, EVHTTP_REQ_GET | EVHTTP_REQ_POST | EVHTTP_REQ_HEAD);
  // A connection may sit quietly while an answer streams to it for the provider's whole limit.
  const auto readLimit = impl.config.providerLimit + std::chrono::seconds(30);
  const timeval timeout{static_cast<time_t>(readLimit.count() / 1000), 0};
  evhttp_set_timeout_tv(impl.server, &timeout);
  evhttp_set_gencb(
      impl.server, [](evhttp_request* req, void* self) { static_cast<Impl*>(self)->handle(req); },
      &impl);
  impl.listener = evhttp_bind_socket_with_handle(impl.server, impl.config.host.c_str(),
                                                 static_cast<ev_uint16_t>(impl.config.port));
  if (impl.listener == nullptr)
    return std::unexpected("cannot listen on " + impl.config.host + ":" +
                           std::to_string(impl.config.port));
  impl.connections->listenOn(impl.listener);
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  getsockname(evhttp_bound_socket_get_fd(impl.listener), reinterpret_cast<sockaddr*>(&address),
              &size);
  if (address.ss_family == AF_INET6)
    return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
  return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

void RelayServer::shutDown() {
  Impl& impl = *impl_;
  if (std::exchange(impl.stopping, true)) return;
  if (impl.listener) {
    impl.connections->listenOn(nullptr);
    evhttp_del_accept_socket(impl.server, impl.listener);
    impl.listener = nullptr;
  }
  impl.warn("shutting down: " + std::to_string(impl.open) + " open stream(s) may finish");
  impl.graceTimer = impl.loop.after(impl.config.shutdownGrace, [&impl] {
    impl.warn("grace period over: ending the remaining streams");
    std::vector<Stream*> remaining;
    for (auto& [stream, owned] : impl.streams)
      if (!stream->answered) remaining.push_back(stream);
    for (Stream* stream : remaining) {
      if (auto call = std::move(stream->call)) call->cancel();
      if (stream->gone || stream->answered) continue;
      stream->outcome = "shutdown";
      if (stream->started && stream->request.toolMode) {
        stream->chunk(relay::errorLine("the relay is restarting; ask again in a moment",
                                       ChatFailure::busy));
        impl.answered(*stream);
        evhttp_send_reply_end(stream->req);
      } else if (stream->started) {
        impl.answered(*stream);
        evhttp_connection_free(stream->conn);
      } else {
        stream->status = 503;
        impl.answered(*stream);
        sendJson(stream->req, 503,
                 relay::errorBody("the relay is restarting; ask again in a moment",
                                  ChatFailure::busy),
                 5);
      }
    }
    // What was just said to the clients still has to reach them.
    impl.stopQueued = true;
    impl.stopWhenWritten(impl.loop.now() + std::chrono::seconds(2));
  });
  impl.maybeStop();
}

}  // namespace wirelet::relay_server
