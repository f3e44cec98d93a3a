#!/usr/bin/env bash
# Total memory (PSS) of the app and its WebKit processes once the page has drawn.
set -euo pipefail
bin=${1:-build/wirelet}; settle=${2:-5}
xvfb-run -a -s "-screen 0 1400x1000x24" bash -c '
  bin=$1; settle=$2
  "$bin" >/dev/null 2>&1 & app=$!
  sleep "$settle"
  pids="$app $(pgrep -P "$app" | tr "\n" " ")"
  total=0
  for pid in $pids; do
    kb=$(awk "/^Pss:/ {print \$2}" /proc/$pid/smaps_rollup 2>/dev/null || echo 0)
    printf "  %-24s %8s KiB\n" "$(cat /proc/$pid/comm)" "$kb"
    total=$((total + kb))
  done
  echo "memory: PSS of app + WebKit processes after drawing: $((total / 1024)) MiB ($total KiB)"
  kill "$app"; wait "$app" 2>/dev/null || true
' _ "$bin" "$settle"
