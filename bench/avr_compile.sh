#!/usr/bin/env bash
# Real compile time of a blink sketch for the Mega: through `wirelet invoke run_sketch` with the
# AVR arduino-cli stand-in next to a copy of the app, through `wirelet invoke run_sketch` with no
# arduino-cli anywhere (the built-in AVR tools), and arduino-builder run directly.
# Cold = empty build folder (the core is compiled too); warm = same sketch again.
set -euo pipefail
build=${1:-build}
runs=${2:-5}
build=$(cd "$build" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/bin" "$work/builtin" "$work/runtime" "$work/runtime2" "$work/direct/blink"
cp "$build/wirelet" "$work/bin/wirelet"
cp "$build/wirelet" "$work/builtin/wirelet"
ln -s "$build/tests/avr_arduino_cli" "$work/bin/arduino-cli"
blink='void setup() { pinMode(LED_BUILTIN, OUTPUT); }
void loop() { digitalWrite(LED_BUILTIN, HIGH); delay(500); digitalWrite(LED_BUILTIN, LOW); delay(500); }
'
printf '%s' "$blink" > "$work/direct/blink/blink.ino"
args=$(printf '{"code":%s,"fqbn":"arduino:avr:mega","core":"arduino:avr"}' \
  "$(printf '%s' "$blink" | node -e 'process.stdout.write(JSON.stringify(require("fs").readFileSync(0,"utf8")))')")

ms() { echo $(( ($(date +%s%N) - $1) / 1000000 )); }
median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

via_app() {  # $1: cold|warm
  [[ $1 == cold ]] && rm -rf "$work/builds"
  local t=$(date +%s%N)
  XDG_RUNTIME_DIR="$work/runtime" AVR_CLI_BUILD_DIR="$work/builds" \
    "$work/bin/wirelet" invoke run_sketch <<<"$args" >/dev/null
  ms "$t"
}
built_in() {  # no arduino-cli next to the app, in /usr/local/bin or on PATH
  [[ $1 == cold ]] && rm -rf "$work/runtime2/wirelet_sketch-build-mega"
  local t=$(date +%s%N)
  PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$work/runtime2" "$work/builtin/wirelet" invoke run_sketch <<<"$args" >/dev/null
  ms "$t"
}
direct() {
  [[ $1 == cold ]] && rm -rf "$work/direct/build"
  mkdir -p "$work/direct/build"
  local t=$(date +%s%N)
  arduino-builder -compile -hardware /usr/share/arduino/hardware -hardware /usr/share/arduino-builder \
    -tools /usr/bin -fqbn arduino:avr:mega:cpu=atmega2560 \
    -prefs=compiler.cpp.extra_flags=-DDECIMAL_DIG=__DECIMAL_DIG__ \
    -build-path "$work/direct/build" "$work/direct/blink/blink.ino" >/dev/null
  ms "$t"
}

for mode in cold warm; do
  a=$(for _ in $(seq "$runs"); do via_app "$mode"; done | median)
  c=$(for _ in $(seq "$runs"); do built_in "$mode"; done | median)
  b=$(for _ in $(seq "$runs"); do direct "$mode"; done | median)
  echo "blink for arduino:avr:mega, $mode build (median of $runs): run_sketch ${a} ms (arduino-cli stand-in), ${c} ms (built-in AVR tools), arduino-builder directly ${b} ms"
done
