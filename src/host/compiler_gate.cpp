/*
 * Writes the shell scripts that stand in for the compiler's cc1plus, cc1 and as. A script checks
 * its input and then replaces itself with the real tool, given the same arguments. For the
 * compilers, the files named by the preprocessor must lie under the given roots; for the
 * assembler, the input must not hold the listed directives. A refusal is printed as a compile
 * error and ends the script with status 1.
 */
#include "host/compiler_gate.h"

#include <fstream>
#include <sstream>
#include <string_view>

namespace wirelet::host {

namespace fs = std::filesystem;

namespace {

// The one script behind every stand-in; it knows which tool it stands for by its own name. The
// real tool is asked of the compiler driver that started it (COLLECT_GCC), without this folder
// on its search path.
constexpr std::string_view kGate = R"GATE(#!/bin/bash
roots=(
@ROOTS@)
tool=${0##*/}
real=$(env -u COMPILER_PATH -u GCC_EXEC_PREFIX "${COLLECT_GCC:-gcc}" -print-prog-name="$tool")
if [[ $real != /* || $real -ef $0 ]]; then
  echo "wirelet: the compiler's own $tool was not found" >&2
  exit 1
fi
refuse() {
  echo "wirelet_sketch.ino: error: $1" >&2
  exit 1
}
inside() {
  local root
  for root in "${roots[@]}"; do
    [[ $1 == "$root" || $1 == "$root"/* ]] && return 0
  done
  return 1
}
case $tool in
  cc1plus | cc1)
    # Preprocessed alone first, with the same options: its line markers name every file entered.
    args=()
    skip=0
    for arg in "$@"; do
      if ((skip)); then
        skip=0
        continue
      fi
      case $arg in
        -o | -MD | -MMD | -MF | -MT | -MQ) skip=1 ;;
        -E | -M | -MM | -MG | -MP) ;;
        *) args+=("$arg") ;;
      esac
    done
    listing=$(mktemp) || exit 1
    "$real" "${args[@]}" -E -o "$listing" >/dev/null 2>&1
    # Every file named, but <built-in>, <command-line> and the working folder (a trailing //),
    # each resolved (links, ..) at once.
    mapfile -t files < <(sed -n 's/^# [0-9][0-9]* "\(.*\)".*$/\1/p' "$listing" | sort -u | grep -v -e '^<.*>$' -e '//$')
    rm -f "$listing"
    if ((${#files[@]})); then
      mapfile -t paths < <(realpath -m -- "${files[@]}")
      for i in "${!files[@]}"; do
        inside "${paths[$i]}" ||
          refuse "#include \"${files[$i]}\" reaches outside the sketch: a sketch can only #include its board's libraries, like #include <Servo.h>"
      done
    fi
    ;;
  as)
    # The assembly as the compiler wrote it, the sketch's asm() and names in it: escapes
    # resolved and strings joined, as the assembler reads it.
    input=${!#}
    if [[ $# -eq 0 || $input == -* || ! -f $input ]]; then
      echo "wirelet: the assembler was given no file" >&2
      exit 1
    fi
    if grep -qiE '(^|[^[:alnum:]_.])\.(incbin|include|macro|irp|irpc|rept|altmacro)([^[:alnum:]_$]|$)' -- "$input"; then
      refuse "the sketch's assembler code may not read files or make directives (.incbin, .include, .macro): a sketch can only #include its board's libraries, like #include <Servo.h>"
    fi
    ;;
esac
exec "$real" "$@"
)GATE";

// Between single quotes the shell gives meaning only to the closing quote, so a quote in the text
// ends the string, adds an escaped one and opens the string again: it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

// Returns the folder to pass to avrCompileCommand() as its gate. With no roots the script's list
// is empty, and a file named by the preprocessor is then refused.
std::expected<fs::path, std::string> writeCompilerGate(const fs::path& folder,
                                                       const std::vector<fs::path>& roots) {
  std::string listed;
  for (const fs::path& root : roots) {
    std::error_code ec;
    // The script compares the roots with what realpath prints, where links and ".." are resolved,
    // so a root must be resolved too: "/a/b/../lib" is listed as "/a/lib" if no links are
    // involved. weakly_canonical() also takes a path whose end does not exist yet; if it fails,
    // the root is used as given.
    const fs::path canonical = fs::weakly_canonical(root, ec);
    listed += "  " + shellQuoted((ec ? root : canonical).lexically_normal().string()) + "\n";
  }
  std::string script(kGate);
  // 7 is the length of the marker. The marker must stay in kGate, or find() returns npos and
  // replace() throws.
  script.replace(script.find("@ROOTS@"), 7, listed);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected("cannot make " + folder.string() + ": " + ec.message());
  for (const char* tool : {"cc1plus", "cc1", "as"}) {
    const fs::path path = folder / tool;
    {
      std::ifstream in(path, std::ios::binary);
      std::ostringstream held;
      held << in.rdbuf();
      // The roots are part of the text, so a changed list of roots rewrites the scripts, and an
      // unchanged one leaves them alone.
      if (in && held.str() == script) continue;
    }
    // Written aside and moved into place, so a build never runs half a script.
    const fs::path partial = path.string() + ".partial";
    {
      std::ofstream out(partial, std::ios::binary | std::ios::trunc);
      out << script;
      if (!out) return std::unexpected("cannot write " + partial.string());
    }
    // Made executable before the rename, so the script can be run from the moment it appears under
    // the tool's name.
    fs::permissions(partial, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
                    ec);
    // The rename is skipped when the permissions could not be set, and the check below reports
    // either failure.
    if (!ec) fs::rename(partial, path, ec);
    if (ec) return std::unexpected("cannot write " + path.string() + ": " + ec.message());
  }
  return folder;
}

}  // namespace wirelet::host
