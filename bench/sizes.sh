#!/usr/bin/env bash
# Size of the executable and of the page as embedded in it.
set -euo pipefail
build=${1:-build}
exe=$build/wirelet
stripped=$(mktemp); strip -o "$stripped" "$exe"
echo "size: executable $(stat -c %s "$exe") bytes ($(stat -c %s "$stripped") stripped)"
rm -f "$stripped"
grep -oE '\{"[^"]+", "[^"]+", kAsset[0-9]+, [0-9]+, [0-9]+\}' "$build/generated/embedded_assets.cpp" |
  awk -F', ' '{gsub(/[{"]/, "", $1); gsub(/}/, "", $5); c += $4; o += $5; printf "  %-12s %7d -> %6d bytes\n", $1, $5, $4}
              END {printf "size: page %d bytes, %d compressed (Brotli)\n", o, c}'
