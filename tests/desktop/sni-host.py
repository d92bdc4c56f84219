#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A StatusNotifierItem host and a notification service on the session bus, for the tray tests.

    sni-host.py serve|notifications <log file>
Owns org.freedesktop.Notifications and, with serve, org.kde.StatusNotifierWatcher (with a host
registered, which Qt checks before it puts its icon there; a real panel such as swaybar brings its own
otherwise). Every item registration and every Notify call is appended to the log file as one JSON
object a line.

    sni-host.py items
    sni-host.py tooltip|status|menu|activate <item service>
    sni-host.py click <item service> <menu label>
What a panel does: list the items the watcher knows (one bus name a line), read an item's tooltip or status, read its menu (JSON: label and id of each entry),
activate it (a left click), or click an entry of its menu through com.canonical.dbusmenu.

    sni-host.py capabilities <comma-separated list>
    sni-host.py invoke <notification id> <action key> [activation token]
    sni-host.py vanish
What a notification daemon does: draw only what the list names (at start: body), report a button
chosen (ActivationToken first where a token is given, then ActionInvoked), or leave the bus name while
staying connected, so that what it sends afterwards comes from nobody's notification service.
"""
import json
import sys

import dbus
import dbus.bus
import dbus.lowlevel
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

WATCHER = "org.kde.StatusNotifierWatcher"
NOTIFICATIONS = "org.freedesktop.Notifications"


def record(entry):
    with open(sys.argv[1], "a", encoding="utf-8") as log:
        log.write(json.dumps(entry, ensure_ascii=False) + "\n")


class Watcher(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/StatusNotifierWatcher")
        self.items = []

    @dbus.service.method(WATCHER, in_signature="s", out_signature="", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        # Qt passes its own bus name, or an object path on it.
        name = service if not service.startswith("/") else sender + service
        self.items.append(name)
        record({"register": name, "sender": sender})
        self.StatusNotifierItemRegistered(name)

    @dbus.service.method(WATCHER, in_signature="s", out_signature="")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, service):
        pass

    # Qt reads IsStatusNotifierHostRegistered through a QDBusInterface, which sees only what the
    # introspection data declares; dbus-python's own leaves properties out.
    @dbus.service.method(dbus.INTROSPECTABLE_IFACE, in_signature="", out_signature="s")
    def Introspect(self):
        return """<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
  <interface name="org.freedesktop.DBus.Properties">
    <method name="Get"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <method name="GetAll"><arg type="s" direction="in"/><arg type="a{sv}" direction="out"/></method>
  </interface>
