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

bool ShowMessageWithFix(const std::string& message, const std::string& fix)
{
    if (Hook()) {
        Hook()(BoxKind::Information, ApplicationTitle(), message);
        return false;
    }
    QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(ApplicationTitle()),
                    QString::fromStdString(message), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    QPushButton* fixButton = box.addButton(QString::fromStdString(fix), QMessageBox::ActionRole);
    box.setEscapeButton(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
    return box.clickedButton() == fixButton;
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
    QMessageBox box(QMessageBox::Question, QString::fromStdString(ApplicationTitle()),
                    QString::fromStdString(question), QMessageBox::Cancel);
    box.setTextFormat(Qt::PlainText);
    QPushButton* act = box.addButton(QString::fromStdString(action), QMessageBox::DestructiveRole);
    // What it guards cannot be undone: a stray Enter must not do it.
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    box.exec();
    return box.clickedButton() == act;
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
