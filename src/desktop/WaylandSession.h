// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace desktop
{

// What a Wayland session offers a program that sits in the tray. A tray menu is drawn by the shell, so
// the program never has the keyboard focus when its "Shorten" runs, and a Wayland client without focus
// cannot reach the clipboard. Two ways around that: the data-control protocol (wlroots compositors, KWin),
// which wl-paste and wl-copy speak, and XWayland, whose X clipboard some compositors (Mutter) serve to X
// clients without focus.
struct SessionFacts {
    std::string userPlatform;    // QT_QPA_PLATFORM as the user set it; empty when unset
    bool waylandDisplay = false; // WAYLAND_DISPLAY names a compositor
    bool xDisplay = false;       // DISPLAY is set (XWayland, or a plain X session)
    bool dataControl = false;    // the compositor offers a data-control manager
    bool clipboardTools = false; // wl-paste and wl-copy are installed
};

// The QT_QPA_PLATFORM value to set before the application object exists, or "" to leave Qt's own choice:
// the user's setting always wins, and outside a Wayland session nothing changes. On Wayland, the native
// platform when the clipboard can be reached without focus through data-control; otherwise XWayland when
// there is one; otherwise native Wayland, where the tray reads the clipboard only while a window of the
// program has the focus. Each choice keeps the other platform as a fallback for a missing Qt plugin.
std::string ChooseQtPlatform(const SessionFacts& facts);

// Reads the facts of the running session: the environment, the compositor's globals (one short-lived
// connection of its own) and the installed tools.
SessionFacts ProbeSession();

// Sets QT_QPA_PLATFORM from ChooseQtPlatform(ProbeSession()); call before the application object exists.
void ChooseQtPlatformForSession();

} // namespace desktop
