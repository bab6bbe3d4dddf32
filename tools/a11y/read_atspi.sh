#!/usr/bin/env bash
# One-off read of the real window through AT-SPI, as a screen reader sees it: starts scripts/run (the
# client against the development back end) in a D-Bus session of its own with Qt's accessibility
# forced on, waits for the window, prints the tree with atspi_tree.py and stops the client.
#   tools/a11y/read_atspi.sh [seconds to wait before reading, default 15] [-- client arguments]
# NAVETH_CLIENT=<path to a built naveth> runs that client alone (no back end: the sign-in screen)
# instead of scripts/run, e.g. NAVETH_CLIENT=build/ci/bin/naveth tools/a11y/read_atspi.sh under xvfb-run.
# Needs at-spi2-core and python3-pyatspi (Debian). Sign in or move to another screen in the window
# within the wait to read that screen; NAVETH_LANGUAGE is not read, so pick Persian in Settings first.
set -euo pipefail
cd "$(dirname "$0")/../.."
wait="${1:-15}"
[ $# -gt 0 ] && shift
[ "${1:-}" = "--" ] && shift
exec dbus-run-session -- bash -c '
  set -euo pipefail
  wait="$1"; shift
  # The client looks for the accessibility bus when it starts: start it first.
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null
  # A process group of its own, so that stopping it stops the client and the back end with it.
  if [ -n "${NAVETH_CLIENT:-}" ]; then
    data="$(mktemp -d)"
    (cd "$(dirname "$NAVETH_CLIENT")" && LOCALAPPDATA="$data" XDG_DATA_HOME="$data" \
      QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 exec setsid "./$(basename "$NAVETH_CLIENT")" "$@") &
  else
    QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 setsid scripts/run "$@" &
  fi
  client=$!
  trap "kill -- -$client 2>/dev/null || true" EXIT
  sleep "$wait"
  /usr/bin/python3 tools/a11y/atspi_tree.py naveth
' bash "$wait" "$@"
