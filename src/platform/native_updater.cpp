#include "platform/native_updater.h"

#include "host/update_install.h"

namespace wirelet::platform {

namespace {

constexpr std::size_t kLargestManifest = 1u << 20;
constexpr std::size_t kLargestPackage = 512u << 20;

struct Fetched {
  int status = 0;
  std::string body;
};

// One GET: the status and the whole body, within `limit` and `maxBytes`.
void fetch(base::EventLoop& loop, ports::HttpClient& http, const std::string& url,
           std::chrono::milliseconds limit, std::size_t maxBytes, const std::string& what,
           ports::Done<Fetched> done) {
  struct State {
    Fetched fetched;
    ports::Done<Fetched> done;
    std::shared_ptr<ports::HttpExchange> exchange;
    base::TimerId timer = 0;
    bool finished = false;
  };
  auto state = std::make_shared<State>();
  state->done = std::move(done);
  const auto finish = [&loop](const std::shared_ptr<State>& s,
                              std::expected<Fetched, std::string> outcome) {
    if (std::exchange(s->finished, true)) return;
    loop.cancel(s->timer);
    if (auto open = std::move(s->exchange)) open->cancel();
    auto report = std::move(s->done);
    report(std::move(outcome));
  };
  state->timer = loop.after(limit, [state, finish, what] {
    finish(state, std::unexpected("the " + what + " took too long"));
  });
  ports::HttpRequest request;
  request.method = "GET";
  request.url = url;
  state->exchange = http.send(
      std::move(request),
      {.onStatus = [state](int status) { state->fetched.status = status; },
       .onBody =
           [state, finish, maxBytes, what](std::string_view piece) {
             if (state->fetched.body.size() + piece.size() > maxBytes)
               return finish(state, std::unexpected("the " + what + " is far too large"));
             state->fetched.body.append(piece);
           },
       .onEnd =
           [state, finish](std::expected<void, std::string> end) {
             if (!end) return finish(state, std::unexpected(end.error()));
             finish(state, std::move(state->fetched));
           }});
  if (state->finished) state->exchange.reset();
}

}  // namespace

NativeUpdater::NativeUpdater(base::EventLoop& loop, std::shared_ptr<ports::HttpClient> http,
                             Config config)
    : loop_(loop), http_(std::move(http)), config_(std::move(config)) {}

void NativeUpdater::check(ports::Done<std::optional<host::UpdateRelease>> done) {
  fetch(loop_, *http_, config_.manifestUrl, config_.manifestLimit, kLargestManifest,
        "update manifest",
        [this, done = std::move(done)](std::expected<Fetched, std::string> fetched) {
          if (!fetched) return done(std::unexpected(fetched.error()));
          done(host::readManifest(fetched->status, fetched->body, config_.runningVersion,
                                  config_.target));
        });
}

void NativeUpdater::install(const host::UpdateRelease& release, ports::Done<void> done) {
  fetch(loop_, *http_, release.url, config_.downloadLimit, kLargestPackage, "update download",
        [this, release, done = std::move(done)](std::expected<Fetched, std::string> fetched) {
          if (!fetched) return done(std::unexpected(fetched.error()));
          if (fetched->status < 200 || fetched->status > 299)
            return done(std::unexpected("the download answered HTTP " +
                                        std::to_string(fetched->status)));
          // Checking, unpacking and writing take a while for a big package: off the UI thread.
          offload_.run(
              [config = config_, release, package = std::move(fetched->body)]()
                  -> std::expected<void, std::string> {
                // Nothing is unpacked or written before the signature holds.
                auto verified =
                    host::verifyMinisign(config.key, release.signature, package, release.version);
                if (!verified) return std::unexpected(verified.error());
                auto executable = host::executableFromPackage(package);
                if (!executable) return std::unexpected(executable.error());
                return host::replaceExecutable(config.executable, *executable);
              },
              done);
        });
}

void NativeUpdaterAdapter::check(ports::Done<std::optional<ports::UpdateOffer>> done) {
  updater_->check([updater = updater_, restart = restart_, done = std::move(done)](
                      std::expected<std::optional<host::UpdateRelease>, std::string> found) {
    if (!found) return done(std::unexpected(found.error()));
    if (!*found) return done(std::optional<ports::UpdateOffer>{});
    const host::UpdateRelease release = **found;
    ports::UpdateOffer offer;
    offer.version = release.version;
    offer.apply = [updater, restart, release](ports::Done<void> applied) {
      updater->install(release, [restart, applied](std::expected<void, std::string> installed) {
        if (!installed) return applied(std::unexpected(installed.error()));
        applied(std::unexpected(restart()));
      });
    };
    done(std::optional<ports::UpdateOffer>(std::move(offer)));
  });
}

}  // namespace wirelet::platform
