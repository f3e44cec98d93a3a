#!/usr/bin/env bash
# Prints every figure: sizes, runner and toolchain overhead, drawing, store and parser speed, real
# AVR compile time, start-up time, memory, beside the Arduino IDE, the serial monitor at full speed.
set -euo pipefail
build=${1:-build}
here=$(dirname "$0")
"$here/sizes.sh" "$build"
"$build/bench/wirelet_runner_bench" --benchmark_min_time=1 2>/dev/null
"$build/bench/wirelet_toolchain_bench" 2>/dev/null
"$build/bench/wirelet_curriculum_bench" 2>/dev/null
"$build/bench/wirelet_simulator_bench" 3
"$build/bench/wirelet_stores_bench" 2>/dev/null
"$build/bench/wirelet_workspace_bench" 2>/dev/null
"$build/bench/wirelet_relay_bench" 2>/dev/null
"$build/bench/wirelet_relay_load" "$build/wirelet-relay" 1000 20 100
node "$here/relay_siege.mjs" "$build/wirelet-relay" 2000 1000 10 25
"$build/bench/wirelet_update_bench" 2>/dev/null
"$build/bench/wirelet_classroom_bench" 1 10 30 2>/dev/null
"$here/avr_compile.sh" "$build" 5
"$here/startup.sh" "$build/wirelet" 10
"$here/memory.sh" "$build/wirelet" 5
"$here/side_by_side.sh" "$build" 5
xvfb-run -a -s "-screen 0 1400x1000x24" node "$here/chat_page.mjs" "$build" 999
xvfb-run -a -s "-screen 0 1400x1000x24" node "$here/sign_in.mjs" "$build" 5
xvfb-run -a -s "-screen 0 1400x1000x24" node "$here/serial_monitor.mjs" "$build" 300
xvfb-run -a -s "-screen 0 1400x1000x24" node "$here/plotter.mjs" "$build" 300
xvfb-run -a -s "-screen 0 1400x1000x24" node "$here/virtual_board.mjs" "$build" 30
