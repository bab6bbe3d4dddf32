#!/bin/sh
# Runs a Windows program under wine in a private prefix, without prompts and leaving nothing running.
# With no program it only makes the prefix (once). CTest sets NAVETH_WINE, NAVETH_WINESERVER and
# NAVETH_WINE_DIR (a folder in the build tree).
set -eu
mkdir -p "$NAVETH_WINE_DIR/home"
export WINEPREFIX="$NAVETH_WINE_DIR/prefix"
# Wine links the user's folders and writes menu entries under HOME: give it one of its own.
export HOME="$NAVETH_WINE_DIR/home"
export WINEDEBUG=-all
# No Mono or Gecko install prompts, no menu entries.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY

# Wine's background services keep the first wine process's output open until they end, which would hold
# CTest's pipe: wine writes to a file, shown once the prefix's server has been ended.
log=$(mktemp "$NAVETH_WINE_DIR/run.XXXXXX")
status=0
if [ $# -eq 0 ]; then
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$NAVETH_WINE" wineboot --init </dev/null >"$log" 2>&1 || status=$?
  fi
else
  "$NAVETH_WINE" "$@" </dev/null >"$log" 2>&1 || status=$?
fi
"$NAVETH_WINESERVER" -k >/dev/null 2>&1 || true
cat "$log"
rm -f "$log"
exit "$status"
