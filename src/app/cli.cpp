#include "app/cli.h"
#include "app/monitor_cli.h"
#include "app/simulate_cli.h"
#include "app/serial_link.h"
#include "app/virtual_board_link.h"
#include "device/serial_monitor.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <optional>
#include <utility>

#include "app/bridge.h"
#include "app/commands.h"
#include "app/gated_workspace.h"
#include "app/startup.h"
#include "base/js_text.h"
#include "curriculum/breadboard_plan.h"
#include "curriculum/drawings.h"
#include "curriculum/lessons.h"
#include "host/update_install.h"
#include "platform/app_window.h"
#include "platform/curl_http.h"
#include "platform/glib_loop.h"
#include "platform/gtk_clipboard.h"
#include "platform/gtk_save_dialog.h"
#include "platform/instance_lock.h"
#include "platform/secret_service.h"
#include "platform/sqlite_storage.h"
#include "relay/providers.h"
#include "wirelet/build_config.h"
#include "workspace/run_flow.h"
#include "workspace/stores.h"
#include "workspace/tutor_turn.h"
#include "workspace/update_flow.h"
#include "workspace/view_model.h"
#include "workspace/workspace.h"

namespace wirelet::app {

namespace {

constexpr const char* kUsage =
    "usage: wirelet                      open the window\n"
    "       wirelet --version            print the version\n"
    "       wirelet --screenshot FILE    open the window, write a PNG of the drawn page, exit\n"
    "       wirelet --automation         open the window for a WebDriver (WebKitWebDriver) to drive\n"
    "       wirelet invoke CMD           run one bridge command, JSON arguments on stdin\n"
    "       wirelet circuit validate|schematic|breadboard [--board ID] [--lang en|zh]\n"
    "                                    check or draw the circuit JSON on stdin\n"
    "       wirelet simulate [--board mega] [--seconds N] [--analog PIN=VALUE]...\n"
    "                                    run the sketch on stdin on a simulated Mega; events as JSON lines\n"
    "       wirelet circuit breadboard --plan [--board ID]\n"
    "                                    where each leg and wire goes, and the build steps\n"
    "       wirelet lessons [--board ID]  print the board's lessons as JSON\n"
    "       wirelet update check|install  look for a signed update (and install it)\n"
    "       wirelet ai check             ask the chosen AI for a short hello, with the stored settings\n"
    "       wirelet monitor PORT [--baud N]  print what the board on PORT sends (default 9600 baud);\n"
    "                                    lines typed on stdin are sent to it\n"
    "Boards: mega (default), esp32.\n";

constexpr auto kScreenshotPatience = std::chrono::seconds{60};

const auto kProcessStart = std::chrono::steady_clock::now();

// The window's workspace with its flows and its link to the page.
class WindowWorkspace final : public LiveWorkspace {
 public:
  WindowWorkspace(ports::PortRegistry& registry, base::EventLoop& loop,
                  workspace::Clipboard& clipboard, workspace::SketchFiles& files,
                  const std::function<void(const Json&)>& send)
      : workspace_(registry, loop),
        tutorTurns_(workspace_, registry),
        runFlow_(workspace_, registry, tutorTurns_),
        updateFlow_(workspace_, registry, config::kVersion),
        virtualBoard_(workspace_, simulatorStarter()),
        monitorFlow_(workspace_, registry, virtualBoard_.serialOpener(serialOpener())),
        publisher_(workspace_, send) {
    workspace_.attach({&tutorTurns_, &runFlow_, &updateFlow_, &clipboard, &files, &monitorFlow_,
                       &virtualBoard_});
  }
  workspace::Workspace& workspace() override { return workspace_; }
  void resend() override { publisher_.resend(); }

 private:
  workspace::Workspace workspace_;
  workspace::TutorTurnFlow tutorTurns_;
  workspace::ToolchainRunFlow runFlow_;
  workspace::WorkspaceUpdateFlow updateFlow_;
  workspace::VirtualBoardFlow virtualBoard_;
  workspace::SerialMonitorFlow monitorFlow_;
  workspace::ViewPublisher publisher_;
};

constexpr const char* kAlreadyOpen =
    "Wirelet is already open — look for its window 🙂\nWirelet 已经打开啦，找找它的窗口吧 🙂";

int runWindow(const std::optional<std::string>& screenshotPath, std::vector<std::string> args,
              bool automation = false) {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::cerr << "wirelet: cannot open a display (is $DISPLAY set?); without one, try: xvfb-run -a "
                 "wirelet\n";
    return 1;
  }
  g_set_prgname("wirelet");
  g_set_application_name(config::kProductName);

