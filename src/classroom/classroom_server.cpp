/*
 * Serves the classroom over HTTP: page files, sign-in, the teacher's routes and the upgrade of a
 * child's request to a tab socket. One thread runs the network; PIN and password checks and the
 * teacher routes' work go to the hashing pool, which posts the answer back to the connection's
 * executor. Progress also passes through the app's event loop on the way. A connection reads one
 * request, answers it and only then reads the next. Its pending handlers hold shared pointers to
 * it, which keep it alive across these hops.
 */
#include "classroom/classroom_server.h"

#include <sodium.h>

#include <nlohmann/json.hpp>

#include <map>

#include "classroom/server_impl.h"

namespace wirelet::classroom {

using Json = nlohmann::json;

namespace {

constexpr std::string_view kCookie = "wirelet_session";
constexpr std::size_t kMaxBody = 16 * 1024;
constexpr auto kReadTimeout = std::chrono::seconds(30);

std::string newToken() {
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  // 32 random bytes make 64 hex digits, the length sessionOf() demands, and sodium_bin2hex adds a
  // terminating zero.
  char hex[2 * sizeof bytes + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return hex;
}

// The value of cookie `name` in a Cookie header ("a=1; wirelet_session=…").
std::optional<std::string> cookieValue(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    const std::size_t end = header.find(';');
    std::string_view pair = header.substr(0, end);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    // The '=' must follow the name directly, so wirelet_session2=x does not match wirelet_session.
    // Only that first '=' separates; later ones belong to the value.
    if (pair.size() > name.size() && pair.starts_with(name) && pair[name.size()] == '=')
      return std::string(pair.substr(name.size() + 1));
    if (end == std::string_view::npos) break;
    header.remove_prefix(end + 1);
  }
  return std::nullopt;
}

std::string lowered(std::string_view text) {
  std::string out(text);
  // Without the cast to unsigned char, a byte above 0x7F could reach tolower as a negative number,
  // which it does not accept.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

Json identityJson(const Identity& who) {
  return {{"role", who.role == Identity::Role::teacher ? "teacher" : "child"},
          {"name", who.name},
          {"classCode", who.classCode}};
}

}  // namespace

std::optional<Identity> ClassroomServer::Impl::sessionOf(const Request& request) {
  const auto cookie = cookieValue(view(request[http::field::cookie]), kCookie);
  // newToken() makes tokens of 64 characters, so a cookie of another length is turned away without
  // asking the store.
  if (!cookie || cookie->size() != 64) return std::nullopt;
  return store.session(*cookie, unixNow());
}

std::string ClassroomServer::Impl::newSession(const Identity& who) {
  std::string token = newToken();
  // The session is stored before the token is returned, so it exists by the time the browser sends
  // the cookie back.
  store.keepSession(token, who, unixNow() + ClassroomStore::kSessionSeconds);
  return token;
}

namespace {

// One HTTP connection: requests one after another, or an upgrade to a tab's socket.
class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
 public:
  HttpConnection(tcp::socket socket, std::shared_ptr<ClassroomServer::Impl> server)
      : stream_(std::move(socket)), server_(std::move(server)) {}

  // Waits for one request. accept() calls this for a new connection and send() calls it again
  // after an answer that leaves the connection open. The connection must already be owned by a
  // shared_ptr, or shared_from_this() throws.
  void read() {
    // A parser handles a single message, so each request gets a new one.
    parser_.emplace();
    parser_->body_limit(kMaxBody);
    parser_->header_limit(8 * 1024);
    // The time runs from here, so a client that stays silent or trickles its request for 30
    // seconds is dropped.
    stream_.expires_after(kReadTimeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code error, std::size_t) { self->onRead(error); });
  }

 private:
  void onRead(beast::error_code error) {
    if (error == http::error::end_of_stream) return shutdown();
    if (error == http::error::body_limit) {
      // The oversized request was never fully parsed, so an empty one supplies the HTTP version.
      // The connection closes afterwards because the unread rest of the body would otherwise be
      // taken for the next request.
      Request request;
      return send(plain(request, http::status::payload_too_large, "That is too much to send at once."), true);
    }
    if (error) return shutdown();
    Request request = parser_->release();
    if (websocket::is_upgrade(request)) return upgrade(std::move(request));
    handle(std::move(request));
  }

