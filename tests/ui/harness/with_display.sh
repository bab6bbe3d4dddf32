#!/bin/sh
# Runs a UI test on the X display there is, or under a private Xvfb when there is none.
if [ -n "${DISPLAY:-}" ]; then
  exec "$@"
fi
if command -v xvfb-run >/dev/null 2>&1; then
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$@"
fi
echo "no X display and no xvfb-run: run scripts/bootstrap" >&2
exit 1