</node>"""

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, prop):
        return self.GetAll(interface)[prop]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {
            "RegisteredStatusNotifierItems": dbus.Array(self.items, signature="s"),
            "IsStatusNotifierHostRegistered": dbus.Boolean(True),
            "ProtocolVersion": dbus.Int32(0),
        }


CONTROL = "org.snipwell.Test.Notifications"
# The daemon's second name, which it keeps when it gives up the service's.
DAEMON = "org.snipwell.Test.NotificationDaemon"


def hint_value(value):
    if isinstance(value, (dbus.Byte, dbus.UInt32, dbus.Int32, int)):
        return int(value)
    return str(value)


class Notifications(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.last_id = 0
        self.capabilities = ["body"]
        self.name = None

    @dbus.service.method(NOTIFICATIONS, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout):
        # As daemons do: a message still known is replaced in place, keeping its id.
        if replaces_id == 0 or replaces_id > self.last_id:
            self.last_id += 1
            shown = self.last_id
        else:
            shown = int(replaces_id)
        record({
            "notify": shown, "replaces_id": int(replaces_id), "app_name": str(app_name),
            "app_icon": str(app_icon), "summary": str(summary), "body": str(body),
            "expire_timeout": int(expire_timeout), "hints": sorted(str(k) for k in hints.keys()),
            "hint_values": {str(k): hint_value(v) for k, v in hints.items()},
            "actions": [str(a) for a in actions],
        })
        return dbus.UInt32(shown)

    @dbus.service.signal(NOTIFICATIONS, signature="us")
    def ActionInvoked(self, notification_id, action_key):
        pass

    @dbus.service.signal(NOTIFICATIONS, signature="us")
    def ActivationToken(self, notification_id, token):
        pass

    @dbus.service.signal(NOTIFICATIONS, signature="uu")
    def NotificationClosed(self, notification_id, reason):
        pass

    @dbus.service.method(CONTROL, in_signature="as", out_signature="")
    def SetCapabilities(self, capabilities):
        self.capabilities = [str(c) for c in capabilities]

    @dbus.service.method(CONTROL, in_signature="uss", out_signature="")
    def Invoke(self, notification_id, key, token):
        if token:
            self.ActivationToken(notification_id, token)
        self.ActionInvoked(notification_id, key)
        # Most daemons close a message once a button of it was chosen.
        self.NotificationClosed(notification_id, dbus.UInt32(2))
        record({"invoked": int(notification_id), "key": str(key)})

    @dbus.service.method(CONTROL, in_signature="", out_signature="")
    def Vanish(self):
        dbus.SessionBus().release_name(NOTIFICATIONS)
        record({"vanished": True})

    @dbus.service.method(NOTIFICATIONS, in_signature="u", out_signature="")
    def CloseNotification(self, notification_id):
        pass

    @dbus.service.method(NOTIFICATIONS, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return dbus.Array(self.capabilities, signature="s")

    @dbus.service.method(NOTIFICATIONS, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("snipwell-test", "snipwell", "1", "1.2")


ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"


def item_object(service):
    return dbus.SessionBus().get_object(service, "/StatusNotifierItem")


def menu_entries(service):
    item = item_object(service)
    menu_path = item.Get(ITEM, "Menu", dbus_interface=dbus.PROPERTIES_IFACE)
    menu = dbus.Interface(dbus.SessionBus().get_object(service, menu_path), MENU)
    _, layout = menu.GetLayout(0, -1, dbus.Array([], signature="s"))
    entries = []

    def walk(node):
        node_id, props, children = node
        if "label" in props:
            entries.append({"id": int(node_id), "label": str(props["label"]),
                            "enabled": bool(props.get("enabled", True))})
        for child in children:
            walk(child)

    walk(layout)
    return menu, entries


def client(command, service=None, label=None, *rest):
    if command == "items":
        watcher = dbus.SessionBus().get_object(WATCHER, "/StatusNotifierWatcher")
        bus = dbus.SessionBus()
        for item in watcher.Get(WATCHER, "RegisteredStatusNotifierItems", dbus_interface=dbus.PROPERTIES_IFACE):
            # An item is named by its bus name, or by its bus name and object path. A real watcher drops
            # the items of a process that is gone; this one lists only those whose owner is still there.
            name = str(item).split("/")[0]
            if bus.name_has_owner(name):
                print(name)
    elif command == "tooltip":
        _, _, title, description = item_object(service).Get(ITEM, "ToolTip", dbus_interface=dbus.PROPERTIES_IFACE)
        print(json.dumps({"title": str(title), "description": str(description)}, ensure_ascii=False))
    elif command == "status":
        print(str(item_object(service).Get(ITEM, "Status", dbus_interface=dbus.PROPERTIES_IFACE)))
    elif command == "menu":
        print(json.dumps(menu_entries(service)[1], ensure_ascii=False))
    elif command == "activate":
        dbus.Interface(item_object(service), ITEM).Activate(0, 0)
    elif command == "click":
        menu, entries = menu_entries(service)
        wanted = [e for e in entries if e["label"].replace("&", "") == label]
        if not wanted:
            sys.exit("no menu entry " + label)
        menu.Event(wanted[0]["id"], "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0))
    elif command == "usurp":
        # Another program takes the name the daemon gave up and sends a button press for an id the
        # daemon had given: its own connection, so the bus tells everyone the name changed owner.
        bus = dbus.bus.BusConnection(dbus.bus.BUS_SESSION)
        if bus.request_name(NOTIFICATIONS) != dbus.bus.REQUEST_NAME_REPLY_PRIMARY_OWNER:
            sys.exit("the notification name is taken")
        signal = dbus.lowlevel.SignalMessage("/org/freedesktop/Notifications", NOTIFICATIONS, "ActionInvoked")
        signal.append(dbus.UInt32(int(service)), label, signature="us")
        bus.send_message(signal)
        bus.flush()
        bus.release_name(NOTIFICATIONS)
        bus.close()
    elif command in ("capabilities", "invoke", "vanish"):
        # The daemon's own connection answers these even after it gave up the service's name.
        bus = dbus.SessionBus()
        control = dbus.Interface(bus.get_object(DAEMON, "/org/freedesktop/Notifications"), CONTROL)
        if command == "capabilities":
            control.SetCapabilities(dbus.Array([c for c in service.split(",") if c], signature="s"))
        elif command == "invoke":
            control.Invoke(dbus.UInt32(int(service)), label, rest[0] if rest else "")
        else:
            control.Vanish()
    else:
        sys.exit("unknown command " + command)


def serve(with_watcher):
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    notifications = Notifications(bus)
    names = [dbus.service.BusName(NOTIFICATIONS, bus), dbus.service.BusName(DAEMON, bus)]
    if with_watcher:
        watcher = Watcher(bus)
        names.append(dbus.service.BusName(WATCHER, bus))
    record({"ready": True})
    GLib.MainLoop().run()
    del notifications, names


if __name__ == "__main__":
    if sys.argv[1] in ("serve", "notifications"):
        with_watcher = sys.argv[1] == "serve"
        del sys.argv[1]
        serve(with_watcher)
    else:
        client(*sys.argv[1:])