  Response plain(const Request& request, http::status status, std::string_view text) {
    Response response{status, request.version()};
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.body() = std::string(text);
    return response;
  }

  Response json(const Request& request, http::status status, const Json& body) {
    Response response{status, request.version()};
    response.set(http::field::content_type, "application/json");
    response.body() = body.dump();
    return response;
  }

  // Adds the common headers and writes one answer. The next read starts only from the write's
  // completion, so a request must lead to exactly one send(), or the connection stalls or overlaps
  // its own writes.
  void send(Response response, bool close = false) {
    response.set(http::field::server, "wirelet");
    response.set(http::field::cache_control, "no-store");
    response.set("X-Content-Type-Options", "nosniff");
    response.set("X-Frame-Options", "DENY");
    response.set("Referrer-Policy", "no-referrer");
    // The response's own default is to stay open for HTTP/1.1 and to close for 1.0; `close` can
    // only turn staying open off.
    response.keep_alive(!close && response.keep_alive());
    // Sets the length header from the body as it stands, so the body has to be complete before
    // send() is called.
    response.prepare_payload();
    // async_write keeps only a reference to the message, so the handler shares ownership of it
    // until the write is done.
    auto held = std::make_shared<Response>(std::move(response));
    http::async_write(stream_, *held, [self = shared_from_this(), held](beast::error_code error, std::size_t) {
      // need_eof() is true when the answer ends the connection; the client then needs to see the
      // end of the stream.
      if (error || held->need_eof()) return self->shutdown();
      self->read();
    });
  }

  // Closes only the sending side, after what has been written. The socket itself closes when the
  // last shared pointer to the connection is gone.
  void shutdown() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  // Whether the request comes from a page this server served: its Origin names the host the
  // browser asked for.
  static bool sameOrigin(const Request& request) {
    const std::string_view origin = view(request[http::field::origin]);
    const std::string_view host = view(request[http::field::host]);
    // Without a Host there is nothing to compare, and a bare scheme as Origin would match the
    // empty name.
    if (host.empty()) return false;
    // An Origin is scheme, host and port with no path, so it can be compared whole, port included.
    // Both schemes pass because a proxy may end TLS, leaving an https page to arrive here as plain
    // HTTP.
    return origin == "http://" + std::string(host) || origin == "https://" + std::string(host);
  }

  bool overTls(const Request& request) {
    // Behind a proxy on this machine (nginx ending TLS), the proxy says how the page came.
    beast::error_code error;
    const auto peer = stream_.socket().remote_endpoint(error);
    // The header counts only when the peer is on this machine, since a remote client could write
    // it itself.
    return !error && peer.address().is_loopback() &&
           lowered(view(request["X-Forwarded-Proto"])) == "https";
  }

  // The address goes without its port, so new connections from one machine share a count. The "a:"
  // prefix keeps addresses apart from the "c:" and "t:" account keys in the same limits, and peers
  // whose address cannot be read share "?".
  std::string peerKey() {
    beast::error_code error;
    const auto peer = stream_.socket().remote_endpoint(error);
    return "a:" + (error ? std::string("?") : peer.address().to_string());
  }

  void handle(Request request) {
    const std::string_view target = view(request.target());
    const std::string_view path = target.substr(0, target.find('?'));
    // Must be tested before the "/api/" prefix, which also matches it and would ask for a
    // teacher's session before anyone could sign in.
    if (path == "/api/session") return session(std::move(request));
    // Five is the length of "/api/", so "/api/children/7/pin" is passed on as "children/7/pin".
    if (path.starts_with("/api/")) return teacherApi(std::move(request), path.substr(5));
    if (request.method() != http::verb::get && request.method() != http::verb::head)
      return send(plain(request, http::status::method_not_allowed, "Only GET here."));
    const auto file = server_->hooks.pageFile(path == "/" ? "/index.html" : path, view(request[http::field::host]));
    if (!file) return send(plain(request, http::status::not_found, "Nothing here."));
    Response response{http::status::ok, request.version()};
    response.set(http::field::content_type, file->mime);
    if (request.method() == http::verb::head) {
      response.content_length(file->bytes.size());
      return send(std::move(response));
    }
    response.body() = file->bytes;
    send(std::move(response));
  }

