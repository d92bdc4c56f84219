#pragma once

#include <string>

namespace toolkit
{

// The clipboard's plain text up to its first NUL; a clipboard without text reads as "".
// Throws toolkit::Exception("Cannot open clipboard") when there is no clipboard to reach.
std::string ClipboardText();

// Replaces everything the clipboard holds with the text.
void SetClipboardText(const std::string& text);

} // namespace toolkit