  // One window per data folder: a second one would overwrite the first one's saves.
  auto instance = platform::InstanceLock::take(platform::dataDirectory());
  if (!instance) {
    if (!instance.error().held) {
      std::cerr << "wirelet: " << instance.error().message << "\n";
      return 1;
    }
    std::cerr << "wirelet: " << instance.error().message << ": use the window that is open\n";
    if (!screenshotPath && !automation) {
      GtkWidget* note = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO,
                                               GTK_BUTTONS_OK, "%s", kAlreadyOpen);
      gtk_window_set_title(GTK_WINDOW(note), config::kProductName);
      gtk_dialog_run(GTK_DIALOG(note));
      gtk_widget_destroy(note);
    }
    return 1;
  }

  platform::GlibLoop loop;
  ports::PortRegistry registry;
  // An installed update restarts the app: typing not saved yet is saved first, then the new
  // executable takes this process over with the same arguments.
  std::function<workspace::Workspace*()> live = [] { return nullptr; };
  const std::filesystem::path executable = host::runningExecutable();
  const auto http = std::make_shared<platform::CurlHttpClient>(loop);
  const platform::StoreHealth health = wirePorts(
      registry, loop,
      [&live, executable, args]() -> std::string {
        try {
          if (workspace::Workspace* open = live()) open->saveNow();
        } catch (const std::exception& error) {
          // Restarting now would lose the typing; the new version starts next time instead.
          return std::string("your last changes could not be saved, so I did not restart: ") +
                 error.what();
        }
        return host::restartInto(executable, args);
      },
      http);

  host::SaveGrants grants;
  std::unique_ptr<CommandTable> commands;
  int exitCode = 0;

  std::unique_ptr<platform::AppWindow> window;
  window = platform::AppWindow::create({.automation = automation,
                                        .onBridgeMessage = [&](const std::string& text) {
    auto message = parseBridgeMessage(text);
    if (!message || !commands) return;  // nothing to answer without an id
    const auto id = message->id;
    const Answer answer([&window, id](bool ok, Json value) {
      window->evaluate(settleScript(id, ok, value));
    });
    // A command that fails unexpectedly (a store that cannot be written) is abandoned and the
    // page hears why; nothing may unwind into WebKit.
    try {
      commands->dispatch(message->cmd, message->args, answer);
    } catch (const std::exception& error) {
      answer.reject(error.what());
    }
  }});
  platform::GtkSaveDialog dialog(window->nativeWindow());

  // Patches wait for the page: until it reports, there is nothing to apply them to.
  bool pageLoaded = false;
  const auto sendPatch = [&](const Json& patch) {
    if (pageLoaded) window->evaluate(patchScript(patch));
  };
  platform::GtkClipboard clipboard;
  platform::DialogSketchFiles sketchFiles(dialog);
  // The gate's screens speak the language the workspace last used, read once now.
  const base::Lang gateLang = workspace::Stores(registry).loadLang();
  accounts::Accounts accounts(registry, loop, accountsConfig(), http);
  accounts::SignInGate gate(accounts, gateLang);
  GatedWorkspace gated(
      gate,
      [&]() -> std::unique_ptr<LiveWorkspace> {
        auto made =
            std::make_unique<WindowWorkspace>(registry, loop, clipboard, sketchFiles, sendPatch);
        // The page gets the new workspace whole, then its first changes as small patches.
        made->resend();
        if (auto notice = storeNotice(made->workspace().state().lang, health))
          made->workspace().appendMessage(workspace::Role::system, std::move(*notice));
        made->workspace().start();
        return made;
      },
      sendPatch);
  live = [&gated] { return gated.workspace(); };

  CommandContext context{loop, grants, &dialog, false, {}};
  context.workspace = [&gated] { return gated.workspace(); };
  context.gate = [&gated] {
    // Only while the gate's own screens are up.
    return gated.workspace() == nullptr && accountsConfigured() ? &gated.gate() : nullptr;
  };
  context.onPageAttached = [&] {
    // A page that has just loaded holds nothing yet: it gets the whole view model.
    pageLoaded = true;
    gated.resend();
  };
  context.onPageReady = [&, shot = false](const Json& report) mutable {
    if (!screenshotPath || std::exchange(shot, true)) return;  // one picture, of the first drawn state
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - kProcessStart);
    std::cout << "page drawn after " << ms.count() << " ms; host " << toJsonText(report)
              << std::endl;
    window->snapshot(*screenshotPath, [&](std::expected<void, std::string> written) {
      if (!written) {
        std::cerr << "wirelet: cannot write the screenshot: " << written.error() << "\n";
        exitCode = 1;
      }
      gtk_main_quit();
    });
  };
  if (screenshotPath) {
    loop.after(kScreenshotPatience, [&] {
      std::cerr << "wirelet: the page did not draw within " << kScreenshotPatience.count()
                << " s\n";
      exitCode = 1;
      gtk_main_quit();
    });
  }
  commands = std::make_unique<CommandTable>(std::move(context));
  gated.start();
  gtk_main();
  return exitCode;
}

}  // namespace

