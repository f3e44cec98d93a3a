// wirelet-relay: the tutor's relay server for schools and for the maker's own service.
#include <event2/event.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "base/js_text.h"
#include "base/utf8.h"
#include "relay_server/relay_server.h"
#include "wirelet/build_config.h"

namespace {

using namespace wirelet;

// Turns the command line and environment into a ServerConfig, then runs one RelayServer on one
// libevent loop until a signal ends it. configure() gathers every setting first and returns the
// first problem as text, so bad settings end the process before a socket is opened. The exit
// status is 2 for bad settings, 1 when listening fails and 0 after a shutdown, --help or
// --version. SIGTERM and SIGINT only start the shutdown; the loop keeps running until the server
// stops it.
constexpr const char* kUsage =
    "usage: wirelet-relay [--listen ADDR:PORT]\n"
    "  POST /api/chat and GET /healthz; default address 127.0.0.1:8787\n"
    "environment:\n"
    "  RELAY_DEFAULT_PROVIDER, RELAY_DEFAULT_MODEL, RELAY_DEFAULT_API_KEY or\n"
    "  RELAY_DEFAULT_API_KEY_FILE     the relay's own AI (for requests without a provider)\n"
    "  RELAY_BASE_URL_<ID>            another base address for a provider (e.g. RELAY_BASE_URL_OPENAI)\n"
    "  RELAY_REDIS_URL                share the limits between instances (redis://host:port[/db])\n"
    "  RELAY_RATE_PER_MINUTE (20), RELAY_STREAMS_PER_CLIENT (2), RELAY_MAX_STREAMS (2000),\n"
    "  RELAY_PROVIDER_TIMEOUT_SECONDS (240), RELAY_SHUTDOWN_GRACE_SECONDS (30),\n"
    "  RELAY_OWN_STREAMS_PER_CLIENT (16; open answers per address with its own key),\n"
    "  RELAY_MAX_CONNECTIONS (4096; fewer when the file limit is lower),\n"
    "  RELAY_REQUEST_TIMEOUT_SECONDS (30; for a request's head and body to arrive),\n"
    "  RELAY_SLOW_CLIENT_SECONDS (30; a client this far behind its answer loses it),\n"
    "  RELAY_TRUST_PROXY (0; 1 takes the client address from X-Forwarded-For)\n";

// An unset variable and an empty one both come back as "", so callers cannot tell them apart.
std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The fallback is returned as it is, without a check against `least`.
std::expected<int, std::string> envNumber(const char* name, int fallback, int least) {
  const std::string text = env(name);
  if (text.empty()) return fallback;
  try {
    std::size_t used = 0;
    const int value = std::stoi(text, &used);
    // stoi stops at the first character that is no digit: "20s" gives 20 with `used` 2 of 3 and is
    // refused. Text without a number, or one too large for int, throws and ends in the same error.
    if (used == text.size() && value >= least) return value;
  } catch (...) {
  }
  return std::unexpected(std::string(name) + " must be a whole number of at least " +
                         std::to_string(least) + ": " + text);
}

std::expected<relay_server::ServerConfig, std::string> configure(int argc, char** argv) {
  relay_server::ServerConfig config;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      std::exit(0);
    }
    if (arg == "--version") {
      std::cout << "wirelet-relay " << config::kVersion << "\n";
      std::exit(0);
    }
    // A --listen without a value fails this test and is reported as an unknown argument.
    if (arg == "--listen" && i + 1 < argc) {
      const std::string value = argv[++i];
      // The last colon splits address and port, so an IPv6 address keeps its own: "[::1]:8787"
      // gives "[::1]", which loses its brackets below and becomes "::1".
      const auto colon = value.rfind(':');
      if (colon == std::string::npos)
        return std::unexpected("--listen needs ADDR:PORT, e.g. 127.0.0.1:8787");
      config.host = value.substr(0, colon);
      if (config.host.size() > 1 && config.host.front() == '[' && config.host.back() == ']')
        config.host = config.host.substr(1, config.host.size() - 2);
      try {
        std::size_t used = 0;
        config.port = std::stoi(value.substr(colon + 1), &used);
        if (used != value.size() - colon - 1 || config.port < 0 || config.port > 65535)
          throw std::out_of_range("port");
      } catch (...) {
        return std::unexpected("--listen has a port that is not a number from 0 to 65535: " +
                               value);
      }
      continue;
    }
    return std::unexpected("unknown argument: " + arg + "\n" + kUsage);
  }

  // Without a provider, the model and key variables are ignored and builtIn stays empty; chat()
  // then answers 503 to requests that bring no provider.
  const std::string provider = env("RELAY_DEFAULT_PROVIDER");
  if (!provider.empty()) {
    const relay::ProviderInfo* info = relay::findProvider(provider);
    if (info == nullptr) return std::unexpected("RELAY_DEFAULT_PROVIDER is unknown: " + provider);
    std::string key = env("RELAY_DEFAULT_API_KEY");
    // The file wins over RELAY_DEFAULT_API_KEY when both are set. Trimming drops the newline that
    // usually ends such a file and would otherwise become part of the key.
    if (const std::string file = env("RELAY_DEFAULT_API_KEY_FILE"); !file.empty()) {
      std::ifstream in(file);
      if (!in) return std::unexpected("cannot read RELAY_DEFAULT_API_KEY_FILE: " + file);
      std::stringstream text;
      text << in.rdbuf();
      key = std::string(base::jsTrim(text.str()));
    }
    const std::string model = env("RELAY_DEFAULT_MODEL");
    if (model.empty()) return std::unexpected(std::string("RELAY_DEFAULT_MODEL is not set"));
    if (key.empty() && !info->keyOptional)
      return std::unexpected(std::string("RELAY_DEFAULT_API_KEY (or _FILE) is not set"));
    config.builtIn = relay::ProviderChoice{provider, model, key};
  }
  // The variable is looked up when this function is called, not while configuring.
  config.baseUrls = [](std::string_view upperId) -> std::optional<std::string> {
    const std::string value = env(("RELAY_BASE_URL_" + std::string(upperId)).c_str());
    if (value.empty()) return std::nullopt;
    return value;
  };
  config.redisUrl = env("RELAY_REDIS_URL");
  // Only exactly "1" turns this on; "true" leaves it off.
  config.trustProxy = env("RELAY_TRUST_PROXY") == "1";
  auto rate = envNumber("RELAY_RATE_PER_MINUTE", 20, 1);
  auto perClient = envNumber("RELAY_STREAMS_PER_CLIENT", 2, 1);
  auto maxStreams = envNumber("RELAY_MAX_STREAMS", 2000, 1);
  auto timeout = envNumber("RELAY_PROVIDER_TIMEOUT_SECONDS", 240, 1);
  auto grace = envNumber("RELAY_SHUTDOWN_GRACE_SECONDS", 30, 0);
  auto own = envNumber("RELAY_OWN_STREAMS_PER_CLIENT", 16, 1);
  auto connections = envNumber("RELAY_MAX_CONNECTIONS", 4096, 1);
  auto requestTimeout = envNumber("RELAY_REQUEST_TIMEOUT_SECONDS", 30, 1);
  auto slowClient = envNumber("RELAY_SLOW_CLIENT_SECONDS", 30, 1);
  // The values are dereferenced below, which is valid only once this loop has found no error. With
  // several bad ones, the first in this order is reported.
  for (const auto* value : {&rate, &perClient, &maxStreams, &timeout, &grace, &own, &connections,
                            &requestTimeout, &slowClient})
    if (!*value) return std::unexpected(value->error());
  config.ownStreamsPerClient = *own;
  config.maxConnections = *connections;
  config.requestLimit = std::chrono::seconds(*requestTimeout);
  config.slowClientLimit = std::chrono::seconds(*slowClient);
  // Filled by position: requests per minute, then streams per client. slotLease keeps its default.
  config.limits = {*rate, *perClient};
  config.maxStreams = *maxStreams;
  config.providerLimit = std::chrono::seconds(*timeout);
  config.shutdownGrace = std::chrono::seconds(*grace);
  return config;
}

}  // namespace

