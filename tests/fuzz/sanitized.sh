#!/usr/bin/env bash
# Runs every fuzz target under AddressSanitizer and UBSan for a bounded time each (default 60 s),
# from its seeds in tests/fuzz/corpus, and reports how many inputs each one tried.
#   tests/fuzz/sanitized.sh [SECONDS_PER_TARGET]
# Builds into build-fuzz (the replay targets only). A crash or a failed check stops it with the
# sanitizer's report.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
out=build-fuzz
flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >"$out.log" 2>&1 ||
  { tail -20 "$out.log"; exit 1; }
targets=(parse_tool_call relay_stream relay_request provider_stream circuit manifest)
cmake --build "$out" --target "${targets[@]/%/_replay}" >>"$out.log" 2>&1 || { tail -40 "$out.log"; exit 1; }
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
total=0
for target in "${targets[@]}"; do
  line=$("$out/tests/${target}_replay" --seconds "$seconds" tests/fuzz/corpus/"$target"/*)
  tried=$(sed -n 's/.* and \([0-9]*\) mutations passed/\1/p' <<<"$line")
  printf '%-16s %12s inputs in %s s, no crash\n' "$target" "$tried" "$seconds"
  total=$((total + tried))
done
echo "all targets: $total inputs, no crash"
