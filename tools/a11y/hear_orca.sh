#!/usr/bin/env bash
# What a real screen reader says: runs the built client against the development back end under Orca,
# in an X server, a D-Bus session and a network namespace of their own, drives a journey by keys
# (orca_journey.py: sign-in errors and the screen they belong to, a passphrase sign-up, a failed
# connect, connect, disconnect, a tunnel that drops while on Settings, destinations, pages, a segment,
# the speed test's Start that cannot run, PIN set-up, the QR scanner without a camera, the setup
# assistant, a promo code, the lock, PIN digits typed fast, a wrong PIN, digits typed anywhere on the
# lock screen, a start behind the lock),
# prints step by step what Orca spoke, from its debug log, and fails (exit 1) when Orca is not running
# or a step did not hear what it must or heard what it must not. A tool to run by hand, not a test.
#   tools/a11y/hear_orca.sh            (NAVETH_BUILD=<build dir>, default build/ci)
# Needs orca (with speech-dispatcher, whose server it does not start here), xdotool, xvfb, at-spi2-core,
# python3-pyatspi and iproute2 (Debian), and root or user namespaces for its network namespace.
# The development client talks to the back end on its built-in port: in a network namespace of its own
# that port is always free, whatever runs beside it.
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${NAVETH_BUILD:-build/ci}"
for tool in orca speech-dispatcher xdotool Xvfb ip unshare; do
  command -v "$tool" >/dev/null || { echo "hear_orca: $tool is missing (apt install orca speech-dispatcher xdotool xvfb)" >&2; exit 1; }
done
work="$(mktemp -d)"
[ -n "${NAVETH_HEAR_KEEP:-}" ] || trap 'rm -rf "$work"' EXIT; [ -z "${NAVETH_HEAR_KEEP:-}" ] || echo "hear_orca: work in $work" >&2
export NAVETH_HEAR_WORK="$work" NAVETH_HEAR_BIN="$PWD/$build/bin"
port="$(sed -n 's/^NAVETH_DEV_BACKEND_PORT:[A-Z]*=//p' "$build/CMakeCache.txt")"
export NAVETH_HEAR_PORT="${port:-8787}"
# A loopback of its own: the back end's port is free there, and nothing outside reaches it.
if [ "$(id -u)" = 0 ]; then ns=(unshare --net); else ns=(unshare --net --map-root-user); fi
exec "${ns[@]}" sh -c 'ip link set lo up && exec "$@"' sh \
  tests/ui/harness/with_display.sh dbus-run-session -- bash -c '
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
  "$bin/naveth-dev-backend" --port "$NAVETH_HEAR_PORT" --state "$work/backend.json" >"$work/backend.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 100); do grep -q "^naveth-dev-backend on" "$work/backend.log" && break; sleep 0.1; done
  # Without an audio device speech-dispatcher never answers and Orca hangs: Orca runs without a speech
  # server and braille, and its log still records every utterance it would hand to one.
  mkdir -p "$work/orca-bin" && cp tools/a11y/orca_line_log.py "$work/orca-bin/orca" && chmod +x "$work/orca-bin/orca"
  "$work/orca-bin/orca" --disable speech --disable braille --debug-file "$work/orca.log" >"$work/orca.out" 2>&1 &
  orca=$!
  pids+=($orca)
  for _ in $(seq 1 100); do { [ -s "$work/orca.log" ] || ! kill -0 "$orca" 2>/dev/null; } && break; sleep 0.1; done
  # Orca exits at once when another screen reader runs for the same user: nothing would be heard.
  if ! kill -0 "$orca" 2>/dev/null; then
    echo "hear_orca: FAILED: Orca is not running:" >&2
    cat "$work/orca.out" >&2
    exit 1
  fi
  /usr/bin/python3 tools/a11y/orca_journey.py "$work/orca.log" "$orca" "$bin" "$work"
'