CliRequest parseCommandLine(const std::vector<std::string>& args) {
  using Mode = CliRequest::Mode;
  if (args.empty()) return {};
  const std::string& first = args[0];
  if (first == "--version" && args.size() == 1) return {Mode::Version, {}};
  if (first == "--automation" && args.size() == 1) return {Mode::Automation, {}};
  if ((first == "--help" || first == "-h") && args.size() == 1) return {Mode::Help, {}};
  if (first == "--screenshot") {
    if (args.size() != 2 || args[1].empty())
      return {Mode::Error, "--screenshot needs exactly one FILE"};
    return {Mode::Screenshot, args[1]};
  }
  if (first == "invoke") {
    if (args.size() != 2 || args[1].empty())
      return {Mode::Error, "invoke needs exactly one command name"};
    return {Mode::Invoke, args[1]};
  }
  if (first == "update") {
    if (args.size() != 2 || (args[1] != "check" && args[1] != "install"))
      return {Mode::Error, "update needs check or install"};
    return {Mode::Update, args[1]};
  }
  if (first == "ai") {
    if (args.size() != 2 || args[1] != "check") return {Mode::Error, "ai needs check"};
    return {Mode::AiCheck, args[1]};
  }
  if (first == "monitor") {
    if (args.size() != 2 && args.size() != 4)
      return {Mode::Error, "monitor needs a PORT, and may take --baud N"};
    if (args[1].empty() || args[1].starts_with("-"))
      return {Mode::Error, "monitor needs a PORT, and may take --baud N"};
    CliRequest request{Mode::Monitor, args[1], "mega"};
    if (args.size() == 4) {
      std::string speeds;
      for (unsigned rate : device::kBaudRates)
        speeds += (speeds.empty() ? "" : ", ") + std::to_string(rate);
      const auto rate = std::find_if(device::kBaudRates.begin(), device::kBaudRates.end(),
                                     [&](unsigned r) { return std::to_string(r) == args[3]; });
      if (args[2] != "--baud" || rate == device::kBaudRates.end())
        return {Mode::Error, "monitor takes --baud with one of " + speeds};
      request.baud = *rate;
    }
    return request;
  }
  if (first == "simulate") {
    CliRequest request{Mode::Simulate, {}, "mega"};
    for (std::size_t next = 1; next < args.size(); next += 2) {
      const std::string& flag = args[next];
      if (next + 1 >= args.size())
        return {Mode::Error, "simulate: " + flag + " needs a value"};
      const std::string& value = args[next + 1];
      if (flag == "--board") {
        if (value != "mega")
          return {Mode::Error, "simulate: only the Mega has a virtual board (--board mega)"};
      } else if (flag == "--seconds") {
        char* end = nullptr;
        const double seconds = std::strtod(value.c_str(), &end);
        if (end == value.c_str() || *end != '\0' || !(seconds > 0) || seconds > 3600)
          return {Mode::Error, "simulate: --seconds needs a number of seconds above 0 (at most 3600)"};
        request.seconds = seconds;
      } else if (flag == "--analog") {
        const auto equals = value.find('=');
        const auto pin = analogPin(value.substr(0, equals));
        int reading = -1;
        try {
          std::size_t used = 0;
          if (equals != std::string::npos) reading = std::stoi(value.substr(equals + 1), &used);
          if (used != value.size() - equals - 1) reading = -1;
        } catch (const std::exception&) {
        }
        if (!pin || reading < 0 || reading > 1023)
          return {Mode::Error, "simulate: --analog takes PIN=VALUE, PIN A0–A15 (or 54–69), VALUE 0–1023"};
        request.analog[*pin] = reading;
      } else {
        return {Mode::Error, "unexpected argument '" + flag + "' after simulate"};
      }
    }
    return request;
  }
  if (first == "circuit" || first == "lessons") {
    CliRequest request{first == "circuit" ? Mode::Circuit : Mode::Lessons, {}, "mega"};
    std::size_t next = 1;
    if (request.mode == Mode::Circuit) {
      static constexpr std::string_view kUses[] = {"validate", "schematic", "breadboard"};
      if (args.size() < 2 ||
          std::find(std::begin(kUses), std::end(kUses), args[1]) == std::end(kUses))
        return {Mode::Error, "circuit needs one of validate, schematic, breadboard"};
      request.value = args[1];
      next = 2;
      if (args[1] == "breadboard" && args.size() > 2 && args[2] == "--plan") {
        request.value = "plan";
        next = 3;
      }
    }
    for (; next < args.size(); next += 2) {
      const bool lang = request.mode == Mode::Circuit && args[next] == "--lang";
      if ((args[next] != "--board" && !lang) || next + 1 >= args.size())
        return {Mode::Error, "unexpected argument '" + args[next] + "' after " + first};
      const std::string& given = args[next + 1];
      if (lang) {
        if (given != "en" && given != "zh")
          return {Mode::Error, "unknown language '" + given + "' (languages: en, zh)"};
        request.lang = given;
        continue;
      }
      if (curriculum::findBoard(given) == nullptr) {
        std::string known;
        for (const auto& board : curriculum::boards())
          known += (known.empty() ? "" : ", ") + board.id;
        return {Mode::Error, "unknown board '" + given + "' (boards: " + known + ")"};
      }
      request.board = given;
    }
    return request;
  }
  return {Mode::Error, "unknown argument '" + first + "'"};
}

