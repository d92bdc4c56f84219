#include "app/untMain.h"

#include "app/IconPixels.inc"
#include "app/untHistory.h"
#include "app/untOptions.h"
#include "app/untQr.h"
#include "desktop/Clipboard.h"
#include "desktop/CoolTrayIcon.h"
#include "desktop/GlobalShortcut.h"
#include "desktop/Notifier.h"
#include "desktop/PortalShortcut.h"
#include "desktop/Shell.h"
#include "engine/Expander.h"
#include "system/SysUtils.h"
#include "toolkit/Application.h"
#include "toolkit/Dialogs.h"
#include "toolkit/Forms.h"

#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QImage>
#include <QInputDialog>
#include <QKeyEvent>
#include <QKeySequenceEdit>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QUrl>
#include <cmath>
#include <cstring>
#include <limits>

namespace app
{

std::string TfrmMain::MakerSiteAddress()
{
    return SNIPWELL_MAKER_SITE;
}

std::string TfrmMain::MakerSiteCaption()
{
    std::string caption = MakerSiteAddress();
    const auto scheme = caption.find("://");
    if (scheme != std::string::npos)
        caption.erase(0, scheme + 3);
    return caption;
}

QIcon TfrmMain::ProgramIcon()
{
    // On X11 every size goes to the window manager as raw pixels at each start: a 256 px one was a
    // quarter megabyte decoded and sent before the window could map. 64 px covers taskbars and
    // switchers; the installed hicolor icons serve the desktop's larger needs. The pixels are compiled
    // in, so no image reader (and none of Qt's image-format plugins) is loaded for them.
    QIcon icon;
    for (const auto& size : icon_pixels::kIconSizes)
        icon.addPixmap(QPixmap::fromImage(
            QImage(reinterpret_cast<const uchar*>(size.argb), size.side, size.side, QImage::Format_ARGB32)));
    return icon;
}

std::string TfrmMain::DefaultApiBase()
{
    return engine::Core::DefaultApiBase();
}

std::string TfrmMain::SampleShortLink()
{
    return SNIPWELL_SAMPLE_SHORT_LINK;
}

namespace
{

// Shows a text from its beginning, where a link says where it goes; Qt would scroll to its end.
void SetTextFromStart(QLineEdit* edit, const QString& text)
{
    edit->setText(text);
    edit->setCursorPosition(0);
}

// Shows a short link from its end: its host is known, its code is what tells one link from another.
void SetTextFromEnd(QLineEdit* edit, const QString& text)
{
    edit->setText(text);
    edit->setCursorPosition(int(text.size()));
}

// The strip's geometry as designed, widened and heightened for a font larger than the design font.
struct Scale {
    double x = 1.0;
    double y = 1.0;
    QRect Box(int left, int width) const
    {
        return {int(std::lround(left * x)), int(std::lround(8 * y)), int(std::lround(width * x)),
                int(std::lround(21 * y))};
    }
};

QPushButton* MakeButton(QWidget* parent, const QString& caption, const QString& accessibleName,
                        const QRect& geometry)
{
    auto* button = new QPushButton(caption, parent);
    button->setGeometry(geometry);
    button->setAccessibleName(accessibleName);
    button->setAutoDefault(false);
    return button;
}

QLineEdit* MakeEdit(QWidget* parent, const QString& text, const QString& accessibleName,
                    const QRect& geometry)
{
    auto* edit = new QLineEdit(parent);
    edit->setGeometry(geometry);
    edit->setAccessibleName(accessibleName);
    // Qt's default cap of 32,767 characters would cut a longer link silently, and a different link
    // would be shortened.
    edit->setMaxLength(std::numeric_limits<int>::max());
    SetTextFromStart(edit, text);
    return edit;
}

// A plain top-level QWidget reaches screen readers as a filler inside nothing; the strip is the
// program's main window and says so.
QAccessibleInterface* MainWindowAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String("app::TfrmMain") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    return nullptr;
}

} // namespace

