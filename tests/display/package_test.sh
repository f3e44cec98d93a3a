#!/usr/bin/env bash
# The Debian package: packed from this build, its control file, its desktop entry and metadata
# validated, and the app started from the package unpacked into a temporary root.
#   package_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8}'; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log"; fail "cpack failed"; }
deb="$work/out/wirelet_${version}_amd64.deb"
[[ -f "$deb" ]] || fail "no $deb"

control=$(dpkg-deb -f "$deb")
for dep in libwebkit2gtk-4.1-0 libgtk-3-0 libsqlite3-0 libsecret-1-0 libcurl4 libsodium23; do
  grep -q "^Depends:.*\b$dep\b" <<<"$control" || fail "Depends lacks $dep: $control"
done
grep -q "^Recommends:.*arduino-builder.*avrdude" <<<"$control" || fail "the AVR tools are not recommended"
grep -q "^Version: $version$" <<<"$control" || fail "wrong version"

root="$work/root"
dpkg-deb -x "$deb" "$root"
id=app.wirelet.Wirelet
desktop-file-validate "$root/usr/share/applications/$id.desktop" || fail "desktop entry"
appstreamcli validate --no-net "$root/usr/share/metainfo/$id.metainfo.xml" || fail "AppStream metadata"
grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/$id.metainfo.xml" || fail "metadata version"
[[ -s "$root/usr/share/icons/hicolor/scalable/apps/$id.svg" ]] || fail "no SVG icon"
for size in 16 24 32 48 64 128 256 512; do
  icon="$root/usr/share/icons/hicolor/${size}x${size}/apps/$id.png"
  [[ $(png_size "$icon") == "${size}x${size}" ]] || fail "icon $icon is $(png_size "$icon")"
done

export WIRELET_DATA_DIR="$work/data"
[[ $("$root/usr/bin/wirelet" --version) == *"$version"* ]] || fail "--version: $("$root/usr/bin/wirelet" --version)"
out=$(xvfb-run -a -s "-screen 0 1400x1000x24" "$root/usr/bin/wirelet" --screenshot "$work/shot.png" 2>"$work/err") || {
  cat "$work/err"; fail "the unpacked app did not draw"; }
grep -q '"host":"reached"' <<<"$out" || fail "the page did not reach the host: $out"
[[ $(png_size "$work/shot.png") == 1200x780 ]] || fail "screenshot $(png_size "$work/shot.png")"
echo "PASS: $(basename "$deb") ($(stat -c %s "$deb") bytes) validated and started from an unpacked root"
