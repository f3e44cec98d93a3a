#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/event_loop.h"
#include "base/offload.h"
#include "host/minisign.h"
#include "host/update_manifest.h"
#include "ports/http.h"
#include "ports/ports.h"

namespace wirelet::platform {

// The app's own updater: reads the release manifest, downloads the package for this build,
// verifies its minisign signature against the built-in key and only then puts the new
// executable in place of the running one.
class NativeUpdater {
 public:
  struct Config {
    std::string manifestUrl;
    host::MinisignKey key;
    std::string runningVersion;
    std::string target;                 // the manifest's platform key for this build
    std::filesystem::path executable;   // the file to replace
    std::chrono::milliseconds manifestLimit{30'000};
    std::chrono::milliseconds downloadLimit{15 * 60'000};
  };

  NativeUpdater(base::EventLoop& loop, std::shared_ptr<ports::HttpClient> http, Config config);

  // A newer release for this build, none, or why the check failed.
  void check(ports::Done<std::optional<host::UpdateRelease>> done);
  // Downloads, verifies and installs `release`; the running executable is untouched unless all of
  // it succeeds.
  void install(const host::UpdateRelease& release, ports::Done<void> done);

  const Config& config() const { return config_; }

 private:
  base::EventLoop& loop_;
  std::shared_ptr<ports::HttpClient> http_;
  Config config_;
  base::Offload offload_{loop_};
};

// Replaces the running app by the installed new version; returns only when that fails, with why.
using Restart = std::function<std::string()>;

// The UpdaterPort of the desktop app: offers what the updater finds; applying an offer installs
// it and then restarts into it.
class NativeUpdaterAdapter final : public ports::UpdaterPort {
 public:
  NativeUpdaterAdapter(std::shared_ptr<NativeUpdater> updater, Restart restart,
                       bool installedBySystem = false)
      : updater_(std::move(updater)),
        restart_(std::move(restart)),
        bySystem_(installedBySystem) {}
  bool available() const override { return true; }
  bool installedBySystem() const override { return bySystem_; }
  void check(ports::Done<std::optional<ports::UpdateOffer>> done) override;

 private:
  std::shared_ptr<NativeUpdater> updater_;
  Restart restart_;
  bool bySystem_;
};

}  // namespace wirelet::platform