  // GET tells whose session the cookie names, DELETE signs out and POST signs in. A POST that gets
  // past the checks here is answered later, from signedIn().
  void session(Request request) {
    if (request.method() == http::verb::get) {
      const auto who = server_->sessionOf(request);
      if (!who) return send(plain(request, http::status::unauthorized, "Not signed in."));
      return send(json(request, http::status::ok, identityJson(*who)));
    }
    if (request.method() == http::verb::delete_) {
      if (const auto cookie = cookieValue(view(request[http::field::cookie]), kCookie))
        server_->store.dropSession(*cookie);
      Response response{http::status::no_content, request.version()};
      // Max-Age=0 makes the browser discard the cookie. Name and path must stay the same as those
      // signedIn() sets, or the browser would keep the old one.
      response.set(http::field::set_cookie, std::string(kCookie) + "=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict");
      return send(std::move(response));
    }
    if (request.method() != http::verb::post)
      return send(plain(request, http::status::method_not_allowed, "Use POST to sign in, DELETE to sign out."));
    // A request without an Origin header passes here, unlike in teacherApi(); one that has it must
    // name this host.
    if (!sameOrigin(request) && !request[http::field::origin].empty())
      return send(plain(request, http::status::forbidden, "This page is not from this server."));
    // With exceptions off, broken JSON gives a discarded value. That is not an object, so no field
    // is found and the 400 below answers it.
    const Json body = Json::parse(request.body(), nullptr, false);
    const auto field = [&](const char* key) -> std::optional<std::string> {
      if (!body.is_object() || !body.contains(key) || !body[key].is_string()) return std::nullopt;
      return body[key].get<std::string>();
    };
    const auto code = field("classCode"), name = field("name"), pin = field("pin");
    const auto email = field("email"), password = field("password");
    // When a request holds both kinds of credentials in full, the child's are the ones used.
    const bool child = code && name && pin;
    if (!child && !(email && password))
      return send(plain(request, http::status::bad_request,
                        "Send {\"classCode\", \"name\", \"pin\"} or {\"email\", \"password\"}."));
    // Spellings that differ only in case, or that normalise to the same class code, count against
    // one limit. A code that cannot be normalised is used as typed. The prefixes keep children and
    // teachers apart, and signedIn() reads them to choose its message.
    const std::string who = child ? "c:" + lowered(normalClassCode(*code).value_or(*code)) + "/" + lowered(*name)
                                  : "t:" + lowered(*email);
    const std::string from = peerKey();
    const auto now = SignInLimits::Clock::now();
    // The account and the address are limited separately and the longer wait holds: 0 and 12
    // seconds give 12. Asking before the hash means a refused try costs no hashing.
    const auto wait = std::max(server_->limits.wait(who, now), server_->limits.wait(from, now));
    if (wait.count() > 0) {
      Response response = plain(request, http::status::too_many_requests,
                                "Too many tries. Wait " + std::to_string(wait.count()) +
                                    " seconds, then try again.");
      response.set(http::field::retry_after, std::to_string(wait.count()));
      return send(std::move(response));
    }
    // The hash is checked away from the network thread; the answer comes back to it.
    asio::post(server_->hashing, [self = shared_from_this(), request = std::move(request), child, code, name,
                                  pin, email, password, who, from]() mutable {
      std::optional<Identity> found;
      try {
        found = child ? self->server_->store.signInChild(*code, *name, *pin)
                      : self->server_->store.signInTeacher(*email, *password);
      } catch (const std::exception&) {
        // An exception must not leave the pool's thread, so a check that throws is answered like
        // one that found nobody.
        found.reset();
      }
      // signedIn() uses the limits and the stream, which the network thread works on, so it has to
      // run there and not on the pool.
      asio::post(self->stream_.get_executor(), [self, request = std::move(request), found, who, from] {
        self->signedIn(request, found, who, from);
      });
    });
  }

