#!/usr/bin/env bash
# The real window under Xvfb: it loads the embedded page, the page reaches the host over the
# bridge (list_ports), reports that it has drawn, and the window writes a screenshot of it.
set -euo pipefail
bin=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export WIRELET_DATA_DIR="$work/data"  # keep the test's store out of the user's home

out=$(xvfb-run -a -s "-screen 0 1400x1000x24" "$bin" --screenshot "$work/shot.png" 2>"$work/err") || {
  echo "FAIL: wirelet --screenshot exited with an error"; cat "$work/err"; exit 1; }
echo "$out"

fail() { echo "FAIL: $*"; exit 1; }
grep -q '"host":"reached"' <<<"$out" || fail "the page did not report a bridge round trip: $out"
[[ -s "$work/shot.png" ]] || fail "no screenshot written"
# PNG signature, then the IHDR width and height (big-endian) at bytes 16..23.
[[ $(od -An -tx1 -N8 "$work/shot.png" | tr -d ' \n') == 89504e470d0a1a0a ]] || fail "not a PNG"
read -r w h < <(od -An -tu1 -j16 -N8 "$work/shot.png" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
[[ "$w" == 1200 && "$h" == 780 ]] || fail "window drew at ${w}x${h}, expected 1200x780"
# A blank or unstyled page compresses to almost nothing; the drawn placeholder does not.
size=$(stat -c %s "$work/shot.png")
(( size > 15000 )) || fail "screenshot looks empty ($size bytes)"
if grep -E 'CRITICAL|WARNING' "$work/err"; then fail "GTK or WebKit complained"; fi
echo "PASS: 1200x780 page drawn, bridge answered, screenshot $size bytes"

# One window per data folder: while another process holds the folder, a second start says so and
# exits without opening a window or touching the store.
exec 9>"$WIRELET_DATA_DIR/wirelet.lock"
flock -n 9 || fail "could not take the data folder's lock for the test"
if xvfb-run -a -s "-screen 0 1400x1000x24" "$bin" --screenshot "$work/second.png" 2>"$work/err2"; then
  fail "a second window on the same data folder started"
fi
grep -q "already open" "$work/err2" || fail "the second start did not say why: $(cat "$work/err2")"
[[ ! -e "$work/second.png" ]] || fail "the second start drew a window"
exec 9>&-
echo "PASS: a second start on the same data folder says it is already open"
