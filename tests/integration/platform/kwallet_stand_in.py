#!/usr/bin/python3
# A stand-in for KDE's wallet daemon on the session bus, as QtKeychain talks to it: one open wallet,
# entries by folder and key, kept in memory. Prints "ready" once it owns its name.
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = sys.argv[1] if len(sys.argv) > 1 else "org.kde.kwalletd5"
PATH = "/modules/" + NAME.rsplit(".", 1)[1]
IFACE = "org.kde.KWallet"
HANDLE = 7


class Wallet(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, PATH)
        self.entries = {}

    @dbus.service.method(IFACE, in_signature="", out_signature="b")
    def isEnabled(self):
        return True

    @dbus.service.method(IFACE, in_signature="", out_signature="s")
    def networkWallet(self):
        return "kdewallet"

    @dbus.service.method(IFACE, in_signature="sxs", out_signature="i")
    def open(self, wallet, window, app):
        return HANDLE

    @dbus.service.method(IFACE, in_signature="ibs", out_signature="i")
    def close(self, handle, force, app):
        return 0

    @dbus.service.method(IFACE, in_signature="iss", out_signature="b")
    def hasFolder(self, handle, folder, app):
        return any(f == folder for f, _ in self.entries)

    @dbus.service.method(IFACE, in_signature="iss", out_signature="b")
    def createFolder(self, handle, folder, app):
        return True

    @dbus.service.method(IFACE, in_signature="isss", out_signature="i")
    def entryType(self, handle, folder, key, app):
        return 1 if (folder, key) in self.entries else 0

    @dbus.service.method(IFACE, in_signature="isss", out_signature="s")
    def readPassword(self, handle, folder, key, app):
        return self.entries.get((folder, key), "")

    @dbus.service.method(IFACE, in_signature="issss", out_signature="i")
    def writePassword(self, handle, folder, key, value, app):
        self.entries[(folder, key)] = value
        return 0

    @dbus.service.method(IFACE, in_signature="isss", out_signature="i")
    def removeEntry(self, handle, folder, key, app):
        self.entries.pop((folder, key), None)
        return 0


DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
wallet = Wallet(bus)
owned = dbus.service.BusName(NAME, bus)
print("ready", flush=True)
GLib.MainLoop().run()
