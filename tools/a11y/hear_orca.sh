#!/usr/bin/env bash
# What a real screen reader says: runs the built client against the development back end under Orca,
# in an X server and a D-Bus session of their own, drives a journey by keys (orca_journey.py: a wrong
# passphrase and a wrong password, a passphrase sign-up, a failed connect, connect, disconnect,
# destinations, pages, a segment, PIN set-up, the lock and a wrong PIN)
# and prints, step by step, what Orca spoke, from its debug log. A tool to run by hand, not a test.
#   tools/a11y/hear_orca.sh            (NAVETH_BUILD=<build dir>, default build/ci)
# Needs orca (with speech-dispatcher, whose server it does not start here), xdotool, xvfb, at-spi2-core and
# python3-pyatspi (Debian).
# The back end takes the client's fixed port, 8787: run no other back end meanwhile.
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${NAVETH_BUILD:-build/ci}"
for tool in orca speech-dispatcher xdotool Xvfb; do
  command -v "$tool" >/dev/null || { echo "hear_orca: $tool is missing (apt install orca speech-dispatcher xdotool xvfb)" >&2; exit 1; }
done
work="$(mktemp -d)"
[ -n "${NAVETH_HEAR_KEEP:-}" ] || trap 'rm -rf "$work"' EXIT; [ -z "${NAVETH_HEAR_KEEP:-}" ] || echo "hear_orca: work in $work" >&2
export NAVETH_HEAR_WORK="$work" NAVETH_HEAR_BIN="$PWD/$build/bin"
exec tests/ui/harness/with_display.sh dbus-run-session -- bash -c '
  set -euo pipefail
  work="$NAVETH_HEAR_WORK"; bin="$NAVETH_HEAR_BIN"
  # A home of its own: Orca starts with its default settings and writes nothing of the user'"'"'s.
  export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/data" \
         XDG_RUNTIME_DIR="$work/run" LOCALAPPDATA="$work/data"
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null
  gsettings set org.gnome.desktop.interface toolkit-accessibility true 2>/dev/null || true
  pids=()
  trap '"'"'kill "${pids[@]}" 2>/dev/null || true'"'"' EXIT
  # A keyring of its own, open from the start: no keyring prompt takes the focus from the window.
  head -c 24 /dev/urandom | base64 | gnome-keyring-daemon --foreground --unlock --components=secrets \
    >"$work/keyring.log" 2>&1 &
  pids+=($!)
  "$bin/naveth-dev-backend" --port 8787 --state "$work/backend.json" >"$work/backend.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 100); do grep -q "^naveth-dev-backend on" "$work/backend.log" && break; sleep 0.1; done
  # Without an audio device speech-dispatcher never answers and Orca hangs: Orca runs without a speech
  # server and braille, and its log still records every utterance it would hand to one.
  orca --disable speech --disable braille --debug-file "$work/orca.log" >"$work/orca.out" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 100); do [ -s "$work/orca.log" ] && break; sleep 0.1; done
  # The first connect fails, as one without the network permission does.
  export NAVETH_STANDIN_CONTROL='"'"'{"exports": {"NavethStartDesktopVPN": {"reply": "no_network_permission", "times": 1},
                                               "NavethStartTunnel": {"reply": "no_network_permission", "times": 1}}}'"'"'
  (cd "$bin" && QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb exec ./naveth >"$work/client.log" 2>&1) &
  pids+=($!)
  /usr/bin/python3 tools/a11y/orca_journey.py "$work/orca.log"
'
