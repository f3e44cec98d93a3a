#!/usr/bin/env bash
# Prints every figure: sizes, runner overhead, start-up time, memory.
set -euo pipefail
build=${1:-build}
here=$(dirname "$0")
"$here/sizes.sh" "$build"
"$build/bench/wirelet_runner_bench" --benchmark_min_time=1 2>/dev/null
"$here/startup.sh" "$build/wirelet" 10
"$here/memory.sh" "$build/wirelet" 5