TfrmMain::TfrmMain(Environment environment, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      FCore(std::move(environment))
{
    setWindowTitle("Snipwell");
    setWindowIcon(ProgramIcon());
    static const bool accessibleAsWindow = (QAccessible::installFactory(MainWindowAccessible), true);
    (void)accessibleAsWindow;
    setAccessibleName("Snipwell");
    setFont(toolkit::DesignFont());
    // The widths the captions and the sample short link take in the design font.
    const QString sample = QString::fromStdString(SampleShortLink());
    const Scale scale{toolkit::WidthScale(font(), {{sample, 90}, {"Short it!", 38}, {"Pref", 20}}),
                      toolkit::HeightScale(font())};
    setFixedSize(int(std::lround(601 * scale.x)), int(std::lround(33 * scale.y)));
    toolkit::PlaceOnScreen(this, QPoint(192, 124));

    const QString makerSite = QString::fromStdString(MakerSiteAddress());
    edtShort = MakeEdit(this, makerSite + "/", tr("Long link"), scale.Box(40, 321));
    btnShort = MakeButton(this, "Short it!", "Short it!", scale.Box(368, 49));
    edtShorted = MakeEdit(this, sample, tr("Short link"), scale.Box(424, 105));
    btnPaste = MakeButton(this, ">", tr("Paste link"), scale.Box(8, 25));
    btnCopy = MakeButton(this, ">", tr("Copy short link"), scale.Box(536, 25));
    Button1 = MakeButton(this, "Pref", "Pref", scale.Box(568, 25));
    FScaleX = scale.x;
    FScaleY = scale.y;
    edtKeyword = MakeEdit(this, {}, tr("Keyword"), scale.Box(40, 110));
    edtKeyword->setPlaceholderText(tr("keyword (optional)"));
    edtTitle = MakeEdit(this, {}, tr("Title"), scale.Box(154, 120));
    edtTitle->setPlaceholderText(tr("title (optional)"));
    edtTags = MakeEdit(this, {}, tr("Tags"), scale.Box(278, 80));
    edtTags->setPlaceholderText(tr("tags"));
    edtExpires = MakeEdit(this, {}, tr("Expires"), scale.Box(362, 58));
    edtExpires->setPlaceholderText(tr("expires"));
    cmbDomain = new QComboBox(this);
    cmbDomain->setAccessibleName(tr("Domain"));
    for (QWidget* w : std::initializer_list<QWidget*>{edtKeyword, edtTitle, edtTags, edtExpires, cmbDomain})
        w->hide();
    // A short link longer than its box can still be read whole.
    edtShorted->setToolTip(sample);
    connect(edtShorted, &QLineEdit::textChanged, edtShorted,
            [this](const QString& text) { edtShorted->setToolTip(toolkit::PlainTip(text)); });
    btnPaste->setToolTip(tr("Paste the link from the clipboard"));
    btnCopy->setToolTip(tr("Copy the short link to the clipboard"));

    setTabOrder(btnPaste, edtShort);
    setTabOrder(edtShort, btnShort);
    setTabOrder(btnShort, edtShorted);
    setTabOrder(edtShorted, btnCopy);
    setTabOrder(btnCopy, Button1);
    setTabOrder(Button1, edtKeyword);
    setTabOrder(edtKeyword, edtTitle);
    setTabOrder(edtTitle, edtTags);
    setTabOrder(edtTags, edtExpires);
    setTabOrder(edtExpires, cmbDomain);

    connect(btnShort, &QPushButton::clicked, this, toolkit::Guarded(this, &TfrmMain::btnShortClick));
    // Enter in the link's boxes does what "Short it!" does.
    for (QLineEdit* box : {edtShort, edtKeyword, edtTitle, edtTags, edtExpires})
        connect(box, &QLineEdit::returnPressed, this, [this] {
            if (btnShort->isEnabled())
                btnShort->click();
        });
    connect(btnPaste, &QPushButton::clicked, this, toolkit::Guarded(this, &TfrmMain::btnPasteClick));
    connect(btnCopy, &QPushButton::clicked, this, toolkit::Guarded(this, &TfrmMain::btnCopyClick));
    connect(Button1, &QPushButton::clicked, this,
            [this] { toolkit::HandleExceptions([this] { Button1Click(); }); });

    PopupMenu1 = new QMenu(this);
    N1 = PopupMenu1->addAction(QString::fromUtf8("Сократить"));
    connect(N1, &QAction::triggered, this, toolkit::Guarded(this, &TfrmMain::N1Click));
    N6 = PopupMenu1->addAction(QString::fromUtf8("Развернуть"));
    N6->setToolTip(tr("Where does the short link on the clipboard lead? Nothing is opened"));
    connect(N6, &QAction::triggered, this, toolkit::Guarded(this, &TfrmMain::N6Click));
    PopupMenu1->addSeparator();
    N2 = PopupMenu1->addAction(QString::fromUtf8("История…"));
    connect(N2, &QAction::triggered, this, toolkit::Guarded(this, &TfrmMain::ShowHistory));
    // The rest of what the window offers, for a window that lives in the tray.
    N3 = new QAction(QString::fromUtf8("Показать"), this);
    connect(N3, &QAction::triggered, this, toolkit::Guarded(this, &TfrmMain::Activate));
    N4 = new QAction(QString::fromUtf8("Опции…"), this);
    connect(N4, &QAction::triggered, this, [this] { toolkit::HandleExceptions([this] { Button1Click(); }); });
    N5 = new QAction(QString::fromUtf8("Выход"), this);
    connect(N5, &QAction::triggered, this, &QWidget::close);
    PopupMenu1->addAction(N3);
    PopupMenu1->addAction(N4);
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(N5);
    // A recent link's tooltip is its long link; a menu hides tooltips unless told.
    PopupMenu1->setToolTipsVisible(true);
    // The recent links are read when the menu opens: the history is never opened at start-up.
    connect(PopupMenu1, &QMenu::aboutToShow, this, toolkit::Guarded(this, &TfrmMain::ShowRecent));

    CoolTrayIcon1 = new desktop::TCoolTrayIcon(this);
    CoolTrayIcon1->SetIcon(ProgramIcon());
    CoolTrayIcon1->SetHint(QString::fromUtf8("Сократи свои ссылки!"));
    CoolTrayIcon1->SetPopupMenu(PopupMenu1);
    CoolTrayIcon1->SetMinimizeToTray(true);
    CoolTrayIcon1->OnClick = toolkit::Guarded(this, &TfrmMain::CoolTrayIcon1Click);
    connect(CoolTrayIcon1->Notifications(), &desktop::Notifier::Invoked, this,
            [this](const QString& key, const QString& token) {
                toolkit::HandleExceptions([&] { NotificationAction(key, token); });
            });

    // The global shortcut does what the tray's "Сократить" does.
    FShortcut = new desktop::GlobalShortcut(this);
    connect(FShortcut, &desktop::GlobalShortcut::Activated, this, toolkit::Guarded(this, &TfrmMain::N1Click));

    // X11 leaves the title-bar menu to the window manager, so the window carries its own window menu.
    FWindowMenu = new QMenu(this);
    AddWindowCommand(tr("Minimize"), SC_MINIMIZE);
    AddWindowCommand(tr("Close"), SC_CLOSE);
    // These two also answer their keys while the menu is closed, and the menu shows the keys.
    for (auto [action, keys] :
         {std::pair{AddWindowCommand(tr("History…"), kHistoryCommand), QKeySequence("Ctrl+H")},
          std::pair{AddWindowCommand(tr("About Snipwell"), kAboutCommand),
                    QKeySequence(QKeySequence::HelpContents)}}) {
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        action->setShortcutVisibleInContextMenu(true);
        addAction(action);
    }

    // The long link is what the user came for.
    edtShort->setFocus();
    toolkit::HandleExceptions([this] { FormCreate(); });
}

TfrmMain::~TfrmMain()
{
    // It works on the core's history, which goes with us.
    delete FHistoryWindow.data();
}

QAction* TfrmMain::AddWindowCommand(const QString& caption, std::uint32_t command)
{
    QAction* action = FWindowMenu->addAction(caption);
    action->setData(QVariant::fromValue(command));
    connect(action, &QAction::triggered, this,
            [this, command] { toolkit::HandleExceptions([&] { WMSysCommand(command); }); });
    return action;
}

void TfrmMain::keyPressEvent(QKeyEvent* event)
{
    // A button that is not a dialog's default passes Enter on to us; press it as Space would.
    auto* button = qobject_cast<QPushButton*>(focusWidget());
    if (button && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && button->isEnabled() &&
        button->window() == this) {
        button->click();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TfrmMain::contextMenuEvent(QContextMenuEvent* event)
{
    FWindowMenu->popup(event->globalPos());
    event->accept();
}

void TfrmMain::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    if (event->isAccepted()) {
        // Nothing of a request under way may outlive the window: no box after it is gone.
        FCore.Abort();
        emit Closed();
    }
}

void TfrmMain::FormCreate()
{
    FWindowMenu->addSeparator();
    AddWindowCommand(QString::fromStdString(MakerSiteCaption()), kMakerSiteCommand);
    LoadSettings();
    ArrangeLinkRow();
    if (!Account().hotkey.empty())
        ApplyHotkey();
}

void TfrmMain::WMSysCommand(std::uint32_t command)
{
    switch (command) {
    case kMakerSiteCommand:
        desktop::ShellOpen(MakerSiteAddress());
        break;
    case SC_MINIMIZE:
        showMinimized();
        break;
    case SC_CLOSE:
        close();
        break;
    case kHistoryCommand:
        ShowHistory();
        break;
    case kAboutCommand:
        toolkit::ShowAbout(tr("About Snipwell").toStdString(), AboutText(), ProgramIcon());
        break;
    default:
        break;
    }
}

std::string TfrmMain::AboutText()
{
    return std::string("Snipwell ") + SNIPWELL_VERSION +
           "\nShort links from long ones, through the service you choose.\n\n"
           "Copyright 2026 The Snipwell developers. All rights reserved.\n" +
           MakerSiteAddress();
}

void TfrmMain::btnShortClick()
{
    engine::LinkChoice choice;
    if (edtKeyword->isVisible()) {
        if (edtKeyword->isEnabled())
            choice.keyword = sys::Trim(edtKeyword->text().toStdString());
        if (edtTitle->isEnabled())
            choice.title = sys::Trim(edtTitle->text().toStdString());
        if (cmbDomain->isEnabled())
            choice.domain = cmbDomain->currentData().toString().toStdString();
        if (edtTags->isEnabled())
            for (const QString& tag : edtTags->text().split(',', Qt::SkipEmptyParts))
                if (!tag.trimmed().isEmpty())
                    choice.tags.push_back(tag.trimmed().toStdString());
        if (edtExpires->isEnabled() && !edtExpires->text().trimmed().isEmpty()) {
            const std::optional<std::int64_t> expires =
                engine::ParseExpiry(edtExpires->text().toStdString(), std::time(nullptr));
            if (!expires || *expires == 0) {
                toolkit::ShowMessage(
                    "The expiry is a time from now (90m, 12h, 7d, 2w), a date (2026-12-31) or a "
                    "time (2026-12-31T18:00).");
                edtExpires->setFocus();
                return;
            }
            choice.expires = *expires;
        }
    }
    ShortenUrl(
        edtShort->text().toStdString(),
        [this](const std::string& shortLink) {
            SetTextFromEnd(edtShorted, QString::fromStdString(shortLink));
            // A keyword and a title belong to one link; after a failure they stay for editing.
            if (!shortLink.empty()) {
                edtKeyword->clear();
                edtTitle->clear();
                edtTags->clear();
                edtExpires->clear();
            }
        },
        choice);
}

void TfrmMain::btnPasteClick()
{
    SetTextFromStart(edtShort, QString::fromStdString(desktop::ClipboardText()));
}

void TfrmMain::btnCopyClick()
{
    desktop::SetClipboardText(edtShorted->text().toStdString());
}

void TfrmMain::CoolTrayIcon1Click()
{
    CoolTrayIcon1->ShowMainForm();
}

void TfrmMain::Activate()
{
    // As a click on the tray icon: restored from the tray when it is there, and brought to the front.
    CoolTrayIcon1->ShowMainForm();
}

bool TfrmMain::ClipboardLink(const std::string& held)
{
    const std::string link = sys::Trim(held);
    if (link.empty()) {
        CoolTrayIcon1->ShowBalloonHint(QString::fromUtf8("Ошибка"), QString::fromUtf8("Не задана ссылка"),
                                       desktop::TBalloonHintIcon::bitError, 10);
        return false;
    }
    // The user did not copy this for the service: anything but one link stays on this machine.
    if (!engine::services::IsOneLink(link)) {
        CoolTrayIcon1->ShowBalloonHint(QString::fromUtf8("Ошибка"), tr("The clipboard holds no link"),
                                       desktop::TBalloonHintIcon::bitError, 10);
        return false;
    }
    return true;
}

void TfrmMain::N1Click()
{
    const std::string held = desktop::ClipboardText(desktop::ClipboardReach::Unfocused);
    if (!ClipboardLink(held))
        return;
    std::string link = sys::Trim(held);
    // Nothing would be sent, and the fix is in Pref: said where the user is, with the way there.
    if (const engine::Refusal refusal = FCore.SendingProblem({});
        refusal && !FCore.Busy() && TellFailure(refusal.text, true))
        return;
    QPointer<TfrmMain> self(this);
    ShortenUrl(link, [self, held, link](const std::string& shortLink) {
        if (shortLink.empty())
            return;
        // The answer may take seconds, and the user may have copied something else meanwhile: that is
        // never overwritten.
        if (desktop::ClipboardText(desktop::ClipboardReach::Unfocused) != held) {
            toolkit::ShowMessage("The clipboard changed while the link was being shortened, so it was left "
                                 "as it is. The short link is " +
                                 shortLink);
            return;
        }
        desktop::SetClipboardText(shortLink, desktop::ClipboardReach::Unfocused);
        if (self)
            self->TellMade(shortLink, link);
    });
}

namespace
{

bool IsWebAddress(const std::string& address)
{
    const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

// A long link keeps its start (the site) and its end (what tells it apart) in a notification.
QString Elided(const std::string& text, qsizetype most = 120)
{
    QString whole = QString::fromStdString(text);
    if (whole.size() <= most)
        return whole;
    return whole.left(most * 2 / 3) + QString::fromUtf8("…") + whole.right(most / 3 - 1);
}

} // namespace

void TfrmMain::TellMade(const std::string& shortLink, const std::string& longLink)
{
    if (!Account().tellMade)
        return;
    FNotice = {shortLink, shortLink, shortLink};
    desktop::Notifier::Message note;
    note.summary = QString::fromStdString(shortLink);
    note.body = Elided(longLink);
    note.icon = QStringLiteral("snipwell");
    // The clipboard holds the link already: a click on the message opens it.
    if (IsWebAddress(shortLink))
        note.actions.push_back({QStringLiteral("open"), tr("Open")});
    note.actions.push_back({QStringLiteral("copy"), tr("Copy")});
    note.actions.push_back({QStringLiteral("qr"), tr("QR code")});
    note.actions.push_back({QStringLiteral("history"), tr("History")});
    // Without a notification service a made link stays silent, as it always was.
    CoolTrayIcon1->Notifications()->Show(note);
}

bool TfrmMain::TellFailure(const std::string& text, bool fixInPref)
{
    // Only where the service draws the button: elsewhere the box says it, as it always did.
    if (!desktop::Notifier::Available() ||
        !desktop::Notifier::Capabilities().contains(QStringLiteral("actions")))
        return false;
    desktop::Notifier::Message note;
    note.summary = QString::fromUtf8("Ошибка");
    note.body = QString::fromStdString(text);
    note.icon = QStringLiteral("dialog-error");
    note.urgent = true;
    note.timeoutMs = 10000;
    if (fixInPref)
        note.actions.push_back({QStringLiteral("pref"), tr("Pref…")});
    return CoolTrayIcon1->Notifications()->Show(note);
}

void TfrmMain::NotificationAction(const QString& key, const QString& token)
{
    if (key == QLatin1String("copy")) {
        desktop::SetClipboardText(FNotice.copy, desktop::ClipboardReach::Unfocused);
    } else if (key == QLatin1String("open")) {
        // Only a web address is handed to the browser; nothing else ever came from us as a link.
        if (IsWebAddress(FNotice.open))
            desktop::ShellOpen(FNotice.open, token.toStdString());
    } else if (key == QLatin1String("qr")) {
        auto* window = new TQrWindow(FNotice.shortLink, nullptr);
        window->setWindowIcon(ProgramIcon());
        connect(this, &QObject::destroyed, window, &QObject::deleteLater);
        window->show();
        window->raise();
        window->activateWindow();
    } else if (key == QLatin1String("history")) {
        ShowHistory();
        FHistoryWindow->edtSearch->setText(QString::fromStdString(FNotice.shortLink));
    } else if (key == QLatin1String("pref")) {
        Button1Click();
    }
}

void TfrmMain::N6Click()
{
    const std::string held = desktop::ClipboardText(desktop::ClipboardReach::Unfocused);
    if (!ClipboardLink(held))
        return;
    const std::string link = sys::Trim(held);
    // Each hop may take the request's whole time-out: the window keeps running meanwhile, and one
    // expansion runs at a time.
    N6->setEnabled(false);
    engine::ExpandInBackground(link, Account(), FCore.ApiBase(), this,
                               [this, link](const engine::Expansion& expansion) {
                                   toolkit::HandleExceptions([&] { ShowExpansion(link, expansion); });
                               });
}

void TfrmMain::ShowExpansion(const std::string& link, const engine::Expansion& expansion)
{
    N6->setEnabled(true);
    if (!expansion.ok) {
        qWarning("expanding failed: %s", expansion.error.c_str());
        CoolTrayIcon1->ShowBalloonHint(tr("Where the link leads is not known"),
                                       QString::fromStdString(expansion.error),
                                       desktop::TBalloonHintIcon::bitError, 10);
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
    FNotice = {link, expansion.target, expansion.target};
    if (desktop::Notifier::Available()) {
        desktop::Notifier::Message note;
        note.summary = Elided(expansion.target);
        note.body = lines.join('\n');
        note.icon = QStringLiteral("snipwell");
        note.actions.push_back({QStringLiteral("copy"), tr("Copy")});
        if (IsWebAddress(expansion.target))
            note.actions.push_back({QStringLiteral("open"), tr("Open")});
        note.timeoutMs = 15000;
        if (CoolTrayIcon1->Notifications()->Show(note))
            return;
    }
    CoolTrayIcon1->ShowBalloonHint(Elided(expansion.target, 60), lines.join('\n'),
                                   desktop::TBalloonHintIcon::bitInfo, 15);
}

void TfrmMain::Button1Click(const std::string& importDefinition)
{
    auto* frmOptions = new TfrmOptions(this);
    if (FPortal && FPortal->IsBound())
        frmOptions->ShowDesktopShortcut(FPortal->Trigger());
    struct ReleaseAtEnd {
        QWidget* window;
        ~ReleaseAtEnd() { toolkit::Release(window); }
    } release{frmOptions};

    frmOptions->SetApiBase(FCore.ApiBase());
    frmOptions->SetServices(&FCore.Customs(), &FCore.Catalog());
    frmOptions->LoadAccount(Account());
    if (!importDefinition.empty())
        frmOptions->ImportDefinition(importDefinition);
    frmOptions->ClearHistory = [this] {
        if (QFile::exists(QString::fromStdString(FCore.GetHistory().Path())))
            FCore.GetHistory().Clear();
        ShowRecent();
        if (FHistoryWindow)
            FHistoryWindow->Reload();
    };
    if (toolkit::ShowModal(*frmOptions) == toolkit::mrOk) {
        const std::string previousHotkey = Account().hotkey;
        engine::Account updated = Account();
        frmOptions->StoreAccount(updated);
        FCore.Confirm(std::move(updated), frmOptions->edtAPIKey->isModified());
        FDomains = frmOptions->ListedDomains();
        ArrangeLinkRow();
        // What Pref saves applies from the next request on, and the shortcut at once.
        if (Account().hotkey != previousHotkey || (!Account().hotkey.empty() && FShortcut->Keys().isEmpty()))
            ApplyHotkey();
        SaveSettings();
    }
}

bool TfrmMain::ShortenUrl(const std::string& link, std::function<void(const std::string&)> whenDone,
                          const engine::LinkChoice& choice)
{
    if (FCore.Busy())
        return false;
    if (const engine::Refusal refusal = FCore.SendingProblem(choice)) {
        toolkit::ShowMessage(refusal.text);
        return false;
    }
    engine::LinkChoice asked = choice;
    if (!AskQuestions(asked))
        return false;
    // Busy before the start: a transfer that fails at once completes inside it.
    SetBusy(true);
    engine::Core::Delivery delivery;
    delivery.deliver = [this, whenDone](const engine::Result& result) {
        SetBusy(false);
        // The box says what went wrong in plain words under the general text; the log gets the same
        // cause, which names the server's host and port and nothing else of the request.
        if (result.kind == engine::Result::Kind::Failed)
            qWarning("shortening failed: %s", result.detail.c_str());
        if (whenDone)
            toolkit::HandleExceptions([&] { whenDone(result.Ok() ? result.shortLink : std::string()); });
        // A refusal, or something about a link that was made (a keyword that could not be set).
        if (!result.message.empty())
            toolkit::ShowMessage(result.message);
    };
    delivery.recorded = [this](const engine::Core::Recorded& recorded) { Remembered(recorded); };
    if (!FCore.Shorten(link, asked, std::move(delivery)))
        SetBusy(false);
    return true;
}

bool TfrmMain::AskQuestions(engine::LinkChoice& choice)
{
    for (const engine::services::Question& q : FCore.Unanswered(choice)) {
        bool ok = false;
        QString answer;
        const QString title = QString::fromStdString(q.title);
        if (q.kind == engine::services::Question::Kind::Select) {
            QStringList options;
            for (const std::string& option : q.options)
                options << QString::fromStdString(option);
            answer = QInputDialog::getItem(nullptr, windowTitle(), tr("Choose one:"), options, 0, false, &ok);
        } else {
            answer =
                QInputDialog::getText(nullptr, windowTitle(), title.isEmpty() ? tr("Value:") : title + ":",
                                      QLineEdit::Normal, QString::fromStdString(q.defaultValue), &ok);
        }
        if (!ok)
            return false; // cancelled: nothing is sent
        choice.answers[q.name] = answer.toStdString();
    }
    return true;
}

void TfrmMain::ApplyHotkey()
{
    QString error;
    const QKeySequence keys =
        QKeySequence::fromString(QString::fromStdString(Account().hotkey), QKeySequence::PortableText);
    if (!desktop::GlobalShortcut::Acceptable(keys, &error)) {
        FShortcut->Clear();
        if (FPortal)
            FPortal->Clear();
        toolkit::ShowMessage(error.toStdString() +
                             " Snipwell goes on without it; choose another one in Pref.");
        return;
    }
    if (DesktopShortcut()) {
        if (keys.isEmpty())
            FPortal->Clear();
        else
            FPortal->Bind(keys, tr("Shorten the link on the clipboard"));
        return;
    }
    if (!FShortcut->Set(keys, &error)) {
        qWarning("global shortcut: %s", qPrintable(error));
        toolkit::ShowMessage(error.toStdString() +
                             " Snipwell goes on without it; choose another one in Pref.");
    }
}

bool TfrmMain::DesktopShortcut()
{
    if (FPortal)
        return true;
    // Where the program can grab keys itself it does: the portal is for desktops that let no one.
    if (desktop::GlobalShortcut::Available() || !desktop::PortalShortcut::Available())
        return false;
    FPortal = new desktop::PortalShortcutProcess(this);
    connect(FPortal, &desktop::PortalShortcutProcess::Activated, this,
            toolkit::Guarded(this, &TfrmMain::N1Click));
    connect(FPortal, &desktop::PortalShortcutProcess::Failed, this, [](const QString& why) {
        toolkit::ShowMessage("The desktop did not set the shortcut: " + why.toStdString() +
                             ". Snipwell goes on without it; choose another one in Pref, or bind "
                             "`snipwell shorten-clipboard` in the desktop's keyboard settings.");
    });
    return true;
}

void TfrmMain::ShowRecent()
{
    for (QAction* action : PopupMenu1->actions()) {
        if (action != N1 && action != N2 && action != N3 && action != N4 && action != N5 && action != N6) {
            PopupMenu1->removeAction(action);
            action->deleteLater();
        }
    }
    for (QAction* kept : {N6, N2, N3, N4, N5})
        PopupMenu1->removeAction(kept);
    PopupMenu1->addAction(N6);
    std::vector<engine::HistoryEntry> recent;
    // Opening the menu never makes a history file.
    if (Account().keepHistory && QFile::exists(QString::fromStdString(FCore.GetHistory().Path()))) {
        try {
            recent = FCore.GetHistory().Search({}, 5);
        } catch (const std::exception& e) {
            qWarning("history: %s", e.what());
        }
    }
    if (!recent.empty())
        PopupMenu1->addSeparator();
    for (const engine::HistoryEntry& entry : recent) {
        // Choosing one puts it on the clipboard, as "Сократить" would have left it.
        // Its end is what tells one short link from another: a long one loses its middle.
        const QString shortLink = QString::fromStdString(entry.shortLink);
        QAction* action = PopupMenu1->addAction(
            PopupMenu1->fontMetrics()
                .elidedText(shortLink, Qt::ElideMiddle, PopupMenu1->fontMetrics().averageCharWidth() * 48)
                .replace('&', "&&"));
        action->setToolTip(toolkit::PlainTip(QString::fromStdString(entry.longLink)));
        connect(action, &QAction::triggered, this, [link = entry.shortLink] {
            toolkit::HandleExceptions(
                [&] { desktop::SetClipboardText(link, desktop::ClipboardReach::Unfocused); });
        });
    }
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(N2);
    PopupMenu1->addAction(N3);
    PopupMenu1->addAction(N4);
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(N5);
}

THistoryWindow* TfrmMain::HistoryWindow() const
{
    return FHistoryWindow.data();
}

void TfrmMain::ShowHistory()
{
    if (!FHistoryWindow) {
        THistoryWindow::Context context;
        context.history = &FCore.GetHistory();
        context.account = [this] { return Account(); };
        context.keeping = [this] { return Account().keepHistory; };
        context.apiBase = FCore.ApiBase();
        context.catalog = &FCore.Catalog();
        // Its own top-level window: it stays when the strip goes to the tray.
        FHistoryWindow = new THistoryWindow(std::move(context), nullptr);
        FHistoryWindow->setAttribute(Qt::WA_DeleteOnClose);
        FHistoryWindow->setWindowIcon(ProgramIcon());
        connect(this, &QObject::destroyed, FHistoryWindow.data(), &QObject::deleteLater);
    } else {
        FHistoryWindow->Reload();
    }
    FHistoryWindow->show();
    FHistoryWindow->raise();
    FHistoryWindow->activateWindow();
}

void TfrmMain::Remembered(const engine::Core::Recorded& recorded)
{
    if (recorded.kept) {
        ShowRecent(); // a menu a panel keeps (dbusmenu) shows the new link without being reopened
        if (FHistoryWindow)
            FHistoryWindow->Reload();
    }
    if (!recorded.notice.empty())
        toolkit::ShowMessage(recorded.notice);
    // Said once a session: a full disk would otherwise stand between the user and every further link.
    if (!recorded.failure.empty())
        toolkit::ShowMessage("The link was made, but the history could not keep it: " + recorded.failure +
                             "\nLinks are still made; this is said once a session.");
}

void TfrmMain::ArrangeLinkRow()
{
    const engine::services::Catalog::Entry info = FCore.Catalog().Find(Account().service);
    const bool shown = Account().linkFields;
    for (QWidget* w : std::initializer_list<QWidget*>{edtKeyword, edtTitle, edtTags, edtExpires, cmbDomain})
        w->setVisible(shown);
    // The strip keeps its fixed size; the row makes it taller.
    setFixedSize(int(std::lround(601 * FScaleX)), int(std::lround((shown ? 33 + 25 : 33) * FScaleY)));
    const int top = int(std::lround(33 * FScaleY));
    const int height = int(std::lround(21 * FScaleY));
    cmbDomain->setGeometry(int(std::lround(424 * FScaleX)), top, int(std::lround(169 * FScaleX)), height);
    for (QWidget* w : std::initializer_list<QWidget*>{edtKeyword, edtTitle, edtTags, edtExpires})
        w->move(w->x(), top);
    if (!shown)
        return;
    const QString name =
        info ? QString::fromUtf8(info->name.data(), qsizetype(info->name.size())) : QString();
    auto offer = [&name](QWidget* box, bool has, const QString& missing) {
        box->setEnabled(has);
        box->setToolTip(has ? QString() : toolkit::PlainTip(name + " " + missing));
    };
    offer(edtKeyword, info && info->takesKeyword, tr("takes no keyword"));
    offer(edtTitle, info && info->takesTitle, tr("keeps no title"));
    offer(cmbDomain, info && info->hasDomains, tr("has no domains to choose from"));
    offer(edtTags, info && info->makes.tags, tr("keeps no tags"));
    offer(edtExpires, info && info->makes.expiry, tr("sets no expiry"));
    if (edtTags->isEnabled())
        edtTags->setToolTip(tr("Tags for the link, separated by commas"));
    if (edtExpires->isEnabled())
        edtExpires->setToolTip(tr("When the link stops working: 90m, 12h, 7d, 2w, or a date (2026-12-31)"));
    // Pref's choice first; this link may take another of the domains Pref listed.
    cmbDomain->clear();
    cmbDomain->addItem(tr("(the service's default)"), QString());
    for (const std::string& domain : FDomains)
        cmbDomain->addItem(QString::fromStdString(domain), QString::fromStdString(domain));
    const QString chosen = QString::fromStdString(Account().domain);
    if (!chosen.isEmpty() && cmbDomain->findData(chosen) < 0)
        cmbDomain->addItem(chosen, chosen);
    cmbDomain->setCurrentIndex(std::max(0, cmbDomain->findData(chosen)));
}

void TfrmMain::SetBusy(bool busy)
{
    // The box still shows the last link while the next is under way: nothing to copy until it is in.
    btnCopy->setEnabled(!busy);
    btnShort->setEnabled(!busy);
    N1->setEnabled(!busy);
    if (busy)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

void TfrmMain::LoadSettings()
{
    for (const engine::Notice& notice : FCore.Load())
        toolkit::ShowMessage(notice.text);
}

void TfrmMain::SaveSettings()
{
    FCore.Save();
}

} // namespace app
