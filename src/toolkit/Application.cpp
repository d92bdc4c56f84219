// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolkit/Application.h"

#include "toolkit/Dialogs.h"

#include <QFileInfo>

namespace toolkit
{

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
    // Only closing the main window ends the program (see main). While the program sits in the tray no
    // window is shown at all, and losing the tray host's icon window must not look like "last one closed".
    setQuitOnLastWindowClosed(false);
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowDefaultErrorBox(&e);
    } catch (...) {
        ShowDefaultErrorBox(nullptr);
    }
    return false;
}

std::string ApplicationTitleFromPath(const std::string& executablePath)
{
    std::string name = executablePath;
    auto slash = name.find_last_of('/');
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    auto dot = name.find('.');
    if (dot != std::string::npos)
        name.erase(dot);
    // The first character stays as it is and every other letter is lower-cased, Cyrillic and all.
    const QString text = QString::fromStdString(name);
    if (text.isEmpty())
        return name;
    const qsizetype first = text.at(0).isHighSurrogate() && text.size() > 1 ? 2 : 1;
    return (text.left(first) + text.mid(first).toLower()).toStdString();
}

std::string ApplicationTitle()
{
    return ApplicationTitleFromPath(QCoreApplication::applicationFilePath().toStdString());
}

void ShowDefaultErrorBox(const std::exception* error)
{
    ShowErrorBox(error ? std::string(error->what()) : std::string("Unknown exception"));
}

} // namespace toolkit
