/*
 * Runs one bridge command from a shell: standard input becomes its JSON arguments, a CommandTable
 * on a GLib loop carries it out, and the answer becomes output and an exit code.
 */
#include "app/invoke_cli.h"

#include <iostream>
#include <iterator>

#include "app/bridge.h"
#include "app/commands.h"
#include "base/js_text.h"
#include "host/file_save.h"
#include "platform/glib_loop.h"

namespace wirelet::app {

int runInvoke(const std::string& command, std::istream& in, std::ostream& out, std::ostream& err) {
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  Json args = Json::object();
  // Blank input means no arguments and becomes an empty object.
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
  int exitCode = 0;
  platform::runUntilDone([&](std::function<void()> done) {
    commands.dispatch(command, args, Answer([&, done](bool ok, Json value) {
                        if (ok) {
                          out << toJsonText(value) << '\n';
                        } else {
                          // A rejection must carry a JSON string; get would throw on another type.
                          err << value.get<std::string>() << '\n';
                          exitCode = 1;
                        }
                        // Called last, once the exit code is set.
                        done();
                      }));
  });
  return exitCode;
}

}  // namespace wirelet::app