  void signedIn(const Request& request, const std::optional<Identity>& found, const std::string& who,
                const std::string& from) {
    auto& limits = server_->limits;
    if (!found) {
      limits.failed(who, SignInLimits::Clock::now());
      limits.failed(from, SignInLimits::Clock::now());
      return send(plain(request, http::status::unauthorized,
                        who.starts_with("c:") ? "That class code, name and PIN don't match. Check them and try again."
                                              : "That e-mail and password don't match."));
    }
    // Success is reported for the account alone, so failures from this address on other names are
    // not forgiven by one good sign-in.
    limits.succeeded(who);
    const std::string token = server_->newSession(*found);
    Response response = json(request, http::status::ok, identityJson(*found));
    // Secure is added only when the page came over TLS, because a browser would not return such a
    // cookie over plain HTTP and the sign-in would be lost. With no Max-Age the cookie lasts as
    // long as the browser's session, while the store keeps its own expiry.
    response.set(http::field::set_cookie, std::string(kCookie) + "=" + token +
                                              "; Path=/; HttpOnly; SameSite=Strict" +
                                              (overTls(request) ? "; Secure" : ""));
    send(std::move(response));
  }

  // What a piece of work off the network thread answers.
  struct Answer {
    http::status status = http::status::ok;
    std::string body;
    std::string type = "application/json";
    // Carries the reason a store call gave for refusing to the client as plain text, with status
    // 400.
    static Answer fail(std::string why) { return {http::status::bad_request, std::move(why), "text/plain; charset=utf-8"}; }
  };

  void answer(const Request& request, Answer answer, std::string_view fileName = "") {
    Response response{answer.status, request.version()};
    response.set(http::field::content_type, answer.type);
    // A file name makes the browser save the answer instead of showing it. It is placed between
    // the quotes as it is, so it must not contain one.
    if (!fileName.empty()) response.set(http::field::content_disposition, "attachment; filename=\"" + std::string(fileName) + "\"");
    response.body() = std::move(answer.body);
    send(std::move(response));
  }

  // Runs `work` on the server's worker threads (it may hash a PIN) and answers with its result.
  template <typename Work>
  void offload(Request request, Work work) {
    // `work` runs after the route function has returned, so it has to own its data. The routes
    // capture their strings by value and only the store by reference, which therefore must outlive
    // the pool's work.
    asio::post(server_->hashing, [self = shared_from_this(), request = std::move(request), work = std::move(work)]() mutable {
      Answer result;
      try {
        result = work();
      } catch (const std::exception& error) {
        result = {http::status::internal_server_error, error.what(), "text/plain; charset=utf-8"};
      }
      asio::post(self->stream_.get_executor(), [self, request = std::move(request), result = std::move(result)]() mutable {
        self->answer(request, std::move(result));
      });
    });
  }

