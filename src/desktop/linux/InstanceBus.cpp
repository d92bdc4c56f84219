// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/InstanceBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace desktop
{

namespace
{

// Claims and releases the program's name on the session bus, and calls methods on whichever
// instance owns it.
const QString kService = QStringLiteral("org.snipwell.Snipwell");
const QString kPath = QStringLiteral("/org/snipwell/Snipwell");
const QString kInterface = QStringLiteral("org.snipwell.Snipwell");

} // namespace

bool ClaimInstanceName(QObject* instance, bool& noBus)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Set on every path, so the caller can tell a missing bus from a name it could not get; both
    // return false.
    noBus = !bus.isConnected();
    if (noBus || !bus.registerService(kService))
        return false;
    bus.registerObject(kPath, instance, QDBusConnection::ExportScriptableSlots);
    return true;
}

void ReleaseInstanceName()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterObject(kPath);
    bus.unregisterService(kService);
}

bool CallInstance(const char* method, const QString* argument, int waitMs)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Asked first, as a call to a name without an owner could make the bus try to start a service
    // for it.
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(kService).value())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    if (argument)
        call << *argument;
    // An error reply and a timeout both give false, so after a timeout the instance may still
    // carry out the request.
    return bus.call(call, QDBus::Block, waitMs).type() == QDBusMessage::ReplyMessage;
}

} // namespace desktop
