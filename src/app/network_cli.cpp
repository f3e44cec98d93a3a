/*
 * Two commands that need the network: checking for or installing an update, and sending a test
 * request to the chosen AI. Each starts asynchronous work on its own GLib loop and blocks in
 * runUntilDone until a callback calls done. The callbacks write their results into locals of the
 * waiting function, so the exit code must be set before done is called.
 */
#include "app/network_cli.h"

#include <filesystem>
#include <iostream>

#include "app/startup.h"
#include "host/update_install.h"
#include "platform/curl_http.h"
#include "platform/glib_loop.h"
#include "platform/native_updater.h"
#include "platform/secret_service.h"
#include "platform/sqlite_storage.h"
#include "relay/providers.h"

namespace wirelet::app {

int runUpdate(const std::string& what, std::ostream& out, std::ostream& err) {
  auto config = updaterConfig();
  if (!config) {
    err << "wirelet: cannot update: " << config.error() << '\n';
    return 1;
  }
  // These copies are taken now because config is moved into the updater below and the messages
  // still need them.
  const std::string running = config->runningVersion;
  const std::filesystem::path executable = config->executable;
  // A copy the package manager keeps is updated by it; replacing the file would fight it.
  if (what == "install" && host::installedBySystem(executable)) {
    err << "wirelet: " << executable.string()
        << " belongs to the system's package manager: update it with the system's software tool "
           "(for example: sudo apt upgrade)\n";
    return 1;
  }
  platform::GlibLoop loop;
  platform::NativeUpdater updater(loop, std::make_shared<platform::CurlHttpClient>(loop),
                                  std::move(*config));
  int exitCode = 1;
  platform::runUntilDone([&](std::function<void()> done) {
    // Sets the code and ends the wait in one step. Each path through the callbacks must reach it
    // exactly once, or the command would never return.
    const auto finish = [&exitCode, done](int code) {
      exitCode = code;
      done();
    };
    updater.check([&,
                   finish](std::expected<std::optional<host::UpdateRelease>, std::string> found) {
      if (!found) {
        err << "wirelet: the update check failed: " << found.error() << '\n';
        return finish(1);
      }
      if (!*found) {
        out << "no update: " << running << " is the latest version\n";
        if (what == "install") err << "wirelet: nothing to install\n";
        // Being up to date is a success for "check" (0), but "install" had nothing to do and
        // returns 1.
        return finish(what == "check" ? 0 : 1);
      }
      // Copied out of the callback's argument, and again into the next callback, because the
      // install finishes later.
      const host::UpdateRelease release = **found;
      out << "update available: " << release.version << '\n';
      if (what == "check") return finish(0);
      updater.install(release, [&, finish, release](std::expected<void, std::string> installed) {
        if (!installed) {
          err << "wirelet: the update was not installed: " << installed.error() << '\n';
          return finish(1);
        }
        out << "installed " << release.version << " at " << executable.string()
            << "; it runs from the next start\n";
        finish(0);
      });
    });
  });
  return exitCode;
}

int runAiCheck(std::ostream& out, std::ostream& err) {
  platform::GlibLoop loop;
  ports::PortRegistry registry;
  // The registry gets its storage and credential store before the gateway is built from it.
  registry.setStorageAdapter(
      platform::SqliteStorage::open(platform::dataDirectory() / "wirelet.db"));
  registry.setCredentialStore(std::make_shared<platform::SecretServiceStore>());
  auto gateway = relayGateway(registry, loop);
  int exitCode = 1;
  std::size_t shown = 0;
  platform::runUntilDone([&](std::function<void()> done) {
    gateway->streamChat(
        relay::helloRequest(),
        [&](const std::string& text) {
          // Each call brings the whole text so far, so only the new tail is printed: after "Hel",
          // "Hello" has shown at 3 and prints "lo".
          if (text.size() > shown) out << text.substr(shown) << std::flush;
          shown = text.size();
        },
        [&, done](std::expected<ports::ChatResult, ports::ChatError> outcome) {
          if (!outcome) {
            // Ends a partly printed reply, so the error starts on its own line.
            if (shown > 0) out << '\n';
            err << "wirelet: the AI check failed: "
                << (outcome.error().kind == ports::ChatFailure::noProvider
                        ? "no AI is chosen yet: choose a provider, model and key in the app's AI "
                          "settings (⚙)"
                        : outcome.error().message)
                << '\n';
          } else {
            // If nothing was streamed, the finished reply is printed whole; otherwise it is
            // already on screen.
            if (shown == 0) out << outcome->text;
            out << '\n';
            exitCode = 0;
          }
          done();
        });
  });
  return exitCode;
}

}  // namespace wirelet::app
