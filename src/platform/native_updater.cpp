/*
 * Checks for a newer release and installs it. check downloads the manifest and lets the host code
 * pick a release for this build; install downloads the package, then verifies, unpacks and
 * replaces in that order on the offload, stopping at the first failure. The adapter wraps a found
 * release in an offer whose apply function runs install and then restart. Every failure reaches
 * the caller as text through its done callback.
 */
#include "platform/native_updater.h"

#include "host/update_install.h"
#include "ports/http_fetch.h"

namespace wirelet::platform {

namespace {

// 1 MiB, as 1 shifted left by 20 is 1,048,576 bytes; it bounds how much a manifest response may
// put in memory.
constexpr std::size_t kLargestManifest = 1u << 20;
// 512 MiB. The package is held in memory whole, because the signature is checked over all of it.
constexpr std::size_t kLargestPackage = 512u << 20;

// One GET of `url`: the status and the whole body.
void fetch(base::EventLoop& loop, ports::HttpClient& http, const std::string& url,
           std::chrono::milliseconds limit, std::size_t maxBytes, const std::string& what,
           ports::Done<ports::HttpResponse> done) {
  ports::HttpRequest request;
  request.method = "GET";
  request.url = url;
  ports::fetch(loop, http, std::move(request), limit, maxBytes, what, std::move(done));
}

}  // namespace

NativeUpdater::NativeUpdater(base::EventLoop& loop, std::shared_ptr<ports::HttpClient> http,
                             Config config)
    : loop_(loop), http_(std::move(http)), config_(std::move(config)) {}

// The callback uses config_ through this, so the updater has to outlive the fetch; the adapter
// ensures that by capturing its shared_ptr in done.
void NativeUpdater::check(ports::Done<std::optional<host::UpdateRelease>> done) {
  fetch(loop_, *http_, config_.manifestUrl, config_.manifestLimit, kLargestManifest,
        "update manifest",
        [this, done = std::move(done)](std::expected<ports::HttpResponse, std::string> fetched) {
          if (!fetched) return done(std::unexpected(fetched.error()));
          done(host::readManifest(fetched->status, fetched->body, config_.runningVersion,
                                  config_.target));
        });
}

void NativeUpdater::install(const host::UpdateRelease& release, ports::Done<void> done) {
  fetch(loop_, *http_, release.url, config_.downloadLimit, kLargestPackage, "update download",
        [this, release,
         done = std::move(done)](std::expected<ports::HttpResponse, std::string> fetched) {
          if (!fetched) return done(std::unexpected(fetched.error()));
          // The fetch can succeed with an error page as its body, so only 200 to 299 counts as a
          // package; a 404 is reported by its number.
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
  // Capturing updater keeps it alive until the answer arrives, even if the adapter is gone by
  // then.
  updater_->check([updater = updater_, restart = restart_, done = std::move(done)](
                      std::expected<std::optional<host::UpdateRelease>, std::string> found) {
    if (!found) return done(std::unexpected(found.error()));
    // The check worked but there is nothing newer: an empty offer, not an error.
    if (!*found) return done(std::optional<ports::UpdateOffer>{});
    const host::UpdateRelease release = **found;
    ports::UpdateOffer offer;
    offer.version = release.version;
    // Nothing is downloaded until apply is called. The closure holds its own copy of the release,
    // so it installs exactly the version that was offered.
    offer.apply = [updater, restart, release](ports::Done<void> applied) {
      updater->install(release, [restart, applied](std::expected<void, std::string> installed) {
        if (!installed) return applied(std::unexpected(installed.error()));
        // restart returns only when it failed, so reaching this line means the new executable is
        // in place but the old process is still running; its reason is passed on as an error.
        applied(std::unexpected(restart()));
      });
    };
    done(std::optional<ports::UpdateOffer>(std::move(offer)));
  });
}

}  // namespace wirelet::platform
