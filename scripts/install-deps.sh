#!/usr/bin/env bash
# Installs the Debian packages and npm modules that building, running and testing need.
# Safe to run again: it installs only what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev nlohmann-json3-dev
  libsqlite3-dev libsecret-1-dev libcurl4-openssl-dev libcpp-httplib-dev
  libsodium-dev zlib1g-dev minisign
  libgtest-dev libgmock-dev libbenchmark-dev libxml2-dev
  dbus-bin gnome-keyring openssl
  xvfb xauth fonts-noto-color-emoji fonts-noto-cjk chromium chromium-driver webkit2gtk-driver
  arduino-builder arduino-core-avr gcc-avr avr-libc avrdude libsimavr-dev
  libevent-dev libhiredis-dev redis-server
  libpq-dev postgresql
  libboost-dev
  librsvg2-bin desktop-file-utils appstream dpkg-dev
  nodejs
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
# Debian splits npm out of nodejs; distributions of Node that bundle it need nothing more.
command -v npm >/dev/null 2>&1 || missing+=(npm)

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=""
  if [[ $(id -u) -ne 0 ]]; then
    command -v sudo >/dev/null 2>&1 || { echo "error: need root (or sudo) to install: ${missing[*]}" >&2; exit 1; }
    sudo=sudo
  fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The page's test driver (playwright-core) wants Node.js 20 or newer.
node_major=$(node -p 'process.versions.node.split(".")[0]')
if ((node_major < 20)); then
  echo "warning: Node.js $(node --version) is older than 20; the page tests may not run" >&2
fi

# The page's modules, exactly as locked.
if [[ ! -d page/node_modules ]] || [[ page/package-lock.json -nt page/node_modules/.package-lock.json ]]; then
  (cd page && npm ci --no-audit --no-fund --loglevel=error)
fi
