// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>

#include "desktop/Notifier.h"
#include <functional>

class QMenu;
class QSystemTrayIcon;
class QWidget;
class QWindow;

namespace desktop
{

enum class BalloonIcon { bitNone, bitInfo, bitWarning, bitError };

// The tray icon of the main window: minimise-to-tray, a click that brings the window back, a menu on
// the right button and balloon tips. Once put into the tray the icon stays there until the program ends.
class TCoolTrayIcon : public QObject
{
    Q_OBJECT
public:
    explicit TCoolTrayIcon(QWidget* mainWindow);
    ~TCoolTrayIcon() override;

    void SetIcon(const QIcon& icon);
    void SetHint(const QString& hint);
    void SetShowHint(bool on);
    void SetPopupMenu(QMenu* menu);
    void SetMinimizeToTray(bool on) { minimizeToTray_ = on; }
    void SetEnabled(bool on);
    void SetLeftPopup(bool on) { leftPopup_ = on; }
    void SetIconVisible(bool on);

    bool IconVisible() const { return iconVisible_; }
    bool MinimizeToTray() const { return minimizeToTray_; }
    QString Hint() const { return hint_; }

    std::function<void()> OnClick;

    // Brings the main window back from the tray or from the minimised state, to the foreground.
    void ShowMainForm();
    // Removes a balloon still shown, then shows this one; whether it was shown is informative only.
    // While the icon is not in the tray (the window was never minimised) the desktop's notification
    // service shows the message. Where nothing could show it (no tray host, or an item host without a
    // notification service, or a hidden icon and no notification service), the bell rings instead, and
    // the tray is not handed a message it could only show as an error sign without text.
    bool ShowBalloonHint(const QString& title, const QString& message, BalloonIcon icon, int timeoutSeconds);
    // The desktop's notification service, which the balloons use where the tray cannot show them;
    // messages with buttons go to it directly. Its messages replace one another.
    Notifier* Notifications();
    // Another owner's notifier for the balloons, so that its messages and ours replace one another;
    // it must outlive the icon.
    void SetNotifications(Notifier* notifier);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void WatchWindowState();
    void MinimizeRequested();
    void MinimizeMainForm();
    QSystemTrayIcon* Tray();
    void UpdateToolTip();
    static bool BalloonCanReachTheUser();
    bool Notify(const QString& title, const QString& message, BalloonIcon icon, int timeoutSeconds);
    void UpdateContextMenu();

    QWidget* mainWindow_;
    QSystemTrayIcon* tray_ = nullptr; // made when first needed: most runs never minimise
    QIcon icon_;
    QPointer<QMenu> popupMenu_;
    QPointer<QWindow> watchedWindow_;
    QString hint_;
    bool showHint_ = true;
    bool minimizeToTray_ = false;
    bool enabled_ = true;
    bool leftPopup_ = false;
    bool iconVisible_ = false;
    bool minimizePending_ = false;
    QPointer<Notifier> notifier_; // made when first needed, or given
};

// A balloon's message through the desktop's notification service, as a balloon would say it (title and
// text cut to the balloon's lengths, its icon as a theme icon); false when no service took it.
bool NotifyAsBalloon(Notifier& notifier, const QString& title, const QString& message, BalloonIcon icon,
                     int timeoutSeconds);

} // namespace desktop