  // The teacher's page: classes, children and PINs, the class's AI, the lessons done.
  void teacherApi(Request request, std::string_view route) {
    const auto who = server_->sessionOf(request);
    if (!who || who->role != Identity::Role::teacher)
      return send(plain(request, http::status::unauthorized, "Sign in as a teacher first."));
    const http::verb verb = request.method();
    // Requests that change something need an Origin naming this host as well as the session
    // cookie; here a missing Origin is refused.
    if (verb != http::verb::get && !sameOrigin(request))
      return send(plain(request, http::status::forbidden, "This page is not from this server."));
    std::vector<std::string> parts;
    // Empty parts are kept: "classes/AB/children" gives three parts, while "classes/" gives two,
    // the second empty, and so does not pass for "classes".
    for (std::size_t at = 0; at <= route.size();) {
      const std::size_t end = std::min(route.find('/', at), route.size());
      parts.emplace_back(route.substr(at, end - at));
      at = end + 1;
    }
    // An empty body counts as an empty object, so GET and DELETE need not send one. Broken JSON
    // becomes a discarded value and is refused by the object check below.
    const Json body = request.body().empty() ? Json::object() : Json::parse(request.body(), nullptr, false);
    // A field that is missing or not a string reads as empty, which leaves the store to accept or
    // refuse it.
    const auto text = [&](const char* key) {
      return body.is_object() && body.contains(key) && body[key].is_string() ? body[key].get<std::string>() : std::string();
    };
    ClassroomStore& store = server_->store;
    const Identity teacher = *who;
    // Both ownership checks ask the store, so they are copied into the offloaded work and called
    // there, not on the network thread.
    const auto ownsClass = [&store, teacher](const std::string& code) {
      return store.teacherOfClass(code) == teacher.id;
    };
    const auto ownsChild = [&store, teacher](const std::string& id) {
      char* end = nullptr;
      const long long child = std::strtoll(id.c_str(), &end, 10);
      // The whole part must be a number: for "12x" strtoll stops at the x and the id is refused.
      // An empty id would leave `end` at the terminator and pass as 0, hence its own test.
      if (id.empty() || *end != '\0') return std::optional<std::int64_t>();
      return store.teacherOfChild(child) == teacher.id ? std::optional<std::int64_t>(child) : std::nullopt;
    };
    // A class or child that does not exist gets the same answer as another teacher's, so the reply
    // does not reveal which ids are in use.
    const auto refused = [] { return Answer{http::status::not_found, "There is no such class or child of yours.", "text/plain; charset=utf-8"}; };
    if (!body.is_object()) return send(plain(request, http::status::bad_request, "Send a JSON object."));

    if (parts.size() == 1 && parts[0] == "classes" && verb == http::verb::get)
      return offload(std::move(request), [&store, teacher, providers = server_->hooks.providers] {
        Json classes = Json::array();
        for (const ClassEntry& entry : store.classesOf(teacher.id)) {
          Json children = Json::array();
          for (const ChildEntry& child : entry.children) children.push_back({{"id", child.id}, {"name", child.name}});
          // The class's AI key is not sent to the page; hasKey only tells whether one is stored.
          const auto ai = store.classAI(entry.code);
          classes.push_back({{"code", entry.code}, {"name", entry.name}, {"children", children},
                             {"ai", ai ? Json{{"provider", ai->provider}, {"model", ai->model}, {"hasKey", !ai->key.empty()}}
                                       : Json(nullptr)}});
        }
        Json choices = Json::array();
        for (const auto& [id, label] : providers) choices.push_back({{"id", id}, {"label", label}});
        return Answer{http::status::ok, Json{{"teacher", teacher.name}, {"classes", classes}, {"providers", choices}}.dump()};
      });
    if (parts.size() == 1 && parts[0] == "classes" && verb == http::verb::post)
      return offload(std::move(request), [&store, teacher, name = text("name")] {
        auto code = store.addClass(name, teacher.name);
        if (!code) return Answer::fail(code.error());
        return Answer{http::status::created, Json{{"code", *code}}.dump()};
      });
    if (parts.size() == 3 && parts[0] == "classes" && parts[2] == "children" && verb == http::verb::post)
      return offload(std::move(request), [&store, ownsClass, refused, code = parts[1], name = text("name"), pin = text("pin")] {
        // The code comes straight from the path, so ownership has to be settled before the store
        // changes anything.
        if (!ownsClass(code)) return refused();
        auto child = store.addChild(code, name, pin);
        if (!child) return Answer::fail(child.error());
        return Answer{http::status::created, Json{{"id", *child}}.dump()};
      });
    if (parts.size() == 3 && parts[0] == "classes" && parts[2] == "ai" && verb == http::verb::put)
      return offload(std::move(request), [&store, ownsClass, refused, code = parts[1],
                                          ai = ClassAI{text("provider"), text("model"), text("key")}] {
        if (!ownsClass(code)) return refused();
        if (auto set = store.setClassAI(code, ai); !set) return Answer::fail(set.error());
        return Answer{http::status::no_content, ""};
      });
    if (parts.size() == 3 && parts[0] == "children" && parts[2] == "pin" && verb == http::verb::put)
      return offload(std::move(request), [&store, ownsChild, refused, id = parts[1], pin = text("pin")] {
        const auto child = ownsChild(id);
        if (!child) return refused();
        if (auto set = store.setChildPin(*child, pin); !set) return Answer::fail(set.error());
        return Answer{http::status::no_content, ""};
      });
    if (parts.size() == 2 && parts[0] == "children" && verb == http::verb::delete_)
      return offload(std::move(request), [&store, ownsChild, refused, id = parts[1]] {
        const auto child = ownsChild(id);
        if (!child) return refused();
        if (auto gone = store.removeChild(*child); !gone) return Answer::fail(gone.error());
        return Answer{http::status::no_content, ""};
      });
    if (parts.size() == 1 && (parts[0] == "progress" || parts[0] == "progress.csv") && verb == http::verb::get)
      return progress(std::move(request), teacher, parts[0] == "progress.csv");
    send(plain(request, http::status::not_found, "Nothing here."));
  }

