// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/Desk.h"
#include "app/LinkRow.h"
#include "app/Program.h"

#include <QIcon>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QAction;
class QComboBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;

namespace desktop
{
class TCoolTrayIcon;
} // namespace desktop

namespace app
{

class HistoryWindow;

// The main window: the link strip and the tray icon, a view of the desk that holds the account, the
// requests and every other use case.
class TfrmMain : public QWidget
{
    Q_OBJECT
public:
    // Where the window finds the outside world (the engine core's): empty fields take the built-in
    // defaults, pref.xml located for the executable's folder.
    using Environment = engine::Core::Environment;

    // The window-menu command that opens the maker's site, and the standard ones we offer beside it.
    static constexpr std::uint32_t kMakerSiteCommand = 1025;
    static constexpr std::uint32_t kAboutCommand = 1026;
    static constexpr std::uint32_t kHistoryCommand = 1027;
    static constexpr std::uint32_t kBulkCommand = 1028;
    static constexpr std::uint32_t SC_MINIMIZE = 0xF020;
    static constexpr std::uint32_t SC_CLOSE = 0xF060;

    explicit TfrmMain(Environment environment = {}, QWidget* parent = nullptr);
    ~TfrmMain() override;

    QLineEdit* edtShort;
    QPushButton* btnShort;
    QLineEdit* edtShorted;
    QPushButton* btnPaste;
    QPushButton* btnCopy;
    desktop::TCoolTrayIcon* CoolTrayIcon1;
    QMenu* PopupMenu1;
    QAction* N1;
    QAction* N2; // "History…", under a separator after the recent links
    QAction* N3; // "Show": the window
    QAction* N4; // "Preferences…": Pref
    QAction* N5; // "Quit", last, under a separator
    QAction* N6; // "Expand", under "Shorten": where the link on the clipboard leads
    QAction* N7; // "Shorten many…", under "History…": the bulk window
    QPushButton* Button1;
    // The second row's boxes (LinkRow), shown while Pref's "Keyword and title" is on.
    QLineEdit* edtKeyword;
    QLineEdit* edtTitle;
    QLineEdit* edtTags;    // comma-separated, where the service keeps tags
    QLineEdit* edtExpires; // "7d", "2026-12-31"..., where the service sets an expiry
    QComboBox* cmbDomain;

    void btnShortClick();
    void btnPasteClick();
    void btnCopyClick();
    void FormCreate();
    void CoolTrayIcon1Click();
    // Another start of the program asked for the window: it comes back from the tray and to the front.
    void Activate();
    // The tray's "Shorten" and "Expand" (Desk::ShortenClipboard, Desk::ExpandClipboard).
    void N1Click();
    void N6Click();
    void ShowHistory();
    app::HistoryWindow* HistoryWindow() const;
    // Pref (Desk::ShowPref).
    void Button1Click(const std::string& importDefinition = {});
    // A window-menu command by its id; every id but the maker's site gets the standard handling.
    void WMSysCommand(std::uint32_t command);

    // Desk::Shorten; while a request runs, "Short it!" and "Shorten" are disabled and the window shows
    // the busy cursor.
    bool ShortenUrl(const std::string& link, std::function<void(const std::string& shortLink)> whenDone,
                    const engine::LinkChoice& choice = {});
    bool Shortening() const { return FDesk->Busy(); }

    void LoadSettings();
    void SaveSettings();

    // The use cases behind the strip, which the tray, the shortcuts and a second start call as well.
    Desk& Controller() const { return *FDesk; }

    QMenu* WindowMenu() const { return FWindowMenu; }
    const engine::Account& Account() const { return FDesk->Account(); }
    const std::string& Login() const { return Account().login; }
    const std::string& ApiKey() const { return Account().apiKey; }
    const std::string& Service() const { return Account().service; }
    const std::string& Server() const { return Account().server; }
    const std::string& Hotkey() const { return Account().hotkey; }
    // Connections the request path has opened so far (one, while the service keeps it alive).
    long ConnectionsOpened() const { return FDesk->Core().GetShortener().ConnectionsOpened(); }

    static std::string MakerSiteAddress() { return program::MakerSiteAddress(); }
    // What the About box says: the version, what the program does, its licence and its site.
    static std::string AboutText() { return program::AboutText(); }
    static std::string MakerSiteCaption() { return program::MakerSiteCaption(); }
    static std::string SampleShortLink() { return program::SampleShortLink(); }
    // The build's SNIPWELL_API_BASE.
    static std::string DefaultApiBase() { return engine::Core::DefaultApiBase(); }
    static QIcon ProgramIcon() { return program::Icon(); }

signals:
    // The window was closed; the program ends with it.
    void closed();

protected:
    // Enter presses the focused button, as Space does.
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The constructor's steps: what the strip's buttons do, the tray's menu, the window menu.
    void ConnectStrip();
    void MakeTrayMenu();
    void MakeWindowMenu();
    QAction* AddWindowCommand(const QString& caption, std::uint32_t command);
    void SetBusy(bool busy);
    // A question of the service's before a link is sent (Desk::SetAsker); nothing when cancelled.
    std::optional<std::string> Ask(const engine::services::Question& question);
    void ShowWaiting();
    // Shows or hides the second row as the account says, and sizes the window to it.
    void ArrangeLinkRow();
    // Puts the five most recent short links under "Shorten" (none while the history is off or empty).
    void ShowRecent();

    Desk* FDesk;
    LinkRow* FLinkRow = nullptr;
    // A second into a request, the short box says it waits (and the link it showed comes back after).
    QTimer* FWaiting = nullptr;
    QString FShortBefore;
    bool FWaitShown = false;
    // The strip's scale for the font (1 for the design font), kept for the second row.
    StripScale FScale;
    QMenu* FWindowMenu;
};

} // namespace app
