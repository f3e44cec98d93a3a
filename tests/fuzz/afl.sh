#!/usr/bin/env bash
# Fuzzes the tool-call parser with AFL++ for a while (default 120 s) and reports what it found.
#   tests/fuzz/afl.sh [SECONDS]
# Needs the Debian package afl++ (installed here when missing). Debian's GCC plugin for afl-g++-fast
# refuses this GCC build, so the classic afl-g++ instrumentation is used.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-120}
for p in afl++; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || {
    sudo=""; [[ $(id -u) -ne 0 ]] && sudo=sudo
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends afl++
    break
  }
done
out=build-afl
mkdir -p "$out"
flags=(-std=c++23 -O2 -g -Isrc -Itests -Ibuild/generated $(pkg-config --cflags nlohmann_json 2>/dev/null || true))
AFL_QUIET=1 afl-g++ "${flags[@]}" -o "$out/parse_tool_call_fuzz" \
  tests/fuzz/parse_tool_call_fuzz.cpp tests/fuzz/replay_main.cpp src/tutor/tools.cpp \
  src/base/js_text.cpp src/base/utf8.cpp
rm -rf "$out/findings"
AFL_SKIP_CPUFREQ=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 AFL_NO_UI=1 \
  timeout --preserve-status "$seconds" afl-fuzz -i tests/fuzz/corpus/parse_tool_call \
  -o "$out/findings" -- "$out/parse_tool_call_fuzz" --mutations 0 @@ >"$out/afl.log" 2>&1 || true
stats=$out/findings/default/fuzzer_stats
[[ -f $stats ]] || { echo "afl-fuzz did not start; see $out/afl.log"; tail -20 "$out/afl.log"; exit 1; }
grep -E "^(execs_done|execs_per_sec|corpus_count|saved_crashes|saved_hangs|bitmap_cvg)" "$stats"
crashes=$(grep -E "^saved_crashes" "$stats" | awk '{print $3}')
((crashes == 0)) || { echo "crashes saved in $out/findings/default/crashes"; exit 1; }
