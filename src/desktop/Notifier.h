// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <vector>

namespace desktop
{

// Messages through the desktop's notification service (org.freedesktop.Notifications), with buttons
// where the service draws them. One message of ours is on screen at a time: each replaces the last,
// so links made one after another do not pile up. When another program takes the service's name, our
// last message is forgotten: its buttons are pressed by no one after that.
class Notifier : public QObject
{
    Q_OBJECT
public:
    struct Action {
        QString key;   // what invoked reports
        QString label; // what the button says
    };
    struct Message {
        QString summary;
        QString body; // plain text; escaped where the service reads markup
        QString icon; // a theme icon name
        // The first is also what a click on the message itself does. Left out where the service
        // lists no "actions" capability: the message is then text alone.
        std::vector<Action> actions;
        int timeoutMs = 8000;
        bool urgent = false; // an error: normal urgency, otherwise low
    };

    explicit Notifier(QObject* parent = nullptr);

    // Whether a notification service runs, or the bus starts one on demand.
    static bool Available();
    // What the running service says it can draw; empty without one. Asked each time: the service may
    // have been replaced since.
    static QStringList Capabilities();

    // Sends the message, replacing our last one; false when no service took it.
    bool Show(const Message& message);
    // The id the service gave our last message (0: none shown, or it was closed).
    quint32 LastId() const { return lastId_; }

signals:
    // A button of our last message was chosen (or the message itself: the first action's key).
    // `activationToken` is what the service handed for the window the action opens, often empty.
    void invoked(const QString& key, const QString& activationToken);

private slots:
    void OnActionInvoked(quint32 id, const QString& key);
    void OnActivationToken(quint32 id, const QString& token);
    void OnClosed(quint32 id, quint32 reason);

private:
    void Listen();
    // Our last message is no longer on screen, or no longer the present daemon's.
    void Forget();

    quint32 lastId_ = 0;
    bool listening_ = false;
    // The action keys of our last message, the first standing in for "default".
    QStringList keys_;
    QString token_;
};

} // namespace desktop
