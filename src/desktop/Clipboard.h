// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace desktop
{

// Who asks: a window of the program that has the focus, or the tray (or a global shortcut), while
// another program has it. On a native Wayland session only the first reaches Qt's clipboard.
enum class ClipboardReach { Focused, Unfocused };

// The clipboard's plain text up to its first NUL; a clipboard without text reads as "".
// Throws sys::Exception("Cannot open clipboard") when there is no clipboard to reach.
std::string ClipboardText(ClipboardReach reach = ClipboardReach::Focused);

// Replaces everything the clipboard holds with the text.
void SetClipboardText(const std::string& text, ClipboardReach reach = ClipboardReach::Focused);

} // namespace desktop
