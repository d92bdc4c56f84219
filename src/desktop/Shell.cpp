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

void ShellOpen(const std::string& address)
{
    if (Hook()) {
        Hook()(address);
        return;
    }
    QDesktopServices::openUrl(QUrl(QString::fromStdString(address), QUrl::StrictMode));
}

} // namespace desktop