int main(int argc, char** argv) {
  auto config = configure(argc, argv);
  if (!config) {
    std::cerr << "wirelet-relay: " << config.error() << "\n";
    return 2;
  }
  // Writing to a socket the other side has closed would otherwise kill the process; now the write
  // just fails.
  std::signal(SIGPIPE, SIG_IGN);
  // Every open answer holds two connections: take every file the system allows.
  rlimit files{};
  // A process may raise its soft limit to the hard one without privileges. This comes before
  // listen(), which works out the connection cap.
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  // Declared before the server so that it is destroyed after it: the server's destructor still
  // cancels timers on the loop.
  relay_server::LibeventLoop loop;
  const auto log = [](const std::string& line) { std::cout << line << "\n" << std::flush; };
  relay_server::RelayServer server(loop, std::move(*config), log);
  auto port = server.listen();
  if (!port) {
    std::cerr << "wirelet-relay: " << port.error() << "\n";
    return 1;
  }
  // libevent calls this from the loop, not inside the signal handler, so shutDown() may log and
  // allocate. It captures nothing, as a C callback requires; the server arrives through `self`.
  const auto onSignal = [](evutil_socket_t, short, void* self) {
    static_cast<relay_server::RelayServer*>(self)->shutDown();
  };
  // Signal events stay registered after firing; a repeated signal finds the shutdown already begun
  // and changes nothing.
  event* term = evsignal_new(loop.base(), SIGTERM, onSignal, &server);
  event* interrupt = evsignal_new(loop.base(), SIGINT, onSignal, &server);
  evsignal_add(term, nullptr);
  evsignal_add(interrupt, nullptr);
  // Prints the port really bound, which matters when 0 was asked for. The signal handlers are
  // already in place by then.
  std::cout << "{\"listening\":" << *port << "}\n" << std::flush;
  loop.run();
  // The events belong to the loop's base, so they are freed while the loop still exists.
  event_free(term);
  event_free(interrupt);
  return 0;
}
