#pragma once

#include "engine/Core.h"
#include "engine/Expander.h"
#include "system/DataProtection.h"
#include "system/HttpClient.h"

#include <QIcon>
#include <QPointer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QAction;
class QComboBox;
class QLineEdit;
class QMenu;
class QPushButton;

namespace desktop
{
class GlobalShortcut;
class PortalShortcutProcess;
class TCoolTrayIcon;
} // namespace desktop

namespace app
{

class THistoryWindow;

// The main window: the link strip, the account credentials, the service requests and the tray icon.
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
    QAction* N2; // "История…", under a separator after the recent links
    QAction* N3; // "Показать": the window
    QAction* N4; // "Опции…": Pref
    QAction* N5; // "Выход", last, under a separator
    QAction* N6; // "Развернуть", under "Сократить": where the link on the clipboard leads
    QPushButton* Button1;
    // The second row, shown while Pref's "Keyword and title" is on: this link's keyword, title and
    // domain. The tray and the shortcut never use it.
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
    void N1Click();
    // Expands the short link on the clipboard without opening anything; the answer comes as a
    // notification with Copy and Open (a balloon without a notification service), or says why not.
    void N6Click();
    // A button of our notification was chosen: "copy", "open", "qr", "history" or "pref".
    void NotificationAction(const QString& key, const QString& activationToken);
    // Opens the history window (or brings it to the front), whether or not the main window is shown.
    void ShowHistory();
    THistoryWindow* HistoryWindow() const;
    // Pref; with `importDefinition`, the definition file is imported into it first (a double-clicked
    // .sxcu), for the user to check and confirm with OK.
    void Button1Click(const std::string& importDefinition = {});
    // A window-menu command by its id; every id but the maker's site gets the standard handling.
    void WMSysCommand(std::uint32_t command);

    // Starts one request to the chosen service for the trimmed link and returns at once; the window
    // keeps running meanwhile. When the answer is in, `whenDone` gets the short link, or "" after what
    // went wrong was shown (nothing is shown when the Bitly v3 service reports success without a
    // link). One request at a time: while one runs, "Short it!" and "Сократить" are disabled, the
    // window shows the busy cursor, and a further call sends nothing and returns false. With no known
    // service chosen, or settings that cannot be used as they are (SendingProblem), nothing is sent
    // either (a message says why). Closing the window drops the
    // request: `whenDone` never runs and no box appears.
    // `choice` carries the second row's keyword, title and domain (checked first; a refusal is shown).
    bool ShortenUrl(const std::string& link, std::function<void(const std::string& shortLink)> whenDone,
                    const engine::LinkChoice& choice = {});
    bool Shortening() const { return FCore.Busy(); }

    void LoadSettings();
    void SaveSettings();

    std::string SettingsFilePath() const { return FCore.Settings().Path(); }

    QMenu* WindowMenu() const { return FWindowMenu; }
    const engine::Account& Account() const { return FCore.GetAccount(); }
    const std::string& Login() const { return Account().login; }
    const std::string& ApiKey() const { return Account().apiKey; }
    const std::string& ApiBaseAddress() const { return FCore.ApiBase(); }
    const std::string& Service() const { return Account().service; }
    const std::string& Server() const { return Account().server; }
    const std::string& Hotkey() const { return Account().hotkey; }
    // Connections the request path has opened so far (one, while the service keeps it alive).
    long ConnectionsOpened() const { return FCore.GetShortener().ConnectionsOpened(); }

    static std::string MakerSiteAddress();
    // What the About box says: the version, what the program does, its licence and its site.
    static std::string AboutText();
    static std::string MakerSiteCaption();
    static std::string SampleShortLink();
    // The build's SNIPWELL_API_BASE.
    static std::string DefaultApiBase();
    static QIcon ProgramIcon();

signals:
    // The window was closed; the program ends with it.
    void Closed();

protected:
    // Enter presses the focused button, as Space does.
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QAction* AddWindowCommand(const QString& caption, std::uint32_t command);
    void SetBusy(bool busy);
    // Shows or hides the second row as the account says, sizes the window to it, and enables what the
    // chosen service has.
    void ArrangeLinkRow();
    // Shows what the history made of a link: the recent links, the history window, what to tell.
    void Remembered(const engine::Core::Recorded& recorded);
    // Puts the five most recent short links under "Сократить" (none while the history is off or empty).
    void ShowRecent();
    // Asks what the chosen imported definition wants to know ({prompt:...}, {select:...}) into
    // `choice`; false when the user cancels.
    bool AskQuestions(engine::LinkChoice& choice);
    // Whether the clipboard's text `held` is one link; a balloon says why not.
    bool ClipboardLink(const std::string& held);
    // Grabs FHotkey; says why when it cannot be had. The program goes on without it.
    void ApplyHotkey();
    // Whether the shortcut goes through the desktop's portal (a Wayland desktop that offers one); makes
    // FPortal the first time.
    bool DesktopShortcut();
    // Tells a link made from the tray or the shortcut (Pref's "Tell me when a link is made").
    void TellMade(const std::string& shortLink, const std::string& longLink);
    // Tells a failure in a notification with "Pref…" where the service draws buttons; false when it
    // could not, and the caller says it as before.
    bool TellFailure(const std::string& text, bool fixInPref);
    void ShowExpansion(const std::string& link, const engine::Expansion& expansion);

    // The account, its settings file, the history, the imported definitions and the requests: the
    // same engine the command line runs.
    engine::Core FCore;
    desktop::GlobalShortcut* FShortcut;
    desktop::PortalShortcutProcess* FPortal = nullptr;
    // What the buttons of our last notification act on.
    struct Notice {
        std::string shortLink; // QR code, History
        std::string copy;
        std::string open;
    } FNotice;
    // The domains Pref listed this session, offered in the second row's drop-down.
    std::vector<std::string> FDomains;
    // The strip's scale for the font (1 for the design font), kept for the second row.
    double FScaleX = 1.0;
    double FScaleY = 1.0;
    QPointer<THistoryWindow> FHistoryWindow;
    QMenu* FWindowMenu;
};

} // namespace app