  // The lessons done by the teacher's children: read by the app on its loop, answered here.
  void progress(Request request, Identity teacher, bool csv) {
    // The hook is optional; without it the route answers like an unknown one.
    if (!server_->hooks.progress) return send(plain(request, http::status::not_found, "Nothing here."));
    // The work passes through several threads in turn: the pool reads the class lists, the app's
    // loop calls the progress hook, the hook's callback builds the body, and the connection's
    // executor sends it.
    asio::post(server_->hashing, [self = shared_from_this(), request = std::move(request), teacher, csv]() mutable {
      std::vector<ProgressOf> children;
      // Lines are matched to class and name by child id. The lookup below uses at(), which throws
      // for an unknown id, so the hook may report only children it was given.
      std::map<std::int64_t, std::pair<std::string, std::string>> names;  // child → class, name
      for (const ClassEntry& entry : self->server_->store.classesOf(teacher.id))
        for (const ChildEntry& child : entry.children) {
          children.push_back({child.id, child.name, entry.code});
          names[child.id] = {entry.code, child.name};
        }
      self->server_->loop.post([self, request = std::move(request), children = std::move(children),
                                names = std::move(names), csv]() mutable {
        self->server_->hooks.progress(std::move(children), [self, request = std::move(request), names, csv](
                                                               std::vector<ProgressLine> lines) mutable {
          Answer result;
          if (csv) {
            // Each cell is quoted and inner quotes are doubled, so commas and line breaks in a
            // name stay within one cell: Al "Bo" becomes "Al ""Bo""".
            const auto cell = [](const std::string& value) {
              std::string quoted = "\"";
              for (char c : value) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
              return quoted + "\"";
            };
            result.type = "text/csv; charset=utf-8";
            result.body = "class,child,lesson,title,day,board\r\n";
            for (const ProgressLine& line : lines) {
              const auto& [code, name] = names.at(line.child);
              result.body += cell(code) + "," + cell(name) + "," + cell(line.lessonId) + "," + cell(line.title) + "," +
                             cell(line.at) + "," + cell(line.board) + "\r\n";
            }
          } else {
            Json rows = Json::array();
            for (const ProgressLine& line : lines) {
              const auto& [code, name] = names.at(line.child);
              rows.push_back({{"classCode", code}, {"child", name}, {"childId", line.child}, {"lesson", line.lessonId},
                              {"title", line.title}, {"at", line.at}, {"board", line.board}});
            }
            result.body = Json{{"rows", rows}}.dump();
          }
          // The callback does not run on the network thread's behalf, so the finished answer is
          // posted to the executor that owns the stream.
          asio::post(self->stream_.get_executor(), [self, request = std::move(request), csv, result = std::move(result)]() mutable {
            self->answer(request, std::move(result), csv ? "wirelet-progress.csv" : "");
          });
        });
      });
    });
  }