int runCircuit(const std::string& what, const std::string& board, const std::string& lang,
               std::istream& in, std::ostream& out, std::ostream& err) {
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const curriculum::Json circuit = base::parseJson(text);
  if (circuit.is_discarded()) {
    err << "wirelet: the circuit on standard input is not valid JSON\n";
    return 2;
  }
  if (what == "validate") {
    const auto result = curriculum::validateCircuit(circuit);
    out << toJsonText(result.toJson()) << '\n';
    return result.ok ? 0 : 1;
  }
  const auto& target = curriculum::boardById(board);
  // Read once; a record without parts is the empty board, whatever else it holds.
  auto read = curriculum::drawable(circuit);
  if (!read) {
    err << "wirelet: " << read.error() << '\n';
    return 1;
  }
  if (!*read) read = *curriculum::Circuit::read(curriculum::Json::parse(R"({"schemaVersion":1,"parts":[],"nets":[]})"));
  const curriculum::Circuit& c = **read;
  if (what == "plan") {
    const auto plan = curriculum::planBreadboard(c, target);
    if (!plan) {
      err << "wirelet: " << plan.error() << '\n';
      return 1;
    }
    out << toJsonText(plan->toJson(c)) << '\n';
    return 0;
  }
  const base::Lang lang_ = lang == "zh" ? base::Lang::zh : base::Lang::en;
  const auto drawing = what == "schematic"
                           ? std::expected<std::string, std::string>(
                                 curriculum::renderSchematic(c, target, lang_))
                           : curriculum::renderBreadboard(c, target, lang_);
  if (!drawing) {
    err << "wirelet: " << drawing.error() << '\n';
    return 1;
  }
  // The drawing is made to sit inside the page; as a file of its own it needs its namespace.
  out << "<svg xmlns=\"http://www.w3.org/2000/svg\"" << std::string_view(*drawing).substr(4)
      << '\n';
  return 0;
}

int runLessons(const std::string& board, std::ostream& out) {
  Json lessons = Json::array();
  for (const auto& lesson : curriculum::lessonsForBoard(curriculum::boardById(board)))
    lessons.push_back(lesson.toJson());
  out << lessons.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
  return 0;
}

int runInvoke(const std::string& command, std::istream& in, std::ostream& out, std::ostream& err) {
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  Json args = Json::object();
  if (text.find_first_not_of(" \t\r\n") != std::string::npos) {
    args = base::parseJson(text);
    if (args.is_discarded()) {
      err << "wirelet: the arguments on standard input are not valid JSON\n";
      return 2;
    }
  }

  platform::GlibLoop loop;
  host::SaveGrants grants;
  CommandTable commands(CommandContext{loop, grants, nullptr, true, {}});
  GMainLoop* main = g_main_loop_new(nullptr, FALSE);
  int exitCode = 0;
  bool answered = false;
  commands.dispatch(command, args, Answer([&](bool ok, Json value) {
                      if (ok) {
                        out << toJsonText(value) << '\n';
                      } else {
                        err << value.get<std::string>() << '\n';
                        exitCode = 1;
                      }
                      answered = true;
                      g_main_loop_quit(main);
                    }));
  if (!answered) g_main_loop_run(main);
  g_main_loop_unref(main);
  return exitCode;
}

