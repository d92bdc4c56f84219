// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <string>

namespace desktop
{

// Opens an address in the user's default browser; the result is not reported, as nothing can be done
// about a browser that fails to start. `activationToken`, where the desktop handed one (a notification's
// button), goes to the browser so that the desktop lets it take the focus.
void ShellOpen(const std::string& address, const std::string& activationToken = {});

// Tests watch what would be opened instead of starting a browser.
void SetShellOpenHook(std::function<void(const std::string&)> hook);

} // namespace desktop
