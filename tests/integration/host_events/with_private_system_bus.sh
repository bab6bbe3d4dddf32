#!/bin/sh
# Runs a test with a private message bus of its own in the place of the system bus.
exec dbus-run-session -- sh -c 'DBUS_SYSTEM_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" exec "$@"' sh "$@"
