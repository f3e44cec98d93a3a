#!/usr/bin/env bash
# Where the memory goes: the largest mappings (PSS, KiB) of the app and each WebKit process once
# the page has drawn. Shared libraries dominate: their relocated data is private to each process.
#   bench/memory_map.sh [BIN] [SETTLE_SECONDS]
set -euo pipefail
bin=${1:-build/wirelet}; settle=${2:-6}
xvfb-run -a -s "-screen 0 1400x1000x24" bash -s "$bin" "$settle" <<'INNER'
bin=$1; settle=$2
"$bin" >/dev/null 2>&1 & app=$!
sleep "$settle"
for pid in $app $(pgrep -P $app); do
  echo "== $(cat /proc/$pid/comm): $(awk '/^Pss:/{print $2}' /proc/$pid/smaps_rollup) KiB"
  awk '/^[0-9a-f]+-[0-9a-f]+ /{name=$6; if (name == "") name="[anon]"}
       /^Pss:/{pss[name]+=$2} /^Private_Dirty:/{dirty[name]+=$2}
       END{for (n in pss) if (pss[n] > 600) printf "%8d PSS %8d private dirty  %s\n", pss[n], dirty[n], n}' \
      /proc/$pid/smaps | sort -rn | head -12
done
kill $app; wait $app 2>/dev/null
INNER
