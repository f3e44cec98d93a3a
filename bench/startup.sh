#!/usr/bin/env bash
# Cold start to first drawn page: median of N runs under one Xvfb server.
set -euo pipefail
bin=${1:-build/wirelet}; runs=${2:-10}
xvfb-run -a -s "-screen 0 1400x1000x24" bash -c '
  bin=$1; runs=$2; shot=$(mktemp --suffix=.png); times=()
  for ((i = 0; i < runs; i++)); do
    line=$("$bin" --screenshot "$shot" 2>/dev/null | grep -o "page drawn after [0-9]* ms")
    times+=("$(awk "{print \$4}" <<<"$line")")
  done
  rm -f "$shot"
  sorted=$(printf "%s\n" "${times[@]}" | sort -n | tr "\n" " ")
  median=$(printf "%s\n" "${times[@]}" | sort -n | awk "{a[NR]=\$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}")
  echo "startup: process start to first drawn page, median of $runs: ${median} ms (runs: $sorted)"
' _ "$bin" "$runs"
