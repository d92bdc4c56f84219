// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/Shell.h"

#include <QDesktopServices>
#include <QUrl>

namespace desktop
{

namespace
{

std::function<void(const std::string&)>& Hook()
{
    static std::function<void(const std::string&)> hook;
    return hook;
}

} // namespace

void SetShellOpenHook(std::function<void(const std::string&)> hook)
{
    Hook() = std::move(hook);
}

void ShellOpen(const std::string& address, const std::string& activationToken)
{
    if (Hook()) {
        Hook()(address);
        return;
    }
    // The browser is started from our environment, where the token is read by the programs that
    // follow the activation protocol; it is good for this one start only.
    if (!activationToken.empty())
        qputenv("XDG_ACTIVATION_TOKEN", QByteArray::fromStdString(activationToken));
    QDesktopServices::openUrl(QUrl(QString::fromStdString(address), QUrl::StrictMode));
    if (!activationToken.empty())
        qunsetenv("XDG_ACTIVATION_TOKEN");
}

} // namespace desktop
