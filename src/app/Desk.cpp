// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Desk.h"

#include "app/BulkWindow.h"
#include "app/HistoryWindow.h"
#include "app/Program.h"
#include "app/untOptions.h"
#include "app/untQr.h"
#include "desktop/Clipboard.h"
#include "desktop/CoolTrayIcon.h"
#include "desktop/GlobalShortcut.h"
#include "desktop/Notifier.h"
#include "desktop/PortalShortcut.h"
#include "desktop/Shell.h"
#include "desktop/SingleInstance.h"
#include "engine/Language.h"
#include "engine/services/LinkService.h"
#include "system/SysUtils.h"
#include "toolkit/Application.h"
#include "toolkit/Dialogs.h"
#include "toolkit/Forms.h"

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QKeySequence>
#include <QLineEdit>
#include <QTimer>
#include <map>

namespace app
{

namespace
{

// A long link keeps its start (the site) and its end (what tells it apart) in a notification.
QString Elided(const std::string& text, qsizetype most = 120)
{
    QString whole = QString::fromStdString(text);
    if (whole.size() <= most)
        return whole;
    return whole.left(most * 2 / 3) + QString::fromUtf8("…") + whole.right(most / 3 - 1);
}

// Only a web address is offered to the browser: nothing else ever came from us as a link.
bool IsWebAddress(const std::string& link)
{
    return engine::services::IsWebAddress(link);
}

} // namespace

Desk::Desk(Environment environment, QObject* parent)
    : QObject(parent), core_(std::move(environment)), expansions_(core_.ApiBase()),
      notifier_(new desktop::Notifier(this)), shortcut_(new desktop::GlobalShortcut(this))
{
    toolkit::Connect(notifier_, &desktop::Notifier::invoked, this,
                     [this](const QString& key, const QString& token) { Act(key, token); });
    // The global shortcut does what the tray's "Shorten" does.
    toolkit::Connect(shortcut_, &desktop::GlobalShortcut::activated, this, &Desk::ShortenClipboard);
}

Desk::~Desk()
{
    // It works on the core's history, which goes with us.
    delete history_.data();
    delete bulk_.data();
}

void Desk::Start(bool bindShortcut)
{
    LoadSettings();
    emit accountChanged();
    if (bindShortcut && !Account().hotkey.empty())
        ApplyHotkey();
}

void Desk::SetView(QWidget* window, desktop::TCoolTrayIcon* tray)
{
    window_ = window;
    tray_ = tray;
    // One notifier: a balloon and a message with buttons replace one another, as one source's should.
    if (tray)
        tray->SetNotifications(notifier_);
}

void Desk::Carry(desktop::SingleInstance::Request request, const QString& argument)
{
    using Request = desktop::SingleInstance::Request;
    // What each request of a second start does here, and the window comes forward for those that need it.
    static const std::map<Request, std::pair<bool, void (*)(Desk&, const QString&)>> kCarried = {
        {Request::Activate, {true, [](Desk&, const QString&) {}}},
        {Request::ShortenClipboard, {false, [](Desk& desk, const QString&) { desk.ShortenClipboard(); }}},
        {Request::ShowHistory, {false, [](Desk& desk, const QString&) { desk.ShowHistory(); }}},
        {Request::ShowBulk, {false, [](Desk& desk, const QString& path) { desk.ShowBulk(path); }}},
        {Request::ImportService,
         {true, [](Desk& desk, const QString& path) { desk.ShowPref(path.toStdString()); }}},
    };
    const auto [forward, carry] = kCarried.at(request);
    if (forward)
        emit windowWanted();
    carry(*this, argument);
}

void Desk::Serve(desktop::SingleInstance& instance)
{
    toolkit::Connect(&instance, &desktop::SingleInstance::requested, this,
                     [this](desktop::SingleInstance::Request request, const QString& argument) {
                         Carry(request, argument);
                     });
    engine::BrowserAnswers::Hooks hooks;
    hooks.made = [this](const std::string& shortLink, const std::string& longLink,
                        const std::string& account) {
        // As the tray's Shorten leaves it: the short link on the clipboard, and said so.
        desktop::SetClipboardText(shortLink, desktop::ClipboardReach::Unfocused);
        TellMade(shortLink, longLink, core_.Accounts().size() > 1 ? account : std::string());
    };
    hooks.recorded = [this](const engine::Core::Recorded& recorded) { Remembered(recorded); };
    browser_ = std::make_unique<engine::BrowserAnswers>(core_, std::move(hooks));
    instance.SetBrowserHandler(
        [this](const QByteArray& message, const std::function<void(const QByteArray&)>& reply) {
            const auto send = [reply](const QJsonObject& answer) {
                reply(QJsonDocument(answer).toJson(QJsonDocument::Compact));
            };
            engine::BrowserRequest request;
            std::string kind;
            if (const std::string why = engine::ReadBrowserRequest(message, request, kind); !why.empty()) {
                send(engine::BrowserFailure(why, kind));
                return;
            }
            try {
                browser_->Answer(request, send);
            } catch (const std::exception& e) {
                qWarning("browser: %s", e.what());
                send(engine::BrowserFailure(e.what(), "request"));
            }
        });
}

void Desk::Balloon(const QString& title, const QString& text, desktop::BalloonIcon icon, int seconds)
{
    if (tray_) {
        tray_->ShowBalloonHint(title, text, icon, seconds);
        return;
    }
    // No tray icon to carry it: as an icon not in the tray does, through the notification service.
    if (!desktop::NotifyAsBalloon(*notifier_, title, text, icon, seconds))
        QApplication::beep();
}

bool Desk::ClipboardLink(const std::string& held)
{
    const std::string link = sys::Trim(held);
    if (link.empty()) {
        Balloon(tr("Error"), tr("No link given"), desktop::BalloonIcon::bitError, 10);
        return false;
    }
    // The user did not copy this for the service: anything but one link stays on this machine.
    if (!engine::services::IsOneLink(link)) {
        Balloon(tr("Error"), tr("The clipboard holds no link"), desktop::BalloonIcon::bitError, 10);
        return false;
    }
    return true;
}

void Desk::ShortenClipboardWith(const std::string& account)
{
    const std::string held = desktop::ClipboardText(desktop::ClipboardReach::Unfocused);
    if (!ClipboardLink(held)) {
        emit shorteningEnded();
        return;
    }
    std::string link = sys::Trim(held);
    if (core_.RefreshAccounts())
        emit accountChanged();
    engine::LinkChoice choice;
    choice.account = account;
    // Where there are several accounts, the notice says which one made the link.
    const engine::Account* used = core_.AccountFor(link, choice);
    const std::string name = used && core_.Accounts().size() > 1 ? core_.NameOf(*used) : std::string();
    // Nothing would be sent, and the fix is in Pref: said where the user is, with the way there.
    if (const engine::Refusal refusal =
            core_.SendingProblem(choice, engine::Core::KeyRule::SendWithout, link);
        refusal && !core_.Busy() && TellFailure(refusal.text, true)) {
        emit shorteningEnded();
        return;
    }
    QPointer<Desk> self(this);
    const bool started = Shorten(
        link,
        [self, held, link, name](const std::string& shortLink) {
            if (shortLink.empty())
                return;
            // The answer may take seconds, and the user may have copied something else meanwhile: that is
            // never overwritten.
            if (desktop::ClipboardText(desktop::ClipboardReach::Unfocused) != held) {
                toolkit::ShowMessage(
                    tr("The clipboard changed while the link was being shortened, so it was left "
                       "as it is. The short link is %1")
                        .arg(QString::fromStdString(shortLink))
                        .toStdString());
                return;
            }
            desktop::SetClipboardText(shortLink, desktop::ClipboardReach::Unfocused);
            if (self)
                self->TellMade(shortLink, link, name);
        },
        choice);
    if (!started && !core_.Busy())
        emit shorteningEnded();
}

bool Desk::Shorten(const std::string& link, std::function<void(const std::string&)> whenDone,
                   const engine::LinkChoice& choice)
{
    if (core_.Busy())
        return false;
    if (core_.RefreshAccounts())
        emit accountChanged();
    if (const engine::Refusal refusal =
            core_.SendingProblem(choice, engine::Core::KeyRule::SendWithout, link)) {
        toolkit::ShowMessage(refusal.text);
        return false;
    }
    engine::LinkChoice asked = choice;
    if (!AskQuestions(asked))
        return false;
    // Busy before the start: a transfer that fails at once completes inside it.
    emit busyChanged(true);
    engine::Core::Delivery delivery;
    delivery.deliver = [this, whenDone](const engine::Result& result) {
        emit busyChanged(false);
        // The box says what went wrong in plain words under the general text; the log gets the same
        // cause, which names the server's host and port and nothing else of the request.
        if (result.kind == engine::Result::Kind::Failed)
            qWarning("shortening failed: %s", result.detail.c_str());
        if (whenDone)
            toolkit::HandleExceptions([&] { whenDone(result.Ok() ? result.shortLink : std::string()); });
        // Nothing was ever set up (a first start sends to the default service with no key): the cause
        // that counts is that, under the service's own words when it answered, and the way to Pref is
        // offered with it.
        if ((result.kind == engine::Result::Kind::Failed || result.kind == engine::Result::Kind::Refused) &&
            NothingSetUp()) {
            const std::string said = result.kind == engine::Result::Kind::Refused && !result.message.empty()
                                         ? result.message
                                         : engine::GeneralFailure();
            if (toolkit::ShowMessageWithFix(said + "\n" +
                                                tr("No link service is set up yet: choose one and enter its "
                                                   "key in Pref.")
                                                    .toStdString(),
                                            tr("Pref…").toStdString()))
                ShowPref();
            return;
        }
        // A key the server refused: the fix is in Pref, and the box says whose server it was.
        if (result.failure == engine::Failure::KeyRejected) {
            if (toolkit::ShowMessageWithFix(KeyRefusedText(result), tr("Pref…").toStdString()))
                ShowPref();
            return;
        }
        // A refusal, or something about a link that was made (a keyword that could not be set).
        if (!result.message.empty())
            toolkit::ShowMessage(result.message);
    };
    delivery.recorded = [this](const engine::Core::Recorded& recorded) { Remembered(recorded); };
    delivery.finished = [this] { emit shorteningEnded(); };
    if (!core_.Shorten(link, asked, std::move(delivery))) {
        emit busyChanged(false);
        emit shorteningEnded();
    }
    return true;
}

void Desk::Cancel()
{
    if (!core_.Busy())
        return;
    core_.Abort();
    emit busyChanged(false);
    emit shorteningEnded();
}

bool Desk::AskQuestions(engine::LinkChoice& choice)
{
    for (const engine::services::Question& q : core_.Unanswered(choice)) {
        const std::optional<std::string> answer = asker_ ? asker_(q) : std::nullopt;
        if (!answer)
            return false; // cancelled: nothing is sent
        choice.answers[q.name] = *answer;
    }
    return true;
}

std::string Desk::KeyRefusedText(const engine::Result& result) const
{
    std::string cause = result.detail;
    const engine::services::Catalog::Entry info = core_.Catalog().Find(Account().service);
    const std::string server =
        tr("The server ", "how the engine's causes begin; the service's name takes its "
                          "place")
            .toStdString();
    if (info && cause.rfind(server, 0) == 0)
        cause = info->name + " " + cause.substr(server.size());
    return engine::GeneralFailure() + "\n" + cause + "\n" +
           tr("Check the login and key in Pref.").toStdString();
}

bool Desk::NothingSetUp() const
{
    const engine::services::Catalog::Entry info = core_.Catalog().Find(Account().service);
    return info && !info->keyCaption.empty() && Account().login.empty() && Account().apiKey.empty();
}

void Desk::ExpandClipboard()
{
    const std::string held = desktop::ClipboardText(desktop::ClipboardReach::Unfocused);
    if (!ClipboardLink(held))
        return;
    const std::string link = sys::Trim(held);
    // Each hop may take the request's whole time-out: the window keeps running meanwhile, and one
    // expansion runs at a time.
    emit expandingChanged(true);
    // Past a second the user is told that the answer is being waited for; the answer takes its place.
    auto* waiting = new QTimer(this);
    waiting->setSingleShot(true);
    connect(waiting, &QTimer::timeout, this, [this, link] { TellExpanding(link); });
    waiting->start(1000);
    expansions_.Start(link, Account(), [this, link, waiting](const engine::Expansion& expansion) {
        waiting->deleteLater();
        waiting->stop();
        emit expandingChanged(false);
        toolkit::HandleExceptions([&] { ShowExpansion(link, expansion); });
    });
}

void Desk::TellExpanding(const std::string& link)
{
    if (!desktop::Notifier::Available())
        return;
    desktop::Notifier::Message note;
    note.summary = tr("Asking where the link leads…");
    note.body = Elided(link);
    note.icon = QStringLiteral("snipwell");
    note.timeoutMs = 15000;
    notifier_->Show(note);
}

void Desk::ShowExpansion(const std::string& link, const engine::Expansion& expansion)
{
    if (!expansion.ok) {
        qWarning("expanding failed: %s", expansion.error.c_str());
        Balloon(tr("Where the link leads is not known"), QString::fromStdString(expansion.error),
                desktop::BalloonIcon::bitError, 10);
        return;
    }
    QStringList lines{tr("From %1").arg(QString::fromStdString(link))};
    if (expansion.viaService)
        lines << tr("Told by the service, without a visit");
    else
        lines << (expansion.hops.size() == 1 ? tr("1 hop, nothing opened")
                                             : tr("%1 hops, nothing opened").arg(expansion.hops.size()));
    if (expansion.downgraded)
        lines << tr("Warning: sent on from https to plain http on the way");
    if (!expansion.note.empty())
        lines << QString::fromStdString(expansion.note);
    notice_ = {link, expansion.target, expansion.target};
    if (desktop::Notifier::Available()) {
        desktop::Notifier::Message note;
        note.summary = Elided(expansion.target);
        note.body = lines.join('\n');
        note.icon = QStringLiteral("snipwell");
        note.actions.push_back({QStringLiteral("copy"), tr("Copy")});
        if (IsWebAddress(expansion.target))
            note.actions.push_back({QStringLiteral("open"), tr("Open")});
        note.timeoutMs = 15000;
        if (notifier_->Show(note))
            return;
    }
    Balloon(Elided(expansion.target, 60), lines.join('\n'), desktop::BalloonIcon::bitInfo, 15);
}

void Desk::TellMade(const std::string& shortLink, const std::string& longLink, const std::string& account)
{
    if (!Account().tellMade)
        return;
    notice_ = {shortLink, shortLink, shortLink};
    desktop::Notifier::Message note;
    note.summary = QString::fromStdString(shortLink);
    note.body =
        Elided(longLink) + '\n' +
        (account.empty()
             ? tr("The short link is on the clipboard.")
             : tr("Made with %1; the short link is on the clipboard.").arg(QString::fromStdString(account)));
    note.icon = QStringLiteral("snipwell");
    // The clipboard holds the link already: a click on the message opens it.
    if (IsWebAddress(shortLink))
        note.actions.push_back({QStringLiteral("open"), tr("Open")});
    note.actions.push_back({QStringLiteral("copy"), tr("Copy")});
    note.actions.push_back({QStringLiteral("qr"), tr("QR code")});
    note.actions.push_back({QStringLiteral("history"), tr("History")});
    // Without a notification service a made link stays silent, as it always was.
    notifier_->Show(note);
}

bool Desk::TellFailure(const std::string& text, bool fixInPref)
{
    // Only where the service draws the button: elsewhere the box says it, as it always did.
    if (!desktop::Notifier::Available() ||
        !desktop::Notifier::Capabilities().contains(QStringLiteral("actions")))
        return false;
    desktop::Notifier::Message note;
    note.summary = tr("Error");
    note.body = QString::fromStdString(text);
    note.icon = QStringLiteral("dialog-error");
    note.urgent = true;
    note.timeoutMs = 10000;
    if (fixInPref)
        note.actions.push_back({QStringLiteral("pref"), tr("Pref…")});
    return notifier_->Show(note);
}

void Desk::Act(const QString& key, const QString& token)
{
    if (key == QLatin1String("copy")) {
        desktop::SetClipboardText(notice_.copy, desktop::ClipboardReach::Unfocused);
    } else if (key == QLatin1String("open")) {
        if (IsWebAddress(notice_.open))
            desktop::ShellOpen(notice_.open, token.toStdString());
    } else if (key == QLatin1String("qr")) {
        ShowQr(notice_.shortLink);
    } else if (key == QLatin1String("history")) {
        ShowHistory();
        history_->Search(QString::fromStdString(notice_.shortLink));
    } else if (key == QLatin1String("pref")) {
        ShowPref();
    }
}

void Desk::Present(QWidget* window)
{
    // Each is a top-level window of its own, beside the strip rather than over it, and stays when the
    // strip goes to the tray.
    window->setWindowIcon(program::Icon());
    window->show();
    window->raise();
    window->activateWindow();
}

void Desk::ShowQr(const std::string& text)
{
    auto* window = new QrWindow(text, nullptr);
    toolkit::PlaceBeside(window, window_ && window_->isVisible() ? window_.data() : nullptr);
    connect(this, &QObject::destroyed, window, &QObject::deleteLater);
    Present(window);
}

void Desk::ShowPref(const std::string& importDefinition)
{
    auto* frmOptions = new TfrmOptions(window_.data());
    if (portal_ && portal_->IsBound())
        frmOptions->ShowDesktopShortcut(portal_->Trigger());
    struct ReleaseAtEnd {
        QWidget* window;
        ~ReleaseAtEnd() { toolkit::Release(window); }
    } release{frmOptions};

    frmOptions->SetApiBase(core_.ApiBase());
    frmOptions->SetServices(&core_.Customs(), &core_.Catalog());
    // What OK changes is what Pref shows unlike this, in the account it shows.
    engine::Account shown = Account();
    frmOptions->LoadAccount(shown);
    if (!importDefinition.empty())
        frmOptions->ImportDefinition(importDefinition);
    frmOptions->ManageAccounts = [this, frmOptions, &shown] {
        // Pref shows the default account: a new default is what it shows now.
        if (frmOptions->ShowAccounts(core_)) {
            shown = Account();
            frmOptions->LoadAccount(shown);
        }
        emit accountChanged();
    };
    frmOptions->ClearHistory = [this] {
        const bool gone =
            !QFile::exists(QString::fromStdString(core_.GetHistory().Path())) || core_.GetHistory().Clear();
        if (history_)
            history_->Reload();
        emit historyChanged();
        return gone;
    };
    if (toolkit::ShowModal(*frmOptions) != toolkit::mrOk)
        return;
    const std::string previousHotkey = Account().hotkey;
    engine::Account updated = shown;
    frmOptions->StoreAccount(updated);
    const bool newLanguage = engine::ChooseLanguage(updated.language) != engine::SpokenLanguage();
    core_.Confirm(shown, std::move(updated), frmOptions->KeyEntered());
    domains_ = frmOptions->ListedDomains();
    // What Pref saves applies from the next request on, and the shortcut at once.
    if (Account().hotkey != previousHotkey || (!Account().hotkey.empty() && shortcut_->Keys().isEmpty()))
        ApplyHotkey();
    SaveSettings();
    if (newLanguage)
        toolkit::ShowMessage(
            tr("Snipwell speaks the language you chose from its next start on.").toStdString());
}

void Desk::ApplyHotkey()
{
    QString error;
    const QKeySequence keys =
        QKeySequence::fromString(QString::fromStdString(Account().hotkey), QKeySequence::PortableText);
    if (!desktop::GlobalShortcut::Acceptable(keys, &error)) {
        shortcut_->Clear();
        if (portal_)
            portal_->Clear();
        toolkit::ShowMessage(
            tr("%1 Snipwell goes on without it; choose another one in Pref.").arg(error).toStdString());
        return;
    }
    if (DesktopShortcut()) {
        if (keys.isEmpty())
            portal_->Clear();
        else
            portal_->Bind(keys, tr("Shorten the link on the clipboard"));
        return;
    }
    if (!shortcut_->Set(keys, &error)) {
        qWarning("global shortcut: %s", qPrintable(error));
        toolkit::ShowMessage(
            tr("%1 Snipwell goes on without it; choose another one in Pref.").arg(error).toStdString());
    }
}

bool Desk::DesktopShortcut()
{
    if (portal_)
        return true;
    // Where the program can grab keys itself it does: the portal is for desktops that let no one.
    if (desktop::GlobalShortcut::Available() || !desktop::PortalShortcutAvailable())
        return false;
    portal_ = new desktop::PortalShortcutProcess(this);
    toolkit::Connect(portal_, &desktop::PortalShortcutProcess::activated, this, &Desk::ShortenClipboard);
    connect(portal_, &desktop::PortalShortcutProcess::failed, this, [](const QString& why) {
        toolkit::ShowMessage(
            tr("The desktop did not set the shortcut: %1. Snipwell goes on without it; choose "
               "another one in Pref, or bind `snipwell shorten-clipboard` in the desktop's "
               "keyboard settings.")
                .arg(why)
                .toStdString());
    });
    return true;
}

std::vector<engine::HistoryEntry> Desk::Recent(int count)
{
    // Asking never makes a history file.
    engine::History& history = core_.GetHistory();
    if (!Account().keepHistory || !QFile::exists(QString::fromStdString(history.Path())))
        return {};
    try {
        return history.Search({}, count);
    } catch (const std::exception& e) {
        qWarning("history: %s", e.what());
    }
    return {};
}

HistoryWindow* Desk::History() const
{
    return history_.data();
}

void Desk::ShowHistory()
{
    if (!history_) {
        // Its own top-level window: it stays when the strip goes to the tray.
        history_ = new HistoryWindow(HistoryWindow::Context::Of(core_), nullptr);
        history_->setAttribute(Qt::WA_DeleteOnClose);
        // On the strip's screen, by the strip (which may be in the tray: its screen is still the one).
        toolkit::PlaceBeside(history_, window_.data());
    } else {
        history_->Reload();
    }
    Present(history_);
}

BulkWindow* Desk::Bulk() const
{
    return bulk_.data();
}

void Desk::ShowBulk(const QString& path)
{
    if (!bulk_) {
        BulkWindow::Context context = BulkWindow::Context::Of(core_);
        context.historyChanged = [this] {
            emit historyChanged();
            if (history_)
                history_->Reload();
        };
        // Its own top-level window, kept when closed: the list and its results are there when it is
        // shown again this session.
        bulk_ = new BulkWindow(std::move(context), nullptr);
        if (bulk_->pos() == QPoint(0, 0))
            toolkit::PlaceBeside(bulk_, window_.data());
    }
    Present(bulk_);
    if (!path.isEmpty())
        bulk_->OpenFile(path);
}

void Desk::Remembered(const engine::Core::Recorded& recorded)
{
    if (recorded.kept) {
        emit historyChanged(); // a menu a panel keeps (dbusmenu) shows the new link without being reopened
        if (history_)
            history_->Reload();
    }
    if (!recorded.notice.empty())
        toolkit::ShowMessage(recorded.notice);
    // Said once a session: a full disk would otherwise stand between the user and every further link.
    if (!recorded.failure.empty())
        toolkit::ShowMessage(tr("The link was made, but the history could not keep it: %1\nLinks are still "
                                "made; this is said once a session.")
                                 .arg(QString::fromStdString(recorded.failure))
                                 .toStdString());
}

void Desk::LoadSettings()
{
    for (const engine::Notice& notice : core_.Load())
        toolkit::ShowMessage(notice.text);
}

void Desk::SaveSettings()
{
    // What the command line changed meanwhile is kept; what of ours no longer fits is said. The fronts
    // show the accounts as they are now, saved or not.
    std::vector<std::string> lost;
    try {
        lost = core_.Save();
    } catch (...) {
        emit accountChanged();
        throw;
    }
    emit accountChanged();
    for (const std::string& why : lost)
        toolkit::ShowMessage(why);
}

} // namespace app
