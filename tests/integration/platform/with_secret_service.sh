#!/bin/sh
# Runs a test inside its own D-Bus session with an unlocked, throw-away GNOME keyring.
set -e
export HOME="$(mktemp -d)"
trap 'rm -rf "$HOME"' EXIT
# The bus and the daemon get no display: the keyring's password prompt (which a lookup in a locked
# collection asks for) then fails at once, as no one is there to answer it, instead of holding every
# later call behind a window on the test's screen. The test itself gets the display back.
export NAVETH_TEST_DISPLAY="${DISPLAY:-}"
exec env -u DISPLAY -u WAYLAND_DISPLAY dbus-run-session -- sh -c '
  echo -n test | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
  keyring=$!
  # Wait until the daemon owns its bus name: a test that asks before then gets no secret service.
  for _ in $(seq 1 100); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true" && break
    sleep 0.1
  done
  # Then until it answers for its unlocked default collection: a daemon just started on a busy machine
  # can take longer over its first answer than the client waits before it decides there is none.
  for _ in $(seq 1 60); do
    dbus-send --session --print-reply --reply-timeout=60000 --dest=org.freedesktop.secrets \
      /org/freedesktop/secrets org.freedesktop.Secret.Service.ReadAlias string:default 2>/dev/null |
      grep -q "collection/" && break
    sleep 0.5
  done
  # A test may pause the daemon (SIGSTOP) to make the service slow, and must resume it.
  [ -n "$NAVETH_TEST_DISPLAY" ] && export DISPLAY="$NAVETH_TEST_DISPLAY"
  NAVETH_EXPECT_SECRET_SERVICE=1 NAVETH_KEYRING_PID=$keyring "$@"; rc=$?
  kill $keyring 2>/dev/null
  exit $rc' sh "$@"