  void upgrade(Request request) {
    const std::string_view target = view(request.target());
    // The refusals in this function pass true to send(), so a failed upgrade ends the connection
    // instead of waiting for another request.
    if (target.substr(0, target.find('?')) != "/bridge")
      return send(plain(request, http::status::not_found, "Nothing here."), true);
    // Browsers let any page open a WebSocket to any host and may attach cookies, so the Origin has
    // to be checked here.
    if (!sameOrigin(request))
      return send(plain(request, http::status::forbidden, "This page is not from this server."), true);
    const auto who = server_->sessionOf(request);
    if (!who || who->role != Identity::Role::child)
      return send(plain(request, http::status::unauthorized, "Sign in first."), true);
    // The deadline set in read() is meant for one request, not for a socket that stays open, so it
    // is lifted before the hand-over.
    stream_.expires_never();
    // release_socket() takes the socket out of stream_, so this connection must not read or send
    // afterwards. Reaching the tab limit is not answered over HTTP here; it is passed on as
    // "full".
    openTabSocket(stream_.release_socket(), server_, *who, std::move(request),
                  server_->tabs >= server_->options.maxTabs ? "full" : "");
  }

  beast::tcp_stream stream_;
  std::shared_ptr<ClassroomServer::Impl> server_;
  // Kept from one request to the next, because a read may already have taken in the start of the
  // following one.
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
};

}  // namespace

void ClassroomServer::Impl::accept() {
  acceptor.async_accept(ioc, [self = shared_from_this()](beast::error_code error, tcp::socket socket) {
    // Nothing else stores the connection: once read() has started, the pending handler holds the
    // only pointer, and the connection goes when no handler is left.
    if (!error) std::make_shared<HttpConnection>(std::move(socket), self)->read();
    // A failed accept loses only that one connection; accepting goes on for as long as the
    // listener is open.
    if (self->acceptor.is_open()) self->accept();
  });
}

std::expected<std::unique_ptr<ClassroomServer>, std::string> ClassroomServer::start(
    ServerOptions options, ClassroomStore& store, base::EventLoop& loop, ServerHooks hooks) {
  // The result is 1 when the library was already set up, so only a negative value is a failure.
  // This has to come before newToken() is first used.
  if (sodium_init() < 0) return std::unexpected(std::string("libsodium cannot start"));
  auto impl = std::make_shared<Impl>(std::move(options), store, loop, std::move(hooks));
  beast::error_code error;
  const auto address = asio::ip::make_address(impl->options.address, error);
  if (error) return std::unexpected("\"" + impl->options.address + "\" is not an IP address");
  const tcp::endpoint endpoint{address, impl->options.port};
  const std::string where = impl->options.address + ":" + std::to_string(impl->options.port);
  impl->acceptor.open(endpoint.protocol(), error);
  // Lets a restarted server bind its port while connections of the previous run are still winding
  // down. Each step runs only if those before it succeeded, so `error` keeps the first failure for
  // the message.
  if (!error) impl->acceptor.set_option(asio::socket_base::reuse_address(true), error);
  if (!error) impl->acceptor.bind(endpoint, error);
  if (!error) impl->acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) return std::unexpected("cannot listen on " + where + ": " + error.message());
  // Queued before the thread starts, because run() returns at once when the io_context has no
  // work.
  impl->accept();
  // The thread gets a plain pointer; the destructor joins the thread before it lets go of impl_,
  // so the pointer stays valid.
  Impl* running = impl.get();
  impl->thread = std::thread([running] { running->ioc.run(); });
  return std::unique_ptr<ClassroomServer>(new ClassroomServer(std::move(impl)));
}

ClassroomServer::~ClassroomServer() {
  // The network thread is stopped and joined first, so that no request can hand the pool new work;
  // joining the pool then waits for what it already has.
  impl_->ioc.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
  impl_->hashing.join();
}

unsigned short ClassroomServer::port() const {
  beast::error_code error;
  // Asks the socket and not the options, so a server started on port 0 reports the port the system
  // chose. If the socket cannot tell, the result is 0.
  return impl_->acceptor.local_endpoint(error).port();
}

}  // namespace wirelet::classroom
