#!/bin/sh
# Runs a test inside its own D-Bus session whose secrets live elsewhere than in a Secret Service:
#   kwallet         a stand-in KDE wallet daemon, in a Plasma 5 session
#   kwallet-beside  the same, with a GNOME keyring beside it whose collection is locked
#   none            no secret service of any kind
set -e
mode="$1"; shift
export HOME="$(mktemp -d)"
trap 'rm -rf "$HOME"' EXIT
here="$(cd "$(dirname "$0")" && pwd)"
# A session bus that starts nothing by itself: no keyring is activated behind the test's back.
cat >"$HOME/session.conf" <<'CONF'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
exec env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u KDE_SESSION_VERSION \
  -u KDE_FULL_SESSION -u GNOME_DESKTOP_SESSION_ID NAVETH_STORE_MODE="$mode" \
  dbus-run-session --config-file="$HOME/session.conf" -- sh -c '
  mode="$NAVETH_STORE_MODE"; here="$1"; shift
  pids=""
  if [ "$mode" = kwallet-beside ]; then
    echo -n test | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
    pids="$pids $!"
    for _ in $(seq 1 100); do
      dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true" && break
      sleep 0.1
    done
  fi
  if [ "$mode" = kwallet ] || [ "$mode" = kwallet-beside ]; then
    fifo="$HOME/wallet.ready"; mkfifo "$fifo"
    /usr/bin/python3 "$here/kwallet_stand_in.py" org.kde.kwalletd5 >"$fifo" &
    pids="$pids $!"
    read -r _ <"$fifo"
    export XDG_CURRENT_DESKTOP=KDE KDE_SESSION_VERSION=5
  fi
  "$@"; rc=$?
  for p in $pids; do kill $p 2>/dev/null; done
  exit $rc' sh "$here" "$@"
