// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/CoolTrayIcon.h"

#include <algorithm>

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QLoggingCategory>
#include <QMenu>
#include <QScopeGuard>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace desktop
{

// What the icon did with a click, a minimise or a message, once it is done: off unless
// QT_LOGGING_RULES="snipwell.tray.debug=true" asks for it, so a desktop test can wait for the program to
// have answered instead of waiting a fixed time to see that nothing happened.
Q_LOGGING_CATEGORY(lcTray, "snipwell.tray", QtWarningMsg)

TCoolTrayIcon::TCoolTrayIcon(QWidget* mainWindow) : QObject(mainWindow), mainWindow_(mainWindow)
{
    mainWindow_->installEventFilter(this);
}

QSystemTrayIcon* TCoolTrayIcon::Tray()
{
    if (tray_)
        return tray_;
    tray_ = new QSystemTrayIcon(icon_, this);
    UpdateToolTip();
    UpdateContextMenu();
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        const auto done = qScopeGuard([this, reason] {
            qCDebug(lcTray, "activation %d handled; window %s", int(reason),
                    mainWindow_->isVisible() ? "shown" : "hidden");
        });
        if (!enabled_)
            return;
        // The second click of a double click arrives as DoubleClick and does nothing: the first one
        // has already restored the window.
        if (reason != QSystemTrayIcon::Trigger)
            return;
        if (leftPopup_ && popupMenu_) {
            popupMenu_->popup(QCursor::pos());
            return;
        }
        if (OnClick)
            OnClick();
    });
    return tray_;
}

TCoolTrayIcon::~TCoolTrayIcon()
{
    if (mainWindow_)
        mainWindow_->removeEventFilter(this);
    if (tray_)
        tray_->hide();
}

void TCoolTrayIcon::SetIcon(const QIcon& icon)
{
    icon_ = icon;
    if (tray_)
        tray_->setIcon(icon);
}

void TCoolTrayIcon::SetHint(const QString& hint)
{
    hint_ = hint;
    UpdateToolTip();
}

void TCoolTrayIcon::SetShowHint(bool on)
{
    showHint_ = on;
    UpdateToolTip();
}

void TCoolTrayIcon::UpdateToolTip()
{
    if (tray_)
        tray_->setToolTip(showHint_ ? hint_.left(127) : QString());
}

void TCoolTrayIcon::SetPopupMenu(QMenu* menu)
{
    popupMenu_ = menu;
    UpdateContextMenu();
}

void TCoolTrayIcon::SetEnabled(bool on)
{
    enabled_ = on;
    UpdateContextMenu();
}

void TCoolTrayIcon::UpdateContextMenu()
{
    if (tray_)
        tray_->setContextMenu(enabled_ ? popupMenu_.data() : nullptr);
}

void TCoolTrayIcon::SetIconVisible(bool on)
{
    iconVisible_ = on;
    // Without a tray host the icon waits: Qt docks it as soon as a host appears, and again after the
    // host restarts.
    if (on || tray_)
        Tray()->setVisible(on);
}

bool TCoolTrayIcon::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == mainWindow_ && (event->type() == QEvent::Show || event->type() == QEvent::WinIdChange))
        WatchWindowState();
    return QObject::eventFilter(watched, event);
}

void TCoolTrayIcon::WatchWindowState()
{
    // Every minimise shows on the native window: one the window manager made, and one asked for through
    // the window itself (its decoration's button, its window menu). A compositor without minimise (sway
    // and other tiling ones) ignores the request and Qt's Wayland platform takes the state back at once,
    // so the widget may never see itself minimised; the native window's signal tells that the user asked.
    QWindow* window = mainWindow_->windowHandle();
    if (!window || window == watchedWindow_)
        return;
    watchedWindow_ = window;
    connect(window, &QWindow::windowStateChanged, this, [this](Qt::WindowState state) {
        if (state == Qt::WindowMinimized)
            MinimizeRequested();
    });
}

