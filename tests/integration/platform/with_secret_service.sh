#!/bin/sh
# Runs a test inside its own D-Bus session with an unlocked, throw-away GNOME keyring.
set -e
export HOME="$(mktemp -d)"
trap 'rm -rf "$HOME"' EXIT
exec dbus-run-session -- sh -c '
  echo -n test | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
  keyring=$!
  sleep 1
  NAVETH_EXPECT_SECRET_SERVICE=1 "$@"; rc=$?
  kill $keyring 2>/dev/null
  exit $rc' sh "$@"
