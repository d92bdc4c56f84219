// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace desktop
{

// The Wayland clipboard without keyboard focus, through wl-clipboard's wl-paste and wl-copy, which speak
// the compositor's data-control protocol. Used by the tray's "Shorten" on a native Wayland session,
// where Qt's own clipboard sees nothing while the shell's menu has the focus.
//
// Why the tools rather than a data-control client of our own: a client has to keep serving the selection
// it set for as long as it owns it, which wl-copy already does in a process of its own (so the short link
// outlives the program); the protocol is not in Debian's wayland-protocols, so we would carry and generate
// it; and wl-paste falls back to a focused popup where a compositor lacks data-control. The tools are
// started directly (no shell), their paths looked up once, and the text travels on stdin and stdout, never as
// an argument.

// Both wl-paste and wl-copy are on PATH.
bool WaylandClipboardToolsInstalled();

// True when the program runs on Qt's native Wayland platform and the tools are installed.
bool UseWaylandClipboardTools();

// The clipboard's text, "" when it is empty or holds no text. Throws sys::Exception("Cannot open
// clipboard") when the compositor cannot be reached or the owner does not answer within a few seconds.
std::string WaylandClipboardText();

// Replaces the clipboard with the text; throws sys::Exception("Cannot open clipboard") on failure.
void SetWaylandClipboardText(const std::string& text);

} // namespace desktop