void TCoolTrayIcon::MinimizeRequested()
{
    if (!minimizeToTray_ || minimizePending_)
        return;
    minimizePending_ = true;
    // Hiding from inside the state change confuses some window managers; do it right after. The request
    // counts even when the compositor has ignored it: the tray is the only way back to the window then.
    QTimer::singleShot(0, this, [this] {
        if (!minimizePending_)
            return;
        minimizePending_ = false;
        MinimizeMainForm();
    });
}

void TCoolTrayIcon::MinimizeMainForm()
{
    SetIconVisible(true);
    // With no tray host there is nothing to bring a hidden window back: it stays minimised on the
    // taskbar instead, and the icon appears once a host does.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        mainWindow_->hide();
    qCDebug(lcTray, "minimised %s", mainWindow_->isVisible() ? "on the taskbar" : "to the tray");
}

void TCoolTrayIcon::ShowMainForm()
{
    minimizePending_ = false;
    mainWindow_->setWindowState((mainWindow_->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    mainWindow_->show();
    mainWindow_->raise();
    mainWindow_->activateWindow();
}

bool TCoolTrayIcon::ShowBalloonHint(const QString& title, const QString& message, BalloonIcon icon,
                                    int timeoutSeconds)
{
    QSystemTrayIcon::MessageIcon kind = QSystemTrayIcon::NoIcon;
    switch (icon) {
    case BalloonIcon::bitNone:
        kind = QSystemTrayIcon::NoIcon;
        break;
    case BalloonIcon::bitInfo:
        kind = QSystemTrayIcon::Information;
        break;
    case BalloonIcon::bitWarning:
        kind = QSystemTrayIcon::Warning;
        break;
    case BalloonIcon::bitError:
        kind = QSystemTrayIcon::Critical;
        break;
    }
    if (timeoutSeconds < 0)
        timeoutSeconds = 0;
    if (timeoutSeconds > 255)
        timeoutSeconds = 255;
    const QString shownTitle = title.left(63);
    const QString shownMessage = message.left(255);
    if (!iconVisible_) {
        // Qt drops the balloons of an icon that is not in the tray (the window was never minimised, and
        // the global shortcut asked): the desktop's notification service takes the message instead.
        if (Notify(shownTitle, shownMessage, icon, timeoutSeconds))
            return true;
        QApplication::beep();
        return false;
    }
    if (!BalloonCanReachTheUser()) {
        // Handed to the tray, the message would turn the icon into an error sign with no text: the bell
        // says that the choice did something.
        QApplication::beep();
        return false;
    }
    // Showing a new message replaces the one on screen.
    Tray()->showMessage(shownTitle, shownMessage, kind, timeoutSeconds * 1000);
    qCDebug(lcTray, "balloon shown");
    return tray_->isVisible() && QSystemTrayIcon::supportsMessages();
}

bool TCoolTrayIcon::Notify(const QString& title, const QString& message, BalloonIcon icon, int timeoutSeconds)
{
    return NotifyAsBalloon(*Notifications(), title, message, icon, timeoutSeconds);
}

bool NotifyAsBalloon(Notifier& notifier, const QString& title, const QString& message, BalloonIcon icon,
                     int timeoutSeconds)
{
    static const char* const kIcons[] = {"", "dialog-information", "dialog-warning", "dialog-error"};
    Notifier::Message note;
    note.summary = title.left(63);
    note.body = message.left(255);
    note.icon = QString::fromLatin1(kIcons[int(icon)]);
    note.timeoutMs = std::clamp(timeoutSeconds, 0, 255) * 1000;
    note.urgent = icon == BalloonIcon::bitError || icon == BalloonIcon::bitWarning;
    // A new message takes the place of the one still shown, as a balloon does.
    return notifier.Show(note);
}

void TCoolTrayIcon::SetNotifications(Notifier* notifier)
{
    notifier_ = notifier;
}

Notifier* TCoolTrayIcon::Notifications()
{
    if (!notifier_)
        notifier_ = new Notifier(this);
    return notifier_;
}

} // namespace desktop
