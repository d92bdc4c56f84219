// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolkit/Dialogs.h"

#include "toolkit/Application.h"

#include <QIcon>
#include <QMessageBox>
#include <QPushButton>

namespace toolkit
{

namespace
{

MessageBoxHook& Hook()
{
    static MessageBoxHook hook;
    return hook;
}

void ShowBox(BoxKind kind, const std::string& text)
{
    const std::string title = ApplicationTitle();
    if (Hook()) {
        Hook()(kind, title, text);
        return;
    }
    QMessageBox box(kind == BoxKind::Error ? QMessageBox::Critical : QMessageBox::NoIcon,
                    QString::fromStdString(title), QString::fromStdString(text), QMessageBox::Ok);
    // Service and parser texts come from outside; they are shown, never interpreted as markup.
    box.setTextFormat(Qt::PlainText);
    box.setEscapeButton(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
}

} // namespace

void ShowAbout(const std::string& title, const std::string& text, const QIcon& icon)
{
    if (Hook()) {
        Hook()(BoxKind::Information, title, text);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(title), QString::fromStdString(text),
                    QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.setIconPixmap(icon.pixmap(64, 64));
    box.setEscapeButton(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
}

void SetMessageBoxHook(MessageBoxHook hook)
{
    Hook() = std::move(hook);
}

void ShowMessage(const std::string& message)
{
    ShowBox(BoxKind::Information, message);
}

namespace
{

// A plain-text box with the standard button `safe` (the default and Escape's) and one more, `extra`,
// named for what it does; true when `extra` was chosen.
bool AskWithButton(QMessageBox::Icon icon, const std::string& text, QMessageBox::StandardButton safe,
                   const std::string& extra, QMessageBox::ButtonRole role)
{
    QMessageBox box(icon, QString::fromStdString(ApplicationTitle()), QString::fromStdString(text), safe);
    box.setTextFormat(Qt::PlainText);
    QPushButton* chosen = box.addButton(QString::fromStdString(extra), role);
    box.setDefaultButton(safe);
    box.setEscapeButton(safe);
    box.exec();
    return box.clickedButton() == chosen;
}

} // namespace

bool ShowMessageWithFix(const std::string& message, const std::string& fix)
{
    if (Hook()) {
        Hook()(BoxKind::Information, ApplicationTitle(), message);
        return false;
    }
    return AskWithButton(QMessageBox::NoIcon, message, QMessageBox::Ok, fix, QMessageBox::ActionRole);
}

bool Confirm(const std::string& question)
{
    QMessageBox box(QMessageBox::Question, QString::fromStdString(ApplicationTitle()),
                    QString::fromStdString(question), QMessageBox::Yes | QMessageBox::No);
    box.setTextFormat(Qt::PlainText);
    // What it guards cannot be undone: a stray Enter must not do it.
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

bool ConfirmAction(const std::string& question, const std::string& action)
{
    // What it guards cannot be undone: a stray Enter must not do it.
    return AskWithButton(QMessageBox::Question, question, QMessageBox::Cancel, action,
                         QMessageBox::DestructiveRole);
}

std::string ErrorBoxText(const std::string& message)
{
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        return message + ".";
    return message;
}

void ShowErrorBox(const std::string& message)
{
    ShowBox(BoxKind::Error, ErrorBoxText(message));
}

} // namespace toolkit
