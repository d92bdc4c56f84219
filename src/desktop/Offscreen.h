// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QKeySequence>
#include <QString>
#include <QStringList>
#include <vector>

namespace desktop
{

class GlobalShortcut;
class Notifier;

// The desktop when the program runs on Qt's offscreen platform, with no display at all: the notifier
// and the global shortcut keep what they are asked in memory instead of speaking to a desktop, and the
// clipboard is Qt's own, in the process. So the desk's use cases run, and are tested, without a
// display, beside the tests on a real desktop session.
namespace offscreen
{

// Whether the program runs on the offscreen platform.
bool Active();

// A message the notifier showed.
struct Note {
    QString summary;
    QString body;
    QStringList actions; // the keys of its buttons, the first standing for a click on the message
    bool urgent = false;
};
// Every message shown since the last Forget, oldest first.
const std::vector<Note>& Notes();
void Forget();
// The user chose `key` on the last message shown: its notifier says so (Notifier::invoked).
void Choose(const QString& key);

// The keys the global shortcut holds (empty for none), and the user pressing them
// (GlobalShortcut::activated).
QKeySequence ShortcutKeys();
void PressShortcut();

// For the notifier and the shortcut themselves.
void Shown(Notifier* notifier, Note note);
void Bound(GlobalShortcut* shortcut, const QKeySequence& keys);
void Gone(const QObject* owner);

} // namespace offscreen

} // namespace desktop
