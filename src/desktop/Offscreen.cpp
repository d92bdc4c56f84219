// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/Offscreen.h"

#include "desktop/GlobalShortcut.h"
#include "desktop/Notifier.h"

#include <QGuiApplication>
#include <QPointer>

namespace desktop::offscreen
{

namespace
{

struct State {
    std::vector<Note> notes;
    QPointer<Notifier> lastNotifier;
    QPointer<GlobalShortcut> shortcut;
    QKeySequence keys;
};

// The one record of the process, made on first use. It holds the notifier and the shortcut by
// QPointer, so a destroyed one reads as null in Choose and PressShortcut instead of dangling.
State& Held()
{
    static State state;
    return state;
}

} // namespace

bool Active()
{
    return QGuiApplication::platformName() == QLatin1String("offscreen");
}

const std::vector<Note>& Notes()
{
    return Held().notes;
}

void Forget()
{
    // Only the notes go: the last notifier stays, so Choose still works afterwards.
    Held().notes.clear();
}

void Choose(const QString& key)
{
    if (Notifier* notifier = Held().lastNotifier)
        emit notifier->invoked(key, QString());
}

QKeySequence ShortcutKeys()
{
    return Held().shortcut ? Held().keys : QKeySequence();
}

void PressShortcut()
{
    if (GlobalShortcut* shortcut = Held().shortcut; shortcut && !Held().keys.isEmpty())
        emit shortcut->activated();
}

void Shown(Notifier* notifier, Note note)
{
    Held().notes.push_back(std::move(note));
    Held().lastNotifier = notifier;
}

void Bound(GlobalShortcut* shortcut, const QKeySequence& keys)
{
    Held().shortcut = shortcut;
    Held().keys = keys;
}

void Gone(const QObject* owner)
{
    // Only the present holder's end clears the keys; an older shortcut going away must not wipe
    // what a newer one has bound since.
    if (Held().shortcut == owner)
        Bound(nullptr, {});
}

} // namespace desktop::offscreen
