#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A desktop's GlobalShortcuts backend for the real xdg-desktop-portal frontend, for the shortcut tests.

    shortcut-backend.py serve <log file> [--refuse]
Owns org.freedesktop.impl.portal.desktop.snipwelltest and implements
org.freedesktop.impl.portal.GlobalShortcuts as a desktop would, assigning each shortcut its preferred
trigger (or "Ctrl+Alt+F12" when none was asked). Every call is appended to the log file as one JSON
object a line. With --refuse every request is answered "cancelled by the user" (response 1).

    shortcut-backend.py press <shortcut id>
What the desktop does when the user presses the keys: Activated then Deactivated for the session that
bound the shortcut.
"""
import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.impl.portal.desktop.snipwelltest"
IMPL = "org.freedesktop.impl.portal.GlobalShortcuts"
SESSION = "org.freedesktop.impl.portal.Session"
PATH = "/org/freedesktop/portal/desktop"
CONTROL = "org.snipwell.Test.ShortcutBackend"


def plain(value):
    """dbus-python's values as JSON's."""
    if isinstance(value, (dbus.Dictionary, dict)):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (dbus.Array, dbus.Struct, list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, (dbus.Boolean, bool)):
        return bool(value)
    if isinstance(value, (int, dbus.UInt32, dbus.Int32, dbus.UInt64, dbus.Int64, dbus.Byte)):
        return int(value)
    return str(value)


def record(entry):
    with open(sys.argv[2], "a", encoding="utf-8") as log:
        log.write(json.dumps(entry, ensure_ascii=False) + "\n")


class Session(dbus.service.Object):
    def __init__(self, bus, path, backend):
        super().__init__(bus, path)
        self.backend = backend
        self.path = path

    @dbus.service.method(SESSION, in_signature="", out_signature="")
    def Close(self):
        record({"call": "Close", "session": self.path})
        self.backend.sessions.pop(self.path, None)
        self.remove_from_connection()

    @dbus.service.signal(SESSION, signature="")
    def Closed(self):
        pass


class Backend(dbus.service.Object):
    def __init__(self, bus, refuse):
        super().__init__(bus, PATH)
        self.bus = bus
        self.refuse = refuse
        self.sessions = {}  # session path -> Session
        self.bound = {}  # shortcut id -> session path

    @dbus.service.method(IMPL, in_signature="oosa{sv}", out_signature="ua{sv}")
    def CreateSession(self, handle, session_handle, app_id, options):
        record({"call": "CreateSession", "handle": str(handle), "session": str(session_handle),
                "app_id": str(app_id), "options": plain(options)})
        if self.refuse:
            return (dbus.UInt32(1), dbus.Dictionary({}, signature="sv"))
        self.sessions[str(session_handle)] = Session(self.bus, str(session_handle), self)
        return (dbus.UInt32(0), dbus.Dictionary({}, signature="sv"))

    @dbus.service.method(IMPL, in_signature="ooa(sa{sv})sa{sv}", out_signature="ua{sv}")
    def BindShortcuts(self, handle, session_handle, shortcuts, parent_window, options):
        record({"call": "BindShortcuts", "session": str(session_handle), "shortcuts": plain(shortcuts),
                "parent_window": str(parent_window), "options": plain(options)})
        if self.refuse:
            return (dbus.UInt32(1), dbus.Dictionary({}, signature="sv"))
        assigned = []
        for shortcut_id, properties in shortcuts:
            trigger = str(properties.get("preferred_trigger", "")) or "Ctrl+Alt+F12"
            self.bound[str(shortcut_id)] = str(session_handle)
            assigned.append(dbus.Struct((shortcut_id, dbus.Dictionary({
                "description": properties.get("description", ""),
                "trigger_description": dbus.String(trigger),
            }, signature="sv")), signature="sa{sv}"))
        return (dbus.UInt32(0), dbus.Dictionary(
            {"shortcuts": dbus.Array(assigned, signature="(sa{sv})")}, signature="sv"))

    @dbus.service.method(IMPL, in_signature="oo", out_signature="ua{sv}")
    def ListShortcuts(self, handle, session_handle):
        record({"call": "ListShortcuts", "session": str(session_handle)})
        return (dbus.UInt32(0), dbus.Dictionary({}, signature="sv"))

    @dbus.service.signal(IMPL, signature="osta{sv}")
    def Activated(self, session_handle, shortcut_id, timestamp, options):
        pass

    @dbus.service.signal(IMPL, signature="osta{sv}")
    def Deactivated(self, session_handle, shortcut_id, timestamp, options):
        pass

    @dbus.service.signal(IMPL, signature="oa(sa{sv})")
    def ShortcutsChanged(self, session_handle, shortcuts):
        pass

    @dbus.service.method(CONTROL, in_signature="s", out_signature="b")
    def Press(self, shortcut_id):
        session = self.bound.get(str(shortcut_id))
        if session is None or session not in self.sessions:
            return False
        stamp = dbus.UInt64(GLib.get_monotonic_time() // 1000)
        self.Activated(dbus.ObjectPath(session), shortcut_id, stamp, dbus.Dictionary({}, signature="sv"))
        self.Deactivated(dbus.ObjectPath(session), shortcut_id, stamp, dbus.Dictionary({}, signature="sv"))
        record({"pressed": str(shortcut_id), "session": session})
        return True

    # The frontend reads the interface's version from the backend.
    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, prop):
        if interface == IMPL and prop == "version":
            return dbus.UInt32(1)
        raise dbus.exceptions.DBusException("org.freedesktop.DBus.Error.UnknownProperty", prop)

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        if interface == IMPL:
            return dbus.Dictionary({"version": dbus.UInt32(1)}, signature="sv")
        return dbus.Dictionary({}, signature="sv")


def serve(refuse):
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    backend = Backend(bus, refuse)
    name = dbus.service.BusName(NAME, bus)
    record({"ready": True})
    GLib.MainLoop().run()
    del backend, name


if __name__ == "__main__":
    if sys.argv[1] == "serve":
        serve("--refuse" in sys.argv[3:])
    elif sys.argv[1] == "press":
        bus = dbus.SessionBus()
        control = dbus.Interface(bus.get_object(NAME, PATH), CONTROL)
        sys.exit(0 if control.Press(sys.argv[2]) else 1)
