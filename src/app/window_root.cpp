#include "app/window_root.h"

#include <gtk/gtk.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <utility>

#include "app/bridge.h"
#include "app/commands.h"
#include "app/gated_workspace.h"
#include "app/startup.h"
#include "app/window_transport.h"
#include "device/serial_link.h"
#include "device/simulator_link.h"
#include "host/update_install.h"
#include "platform/app_window.h"
#include "platform/curl_http.h"
#include "platform/glib_loop.h"
#include "platform/gtk_clipboard.h"
#include "platform/gtk_save_dialog.h"
#include "platform/instance_lock.h"
#include "wirelet/build_config.h"
#include "workspace/monitor_flow.h"
#include "workspace/run_flow.h"
#include "workspace/stores.h"
#include "workspace/tutor_turn.h"
#include "workspace/update_flow.h"
#include "workspace/view_model.h"
#include "workspace/virtual_board_flow.h"
#include "workspace/workspace.h"

// The composition root: the window, its ports and adapters, the workspace with its flows, the
// sign-in gate and the bridge, wired together and run until the window closes.

namespace wirelet::app {

namespace {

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
        updateFlow_(workspace_.changes(), workspace_.chat(),
                    [this] { return workspace_.state().lang; }, registry, config::kVersion),
        virtualBoard_(workspace_, device::simulatorStarter()),
        monitorFlow_(workspace_, registry, virtualBoard_.serialOpener(device::serialOpener())),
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

}  // namespace

int runWindow(const WindowOptions& options) {
  const std::optional<std::string>& screenshotPath = options.screenshot;
  const bool automation = options.automation;
  const std::vector<std::string>& args = options.args;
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

  WindowTransport transport;
  serveBridge(transport, [&commands] { return commands.get(); });
  std::unique_ptr<platform::AppWindow> window = platform::AppWindow::create(
      {.automation = automation,
       .onBridgeMessage = [&transport](const std::string& text) { transport.received(text); }});
  transport.attach(*window);
  platform::GtkSaveDialog dialog(window->nativeWindow());

  // Patches wait for the page: until it reports, there is nothing to apply them to.
  bool pageLoaded = false;
  const auto sendPatch = [&](const Json& patch) {
    if (pageLoaded) transport.sendPatch(patch);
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
          made->workspace().chat().append(workspace::Role::system, std::move(*notice));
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


}  // namespace wirelet::app
