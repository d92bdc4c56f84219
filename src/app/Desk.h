// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "desktop/SingleInstance.h"
#include "engine/BrowserLinks.h"
#include "engine/Core.h"
#include "engine/Expander.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace desktop
{
class GlobalShortcut;
class Notifier;
class PortalShortcutProcess;
class TCoolTrayIcon;
enum class BalloonIcon;
} // namespace desktop

namespace app
{

class BulkWindow;
class HistoryWindow;

// The desktop's use cases, apart from any window: the tray's "Shorten" and "Expand", the global
// shortcut (an X11 grab or the desktop's portal), the requests of a second start, the buttons of our
// notifications, and the windows they open (history, Pref, QR code). It owns the engine core, the
// notifier and the shortcuts; it is not a widget, and runs with no window at all (`snipwell
// shorten-clipboard`). The strip is one view of it: it forwards its buttons here and follows the
// signals. Boxes and dialogs it shows are modal, over the view's window when there is one.
class Desk : public QObject
{
    Q_OBJECT
public:
    using Environment = engine::Core::Environment;

    explicit Desk(Environment environment, QObject* parent = nullptr);
    ~Desk() override;

    // Reads pref.xml (each notice in a box), says accountChanged, and with `bindShortcut` grabs the
    // account's shortcut. A run that only shortens the clipboard binds none.
    void Start(bool bindShortcut);
    // The view whose window parents Pref and whose tray icon shows the balloons. Without one, a
    // balloon goes to the desktop's notification service, or the bell rings.
    void SetView(QWidget* window, desktop::TCoolTrayIcon* tray);
    // How the view asks the user one of a service's questions before a link is sent: the answer, or
    // nothing when the user cancelled (then nothing is sent). Without one, every question is cancelled.
    using Asker = std::function<std::optional<std::string>(const engine::services::Question& question)>;
    void SetAsker(Asker asker) { asker_ = std::move(asker); }
    // Answers a second start's requests: the window's own it passes on as windowWanted. The browser's
    // host asks here too: a link it sends is made as the tray makes one (the clipboard, the history,
    // the notification), and the answer goes back to the browser.
    void Serve(desktop::SingleInstance& instance);
    // Carries out what a second start asked for.
    void Carry(desktop::SingleInstance::Request request, const QString& argument);

    // The link on the clipboard, shortened in place (the tray's "Shorten", the shortcut). Anything
    // but one link is refused in a balloon; the clipboard is never overwritten when it changed while
    // the request ran. shorteningEnded follows once all of it is over, boxes included.
    void ShortenClipboard() { ShortenClipboardWith({}); }
    // The same with the account the user calls `account` (the tray's "Shorten with"); "" for the one a
    // rule names for the link's host, else the default.
    void ShortenClipboardWith(const std::string& account);
    // Where the short link on the clipboard leads, without opening anything: the answer comes as a
    // notification with Copy and Open (a balloon without a notification service), or says why not.
    // One expansion at a time (expandingChanged).
    void ExpandClipboard();
    // Starts one request to the chosen service for the trimmed link and returns at once. When the answer
    // is in, `whenDone` gets the short link, or "" after what went wrong was shown (nothing is shown
    // when the Bitly v3 service reports success without a link). One request at a time: while one runs
    // (busyChanged), a further call sends nothing and returns false. With no known service chosen, or
    // settings that cannot be used as they are, nothing is sent either (a box says why). An imported
    // definition's questions are asked first; a cancel sends nothing. Abort drops the request:
    // `whenDone` never runs and no box appears. `choice` carries the keyword, title and domain.
    bool Shorten(const std::string& link, std::function<void(const std::string& shortLink)> whenDone,
                 const engine::LinkChoice& choice = {});
    bool Busy() const { return core_.Busy(); }
    void Abort() { core_.Abort(); }
    // Gives up the request under way (Escape in the strip): nothing of it is shown or kept, and the
    // request counts as ended.
    void Cancel();
    // A button of our last notification: "copy", "open", "qr", "history" or "pref".
    void Act(const QString& key, const QString& activationToken);
    // Opens the history window (or brings it to the front), whether or not a view is shown.
    void ShowHistory();
    HistoryWindow* History() const;
    // The window that shortens many links at once (or brings it to the front), with the rows of the
    // list in `path` added when one is given.
    void ShowBulk(const QString& path = {});
    BulkWindow* Bulk() const;
    // Pref, modal over the view's window; with `importDefinition`, the definition file is imported into
    // it first (a double-clicked .sxcu), for the user to check and confirm with OK.
    void ShowPref(const std::string& importDefinition = {});
    void ShowQr(const std::string& text);
    // Up to `count` of the newest links of the history; none while it is off, and no file is made.
    std::vector<engine::HistoryEntry> Recent(int count);

    void LoadSettings();
    void SaveSettings();

    engine::Core& Core() { return core_; }
    const engine::Account& Account() const { return core_.GetAccount(); }
    // The domains Pref listed this session, which a link may take instead of the account's.
    const std::vector<std::string>& Domains() const { return domains_; }
    desktop::Notifier* Notifications() const { return notifier_; }

signals:
    void busyChanged(bool busy);
    void expandingChanged(bool expanding);
    // The account is new (read at start, or Pref's OK): the view shows what its service offers.
    void accountChanged();
    // A link was kept, or the history was cleared.
    void historyChanged();
    // A second start asked for the window.
    void windowWanted();
    // A request of Shorten or ShortenClipboard is over: delivered, recorded and told.
    void shorteningEnded();

private:
    bool ClipboardLink(const std::string& held);
    // The account has none of the credentials its service takes: nothing was set up in Pref.
    bool NothingSetUp() const;
    // A refused key's box: the general text, the cause naming the service (and its HTTP status), and
    // where to fix it.
    std::string KeyRefusedText(const engine::Result& result) const;
    bool AskQuestions(engine::LinkChoice& choice);
    // Every window the desk shows comes up so: the program's icon, shown, in front, with the focus.
    static void Present(QWidget* window);
    void ApplyHotkey();
    // Whether the shortcut goes through the desktop's portal (a Wayland desktop that offers one); makes
    // the portal's helper the first time.
    bool DesktopShortcut();
    void Remembered(const engine::Core::Recorded& recorded);
    // A link made from the tray or the shortcut (Pref's "Tell me when a link is made").
    void TellMade(const std::string& shortLink, const std::string& longLink, const std::string& account);
    // A failure in a notification with "Pref…" where the service draws buttons; false when it could
    // not, and the caller says it as before.
    bool TellFailure(const std::string& text, bool fixInPref);
    void ShowExpansion(const std::string& link, const engine::Expansion& expansion);
    // An expansion that keeps the user waiting says so, in a notification its answer replaces.
    void TellExpanding(const std::string& link);
    void Balloon(const QString& title, const QString& text, desktop::BalloonIcon icon, int seconds);

    engine::Core core_;
    std::unique_ptr<engine::BrowserAnswers> browser_; // goes before the core it sends through
    engine::BackgroundExpansions expansions_;
    desktop::Notifier* notifier_;
    desktop::GlobalShortcut* shortcut_;
    desktop::PortalShortcutProcess* portal_ = nullptr;
    QPointer<QWidget> window_;
    Asker asker_;
    QPointer<desktop::TCoolTrayIcon> tray_;
    QPointer<HistoryWindow> history_;
    QPointer<BulkWindow> bulk_;
    // What the buttons of our last notification act on.
    struct Notice {
        std::string shortLink; // QR code, History
        std::string copy;
        std::string open;
    } notice_;
    std::vector<std::string> domains_;
};

} // namespace app
