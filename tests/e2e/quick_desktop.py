#!/usr/bin/python3
# Stand-in desktop services on a private session bus: a notification server and a file
# manager that record every Notify and ShowItems call as one JSON line in the file given.
import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

record = sys.argv[1]


def write(entry):
    with open(record, "a", encoding="utf-8") as out:
        out.write(json.dumps(entry, ensure_ascii=False) + "\n")


class Notifications(dbus.service.Object):
    @dbus.service.method("org.freedesktop.Notifications", in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["body", "body-markup"]

    @dbus.service.method("org.freedesktop.Notifications", in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ["stand-in", "vextrel-tests", "1", "1.2"]

    @dbus.service.method("org.freedesktop.Notifications", in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app, replaces, icon, title, body, actions, hints, timeout):
        write({"call": "Notify", "app": str(app), "title": str(title), "body": str(body)})
        return 1


class FileManager(dbus.service.Object):
    @dbus.service.method("org.freedesktop.FileManager1", in_signature="ass", out_signature="")
    def ShowItems(self, uris, startup):
        write({"call": "ShowItems", "uris": [str(u) for u in uris]})


DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
names = [dbus.service.BusName("org.freedesktop.Notifications", bus), dbus.service.BusName("org.freedesktop.FileManager1", bus)]
Notifications(bus, "/org/freedesktop/Notifications")
FileManager(bus, "/org/freedesktop/FileManager1")
write({"call": "ready"})
GLib.MainLoop().run()
