// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QKeySequence>
#include <QObject>
#include <QString>
#include <QVariantMap>

class QDBusServiceWatcher;

namespace desktop
{

// The desktop's own global shortcut (org.freedesktop.portal.GlobalShortcuts), for Wayland desktops,
// where no program may grab keys: the program names the shortcut and the keys it would like, the
// desktop binds it (asking the user where it wants to), says which keys it assigned, and reports the
// presses. The user changes the keys in the desktop's settings, not in ours.
//
// Everything is asynchronous: Bind returns at once, and Bound or Failed follows. A portal that
// restarts loses our session; the shortcut is bound again when it is back.
class PortalShortcut : public QObject
{
    Q_OBJECT
public:
    // The id the desktop keeps the shortcut under: the same from start to start, so that the keys the
    // user gave it are kept.
    static constexpr const char* kShortcutId = "shorten-clipboard";

    explicit PortalShortcut(QObject* parent = nullptr);
    ~PortalShortcut() override;

    // Whether the session bus has a portal whose GlobalShortcuts interface answers (a frontend without
    // a backend for this desktop offers none).
    static bool Available();
    // The preferred trigger in the form the desktops read ("CTRL+ALT+s"); empty for none.
    static QString PreferredTrigger(const QKeySequence& keys);

    // Opens a session (once) and binds the shortcut, asking for `preferred`; empty asks for nothing
    // and lets the desktop choose or ask.
    void Bind(const QKeySequence& preferred, const QString& description);
    // Closes the session: the shortcut is released.
    void Clear();

    bool IsBound() const { return bound_; }
    // What the desktop says the keys are ("Ctrl+Alt+S"), as it says it; empty before it has said.
    QString Trigger() const { return trigger_; }

signals:
    void activated();
    void bound(const QString& trigger);
    // Why the shortcut could not be bound, in plain words.
    void failed(const QString& why);

private slots:
    void OnCreated(uint response, const QVariantMap& results);
    void OnBound(uint response, const QVariantMap& results);
    void OnActivated(const QDBusMessage& message);
    void OnShortcutsChanged(const QDBusMessage& message);
    void OnSessionClosed();
    void OnPortalGone();
    void OnPortalBack();

private:
    enum class Step { Idle, Creating, Binding, Bound };
    // Sends `method` with `arguments`, whose last is the options; its Response goes to `slot`. The
    // request's object path is known before the call (sender and token), so the answer cannot come
    // before we listen for it.
    bool Request(const QString& method, QList<QVariant> arguments, const char* slot);
    void Start();
    void Fail(const QString& why);
    void SendBind();
    // Closes our session at the portal, if there is one, and forgets it.
    void CloseSession();
    void Forget();
    QString NextToken(const char* kind);

    Step step_ = Step::Idle;
    bool wanted_ = false;
    bool bound_ = false;
    bool again_ = false;
    QString preferred_;
    QString description_;
    QString trigger_;
    QString sessionPath_;
    QString requestPath_;
    const char* requestSlot_ = nullptr;
    int counter_ = 0;
    QDBusServiceWatcher* watcher_ = nullptr;
};

} // namespace desktop
