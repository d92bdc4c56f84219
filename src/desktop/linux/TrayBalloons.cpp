// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/CoolTrayIcon.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QSystemTrayIcon>

namespace desktop
{

bool TCoolTrayIcon::BalloonCanReachTheUser()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return false;
    // With a StatusNotifierItem host on the bus, Qt's icon is an item there and its balloons go to the
    // notification service, which may be missing (a bare sway, a GNOME without its shell). An X tray's
    // balloons Qt draws itself.
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusConnectionInterface* names = bus.isConnected() ? bus.interface() : nullptr;
    if (!names)
        return true;
    const bool itemHost = names->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher")) ||
                          names->isServiceRegistered(QStringLiteral("org.freedesktop.StatusNotifierWatcher"));
    return !itemHost || Notifier::Available();
}

} // namespace desktop
