// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <string>

class QIcon;

namespace toolkit
{

enum class BoxKind { Information, Error };

// The information box: modal, application title as caption, no icon, one "OK".
void ShowMessage(const std::string& message);

// The information box with a second button, `fix` ("Pref…"), that leads to where the problem is put
// right; OK stays the default. True when `fix` was chosen (never with the test hook, which gets the text).
bool ShowMessageWithFix(const std::string& message, const std::string& fix);

// The program's About box: `title` as caption, `icon` large beside `text`, one "OK". The box is as
// wide as its lines, so none is cut. Goes to the hook as an information box.
void ShowAbout(const std::string& title, const std::string& text, const QIcon& icon);

// A question with "Yes" and "No", "No" the default; true for "Yes".
bool Confirm(const std::string& question);
// A question whose buttons say what they do: `action` ("Delete on server") and "Cancel", Cancel the
// default and Escape's; true for `action`.
bool ConfirmAction(const std::string& question, const std::string& action);

// The default error box: application title, stop icon, one OK, the message after ErrorBoxText.
void ShowErrorBox(const std::string& message);

// A message gets a full stop unless it is empty or already ends in a character at or below ".".
std::string ErrorBoxText(const std::string& message);

// Tests without a person in front of them take the box's text instead of a box on screen.
using MessageBoxHook = std::function<void(BoxKind kind, const std::string& title, const std::string& text)>;
void SetMessageBoxHook(MessageBoxHook hook);

} // namespace toolkit
