#!/bin/sh
# Runs a UI test under an X server of its own. Tests run beside each other, and a display's clipboard,
# focus and active window are shared by everything on it: one test's copy must not land in another's
# paste. Xvfb picks a free display itself (-displayfd), so parallel starts cannot take the same one.
if ! command -v Xvfb >/dev/null 2>&1; then
  if [ -n "${DISPLAY:-}" ]; then exec "$@"; fi
  echo "no X display and no Xvfb: run scripts/bootstrap" >&2
  exit 1
fi
dir=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$dir/display" 2>"$dir/log" &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$dir"' EXIT
trap 'exit 143' TERM INT
while [ ! -s "$dir/display" ]; do
  if ! kill -0 "$server" 2>/dev/null; then
    echo "Xvfb did not start:" >&2
    cat "$dir/log" >&2
    exit 1
  fi
  sleep 0.05
done
DISPLAY=":$(head -n 1 "$dir/display")" "$@"