int runUpdate(const std::string& what, std::ostream& out, std::ostream& err) {
  auto config = updaterConfig();
  if (!config) {
    err << "wirelet: cannot update: " << config.error() << '\n';
    return 1;
  }
  const std::string running = config->runningVersion;
  const std::filesystem::path executable = config->executable;
  platform::GlibLoop loop;
  platform::NativeUpdater updater(loop, std::make_shared<platform::CurlHttpClient>(loop),
                                  std::move(*config));
  GMainLoop* main = g_main_loop_new(nullptr, FALSE);
  int exitCode = 1;
  const auto finish = [&](int code) {
    exitCode = code;
    g_main_loop_quit(main);
  };
  updater.check([&](std::expected<std::optional<host::UpdateRelease>, std::string> found) {
    if (!found) {
      err << "wirelet: the update check failed: " << found.error() << '\n';
      return finish(1);
    }
    if (!*found) {
      out << "no update: " << running << " is the latest version\n";
      if (what == "install") err << "wirelet: nothing to install\n";
      return finish(what == "check" ? 0 : 1);
    }
    const host::UpdateRelease release = **found;
    out << "update available: " << release.version << '\n';
    if (what == "check") return finish(0);
    updater.install(release, [&, release](std::expected<void, std::string> installed) {
      if (!installed) {
        err << "wirelet: the update was not installed: " << installed.error() << '\n';
        return finish(1);
      }
      out << "installed " << release.version << " at " << executable.string()
          << "; it runs from the next start\n";
      finish(0);
    });
  });
  g_main_loop_run(main);
  g_main_loop_unref(main);
  return exitCode;
}

int runAiCheck(std::ostream& out, std::ostream& err) {
  platform::GlibLoop loop;
  ports::PortRegistry registry;
  registry.setStorageAdapter(platform::SqliteStorage::open(platform::dataDirectory() / "wirelet.db"));
  registry.setCredentialStore(std::make_shared<platform::SecretServiceStore>());
  auto gateway = relayGateway(registry, loop);
  GMainLoop* main = g_main_loop_new(nullptr, FALSE);
  int exitCode = 1;
  std::size_t shown = 0;
  gateway->streamChat(
      relay::helloRequest(),
      [&](const std::string& text) {
        if (text.size() > shown) out << text.substr(shown) << std::flush;
        shown = text.size();
      },
      [&](std::expected<ports::ChatResult, ports::ChatError> outcome) {
        if (!outcome) {
          if (shown > 0) out << '\n';
          err << "wirelet: the AI check failed: "
              << (outcome.error().kind == ports::ChatFailure::noProvider
                      ? "no AI is chosen yet: choose a provider, model and key in the app's AI "
                        "settings (⚙)"
                      : outcome.error().message)
              << '\n';
        } else {
          if (shown == 0) out << outcome->text;
          out << '\n';
          exitCode = 0;
        }
        g_main_loop_quit(main);
      });
  g_main_loop_run(main);
  g_main_loop_unref(main);
  return exitCode;
}

int runApp(int argc, char** argv) {
  const CliRequest request = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  switch (request.mode) {
    case CliRequest::Mode::Version:
      std::cout << config::kVersion << '\n';
      return 0;
    case CliRequest::Mode::Help:
      std::cout << kUsage;
      return 0;
    case CliRequest::Mode::Error:
      std::cerr << "wirelet: " << request.value << " (try --help)\n";
      return 2;
    case CliRequest::Mode::Invoke:
      return runInvoke(request.value, std::cin, std::cout, std::cerr);
    case CliRequest::Mode::Circuit:
      return runCircuit(request.value, request.board, request.lang, std::cin, std::cout, std::cerr);
    case CliRequest::Mode::Lessons:
      return runLessons(request.board, std::cout);
    case CliRequest::Mode::Update:
      return runUpdate(request.value, std::cout, std::cerr);
    case CliRequest::Mode::AiCheck:
      return runAiCheck(std::cout, std::cerr);
    case CliRequest::Mode::Monitor:
      return runMonitor(request.value, request.baud, std::cin, std::cout, std::cerr);
    case CliRequest::Mode::Simulate:
      return runSimulate({request.seconds, request.analog}, std::cin, std::cout, std::cerr);
    case CliRequest::Mode::Screenshot:
      return runWindow(request.value, std::vector<std::string>(argv, argv + argc));
    case CliRequest::Mode::Window:
      return runWindow(std::nullopt, std::vector<std::string>(argv, argv + argc));
    case CliRequest::Mode::Automation:
      return runWindow(std::nullopt, std::vector<std::string>(argv, argv + argc), true);
  }
  return 2;
}

}  // namespace wirelet::app
