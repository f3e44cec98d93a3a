#!/usr/bin/env bash
# Wirelet beside Debian's Arduino IDE 1.8, as a parent would open them: both started under one
# Xvfb, each with a fresh profile, ROUNDS times in turn. For each: the time from launch until its
# window is on the screen, until Wirelet's workspace is drawn, and the memory (PSS of all its
# processes) once drawn. Prints medians. Installs the IDE (package `arduino`) when it is missing.
#   bench/side_by_side.sh BUILD_DIR [ROUNDS]
set -euo pipefail
build=$(realpath "${1:-build}")
rounds=${2:-5}
if ! command -v arduino >/dev/null || ! command -v xwininfo >/dev/null; then
  sudo=""; [[ $(id -u) -ne 0 ]] && sudo=sudo
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends arduino x11-utils >/dev/null
fi

xvfb-run -a -s "-screen 0 1400x1000x24" bash -s "$build" "$rounds" <<'INNER'
set -uo pipefail
build=$1; rounds=$2
now() { date +%s%N; }
ms() { echo $(( ($2 - $1) / 1000000 )); }
# Waits (at most 60 s) until a window whose name matches $1 is on the screen; prints when.
window_seen() {
  local end=$(( $(date +%s) + 60 ))
  while (( $(date +%s) < end )); do
    for id in $(xwininfo -root -tree 2>/dev/null | grep -E "$1" | awk '{print $1}'); do
      if xwininfo -id "$id" 2>/dev/null | grep -q IsViewable; then now; return; fi
    done
    sleep 0.02
  done
  echo 0
}
tree_pss() {  # KiB of $1 and all its descendants
  local pids=$1 next=$1 kids total=0
  while [[ -n $next ]]; do
    kids=$(for p in $next; do pgrep -P "$p"; done | tr '\n' ' '); pids="$pids $kids"; next=$kids
  done
  for p in $pids; do total=$(( total + $(awk '/^Pss:/ {print $2}' /proc/$p/smaps_rollup 2>/dev/null || echo 0) )); done
  echo $(( total / 1024 ))
}
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : int((a[NR/2]+a[NR/2+1])/2))}'; }
w_win=(); w_drawn=(); w_pss=(); i_win=(); i_pss=()
for ((r = 0; r < rounds; r++)); do
  home=$(mktemp -d)
  # Wirelet: a fresh data folder. Drawn when it says so (read as it comes, nothing polls), then
  # once more for the window, found by polling as the IDE's is.
  start=$(now)
  WIRELET_DATA_DIR=$home/wirelet "$build/wirelet" --screenshot "$home/shot.png" 2>/dev/null |
    while IFS= read -r line; do [[ $line == *"page drawn"* ]] && { now >"$home/drawn"; cat >/dev/null; }; done
  w_drawn+=("$(ms "$start" "$(cat "$home/drawn")")")
  start=$(now)
  WIRELET_DATA_DIR=$home/wirelet1 "$build/wirelet" >/dev/null 2>&1 &
  app=$!
  w_win+=("$(ms "$start" "$(window_seen '"Wirelet')")")
  kill $app; wait $app 2>/dev/null
  # Memory once drawn: the window left open as a parent would, 5 s after it was started.
  WIRELET_DATA_DIR=$home/wirelet2 "$build/wirelet" >/dev/null 2>&1 &
  app=$!; sleep 5; w_pss+=("$(tree_pss $app)"); kill $app; wait $app 2>/dev/null
  # The IDE: a fresh home; its main window is the sketch's.
  start=$(now)
  HOME=$home/ide arduino >/dev/null 2>&1 &
  ide=$!
  seen=$(window_seen 'sketch_[a-z0-9]+ \| Arduino')
  i_win+=("$(ms "$start" "$seen")")
  sleep 5; i_pss+=("$(tree_pss $ide)")
  pkill -P $ide 2>/dev/null; kill $ide 2>/dev/null; wait $ide 2>/dev/null
  rm -rf "$home"
done
wd=$(median "${w_drawn[@]}"); iw=$(median "${i_win[@]}")
echo "side by side, medians of $rounds rounds under one Xvfb:"
printf '  %-34s %8s %8s\n' "" "Wirelet" "IDE 1.8"
printf '  %-34s %6s ms %6s ms\n' "window on screen" "$(median "${w_win[@]}")" "$iw"
printf '  %-34s %6s ms %8s\n' "workspace drawn" "$wd" "—"
printf '  %-34s %6s MB %6s MB\n' "PSS of all processes once drawn" "$(median "${w_pss[@]}")" "$(median "${i_pss[@]}")"
echo "  Wirelet's workspace drawn in $(( wd * 100 / iw )) % of the IDE's time to its main window"
echo "  (runs: Wirelet drawn ${w_drawn[*]} ms; IDE window ${i_win[*]} ms; PSS ${w_pss[*]} / ${i_pss[*]} MB)"
INNER
