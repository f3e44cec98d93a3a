#!/usr/bin/env bash
# The credential store against a real Secret Service (GNOME Keyring on a private session bus), and
# with no Secret Service reachable at all.
set -euo pipefail
bin=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_DATA_HOME=$home/.local/share XDG_RUNTIME_DIR=$home/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

# A login keyring unlocked with a throwaway password, as a desktop session would have.
dbus-run-session -- bash -c '
  printf "test-password" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  exec "$0" --gtest_filter="SecretService.*"' "$bin"

# No session bus, so no Secret Service.
DBUS_SESSION_BUS_ADDRESS=unix:path=$home/no-bus "$bin" --gtest_filter='NoSecretService.*'
