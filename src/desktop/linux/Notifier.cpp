// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/Notifier.h"

#include "desktop/Offscreen.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QVariantMap>

namespace desktop
{

namespace
{

Q_LOGGING_CATEGORY(lcNotify, "snipwell.notify", QtWarningMsg)

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// The key the notification protocol reserves for a click on the message itself.
const QString kDefault = QStringLiteral("default");

} // namespace

Notifier::Notifier(QObject* parent) : QObject(parent)
{
    // The ids a daemon gave are its own: whoever owns the name next numbers its messages anew, and one
    // of its ids must not press a button of ours.
    auto* watcher = new QDBusServiceWatcher(kService, QDBusConnection::sessionBus(),
                                            QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] { Forget(); });
}

void Notifier::Forget()
{
    lastId_ = 0;
    keys_.clear();
    token_.clear();
}

bool Notifier::Available()
{
    if (offscreen::Active())
        return true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusConnectionInterface* names = bus.isConnected() ? bus.interface() : nullptr;
    if (!names)
        return false;
    if (names->isServiceRegistered(kService))
        return true;
    // A notification daemon that the bus starts on demand counts too.
    const QDBusReply<QStringList> activatable = names->call(QStringLiteral("ListActivatableNames"));
    return activatable.isValid() && activatable.value().contains(kService);
}

QStringList Notifier::Capabilities()
{
    if (offscreen::Active())
        return {QStringLiteral("actions"), QStringLiteral("body")};
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return {};
    const QDBusReply<QStringList> reply = bus.call(
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities")),
        QDBus::Block, 2000);
    return reply.isValid() ? reply.value() : QStringList();
}

void Notifier::Listen()
{
    if (listening_)
        return;
    // Subscribed by the service's name: the bus then delivers only what its present owner sends, so a
    // daemon that went away (or another program that took the name) cannot press our buttons.
    QDBusConnection bus = QDBusConnection::sessionBus();
    listening_ = bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                             SLOT(OnActionInvoked(quint32, QString))) &&
                 bus.connect(kService, kPath, kInterface, QStringLiteral("ActivationToken"), this,
                             SLOT(OnActivationToken(quint32, QString))) &&
                 bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                             SLOT(OnClosed(quint32, quint32)));
}

bool Notifier::Show(const Message& message)
{
    if (offscreen::Active()) {
        QStringList keys;
        for (const Action& action : message.actions)
            keys << action.key;
        offscreen::Shown(this, {message.summary, message.body, keys, message.urgent});
        return true;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !Available())
        return false;
    const QStringList capabilities = Capabilities();
    QString body = message.body;
    // A link may hold "<" and "&": where the service reads markup, they stay text.
    if (capabilities.contains(QStringLiteral("body-markup")))
        body = body.toHtmlEscaped();
    QStringList actions;
    QStringList keys;
    if (capabilities.contains(QStringLiteral("actions"))) {
        for (const Action& action : message.actions) {
            actions << (keys.isEmpty() ? kDefault : action.key) << action.label;
            keys << action.key;
        }
        Listen();
    }
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QGuiApplication::desktopFileName().isEmpty()
                                                      ? QStringLiteral("org.snipwell.Snipwell")
                                                      : QGuiApplication::desktopFileName());
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(message.urgent ? 1 : 0)));
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // The program's name as people read it, whatever its file is called.
    call << QStringLiteral("Snipwell") << lastId_ << message.icon << message.summary << body << actions
         << hints << qint32(message.timeoutMs);
    const QDBusReply<quint32> reply = bus.call(call, QDBus::Block, 2000);
    if (!reply.isValid()) {
        qCDebug(lcNotify, "not shown: %s", qPrintable(reply.error().message()));
        return false;
    }
    lastId_ = reply.value();
    keys_ = keys;
    token_.clear();
    qCDebug(lcNotify, "shown as %u with %lld actions", lastId_, static_cast<long long>(keys.size()));
    return true;
}

void Notifier::OnActivationToken(quint32 id, const QString& token)
{
    // Sent just before the action it belongs to.
    if (id == lastId_ && lastId_ != 0)
        token_ = token;
}

void Notifier::OnActionInvoked(quint32 id, const QString& key)
{
    if (id != lastId_ || lastId_ == 0 || keys_.isEmpty())
        return;
    const QString chosen = key == kDefault ? keys_.first() : key;
    if (!keys_.contains(chosen))
        return;
    const QString token = token_;
    token_.clear();
    qCDebug(lcNotify, "action %s", qPrintable(chosen));
    emit invoked(chosen, token);
}

void Notifier::OnClosed(quint32 id, quint32 /*reason*/)
{
    if (id != lastId_)
        return;
    // Closed messages are not replaced: some services would bring a dismissed one back.
    Forget();
}

} // namespace desktop
