// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QKeySequence>
#include <QObject>
#include <QString>

class QProcess;

namespace desktop
{

// Whether the desktop binds shortcuts for programs (a Wayland desktop whose portal offers
// GlobalShortcuts), so the window's shortcut goes through PortalShortcutProcess.
bool PortalShortcutAvailable();

// The desktop's shortcut as the window uses it: the portal session lives in a helper process of its own
// (this same program, started with kHelperArgument), because the portal identifies its caller by
// reading /proc/PID/root, which the window does not allow: it holds the API key, so it is kept out of
// core dumps and out of other processes' reach. The helper holds no key and ends with the window.
class PortalShortcutProcess : public QObject
{
    Q_OBJECT
public:
    static constexpr const char* kHelperArgument = "--portal-shortcut-helper";

    explicit PortalShortcutProcess(QObject* parent = nullptr);
    ~PortalShortcutProcess() override;

    // As the portal's own: a new helper binds `preferred`; Clear ends it, releasing the shortcut.
    void Bind(const QKeySequence& preferred, const QString& description);
    void Clear();
    bool IsBound() const { return bound_; }
    QString Trigger() const { return trigger_; }

signals:
    void activated();
    void bound(const QString& trigger);
    void failed(const QString& why);

private:
    void Read();

    QProcess* process_ = nullptr;
    QByteArray pending_;
    bool bound_ = false;
    QString trigger_;
};

// The helper's main: binds argv[2] (Qt's portable text) described by argv[3], and reports on its
// standard output a line a happening ("bound TRIGGER", "failed WHY", "pressed"). It ends when its
// standard input closes, or its parent ends.
int RunPortalShortcutHelper(int argc, char** argv);

} // namespace desktop
