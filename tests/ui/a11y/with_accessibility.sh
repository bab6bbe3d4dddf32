#!/bin/sh
# Runs a UI test with Qt's accessibility on, as under a screen reader: in a D-Bus session of its own
# whose AT-SPI bus is started first, and with the bridge forced on.
exec dbus-run-session -- sh -c '
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null
  QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 exec "$0" "$@"' "$(dirname "$0")/../harness/with_display.sh" "$@"
