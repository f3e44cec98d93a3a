#pragma once

#include <functional>
#include <string_view>

#include "accounts/sign_in_gate.h"
#include "app/bridge.h"
#include "platform/native_toolchain.h"
#include "base/event_loop.h"
#include "host/file_save.h"
#include "host/run_sketch.h"
#include "ports/ports.h"
#include "workspace/workspace.h"

namespace wirelet::app {

// The arguments of run_sketch, or a rejection naming the first bad one.
std::expected<ports::RunRequest, std::string> parseRunRequest(const Json& args);

// What the bridge commands act on. Lives as long as the table.
struct CommandContext {
  base::EventLoop& loop;
  host::SaveGrants& grants;
  // The native save dialog; null where there is no window (the command line).
  host::SaveDialog* dialog = nullptr;
  // The command line runs as the person at the shell, who may write wherever they can; only the
  // window's page is held to the paths picked in the dialog.
  bool anyPathAllowed = false;
  // The page has drawn the view model it was sent (args: what it reports).
  std::function<void(const Json&)> onPageReady = {};
  // Which arduino-cli, sketch folder and limits list_ports and run_sketch use.
  host::ToolchainSetup toolchain = {};
  // The page has (re)loaded and holds nothing yet.
  std::function<void()> onPageAttached = {};
  // The workspace on screen, which the page's intents act on; null while there is none.
  std::function<workspace::Workspace*()> workspace = {};
  // The sign-in gate, which the sign-in screens' intents act on; null where there is none.
  std::function<accounts::SignInGate*()> gate = {};
  // Whether the page may use this machine's ports, toolchain and files (list_ports, run_sketch,
  // save_text_file, dialog.save): the window's page may; a browser's on a server may not.
  bool hostCommands = true;
};

// The bridge form of a port list: objects with address, label, board, fqbn (null when absent).
Json portListJson(const std::vector<ports::PortInfo>& ports);

// The bridge's command table: host commands with their argument rules, the save dialog and the
// user's intents. Every call is answered exactly once through `answer`, on the loop's thread;
// list_ports and run_sketch do their waiting on worker threads, so the loop stays free.
class CommandTable {
 public:
  explicit CommandTable(CommandContext context)
      : context_(std::move(context)), toolchain_(context_.loop, context_.toolchain) {}
  void dispatch(std::string_view name, const Json& args, const Answer& answer);

 private:
  void listPorts(const Json& args, const Answer& answer);
  void runSketch(const Json& args, const Answer& answer);
  void saveTextFile(const Json& args, const Answer& answer);
  void saveDialog(const Json& args, const Answer& answer);
  void pageAttached(const Json& args, const Answer& answer);
  void pageReady(const Json& args, const Answer& answer);

  CommandContext context_;
  platform::NativeToolchainAdapter toolchain_;
};

}  // namespace wirelet::app
