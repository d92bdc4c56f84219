// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractNativeEventFilter>
#include <QKeySequence>
#include <QObject>
#include <cstdint>

namespace desktop
{

// A key combination that works from any program: on X11 a passive grab on the root window (with the
// NumLock and CapsLock variants, so either lock leaves it working) and a native event filter. Other
// desktops offer no such grab; there Available() is false and Set() says so.
class GlobalShortcut : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    explicit GlobalShortcut(QObject* parent = nullptr);
    ~GlobalShortcut() override;

    static bool Available();

    // Whether `keys` may become a global shortcut: empty (none), or a chord with Ctrl, Alt or Super. A
    // key without them, a function key included, belongs to the programs it is typed into; `why` then
    // says so.
    static bool Acceptable(const QKeySequence& keys, QString* why);

    // Releases the current grab, then grabs `keys` (its first chord; empty means none). On failure the
    // shortcut is none and `error` says why: it is not Acceptable, another copy of Snipwell or another
    // program holds it, the key has no place on this keyboard, or the desktop offers no global shortcuts.
    // A grab held is announced on the root window, so that a second copy can tell it is ours.
    bool Set(const QKeySequence& keys, QString* error);
    void Clear();
    QKeySequence Keys() const { return keys_; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    void activated();

private:
    // What the root window's marker says while we hold keys_.
    QByteArray Marker() const;
    QKeySequence keys_;
    // A window of ours that the root window's marker names as the shortcut's owner: X destroys it with
    // our connection, however the program ended, so a marker left by a killed copy is seen to be stale.
    std::uint32_t ownerWindow_ = 0;
    std::uint8_t keycode_ = 0;
    std::uint16_t modifiers_ = 0;
};

} // namespace desktop
