// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/untMain.h"

#include "app/HistoryWindow.h"
#include "app/LinkRow.h"
#include "app/Program.h"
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
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <cmath>
#include <cstring>
#include <limits>

namespace app
{

namespace
{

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
      FDesk(new Desk(std::move(environment), this))
{
    setWindowTitle("Snipwell");
    setWindowIcon(ProgramIcon());
    static const bool accessibleAsWindow = (QAccessible::installFactory(MainWindowAccessible), true);
    (void)accessibleAsWindow;
    setAccessibleName("Snipwell");
    setFont(toolkit::DesignFont());
    // The widths the captions and the sample short link take in the design font.
    const QString sample = QString::fromStdString(SampleShortLink());
    const StripScale scale{toolkit::WidthScale(font(), {{sample, 90}, {"Short it!", 38}, {"Pref", 20}}),
                           toolkit::HeightScale(font())};
    setFixedSize(scale.X(601), scale.Y(33));
    toolkit::PlaceOnScreen(this, QPoint(192, 124));

    const QString makerSite = QString::fromStdString(MakerSiteAddress());
    edtShort = toolkit::MakeEdit(this, makerSite + "/", tr("Long link"), scale.Box(40, 321));
    btnShort = toolkit::MakeButton(this, "Short it!", "Short it!", scale.Box(368, 49));
    edtShorted = toolkit::MakeLinkEdit(this, sample, tr("Short link"), scale.Box(424, 105));
    btnPaste = toolkit::MakeButton(this, ">", tr("Paste link"), scale.Box(8, 25));
    btnCopy = toolkit::MakeButton(this, ">", tr("Copy short link"), scale.Box(536, 25));
    Button1 = toolkit::MakeButton(this, "Pref", "Pref", scale.Box(568, 25));
    FScale = scale;
    FLinkRow = new LinkRow(this, *FDesk, scale);
    edtKeyword = FLinkRow->edtKeyword;
    edtTitle = FLinkRow->edtTitle;
    edtTags = FLinkRow->edtTags;
    edtExpires = FLinkRow->edtExpires;
    cmbDomain = FLinkRow->cmbDomain;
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

    ConnectStrip();
    MakeTrayMenu();
    CoolTrayIcon1 = new desktop::TCoolTrayIcon(this);
    CoolTrayIcon1->SetIcon(ProgramIcon());
    CoolTrayIcon1->SetHint(tr("Shorten your links!"));
    CoolTrayIcon1->SetPopupMenu(PopupMenu1);
    CoolTrayIcon1->SetMinimizeToTray(true);
    CoolTrayIcon1->OnClick = toolkit::Guarded(this, &TfrmMain::CoolTrayIcon1Click);
    FDesk->SetView(this, CoolTrayIcon1);
    FDesk->SetAsker([this](const engine::services::Question& question) { return Ask(question); });
    FWaiting = new QTimer(this);
    FWaiting->setSingleShot(true);
    FWaiting->setInterval(1000);
    connect(FWaiting, &QTimer::timeout, this, &TfrmMain::ShowWaiting);
    connect(FDesk, &Desk::busyChanged, this, &TfrmMain::SetBusy);
    connect(FDesk, &Desk::expandingChanged, N6, [this](bool expanding) { N6->setEnabled(!expanding); });
    toolkit::Connect(FDesk, &Desk::accountChanged, this, &TfrmMain::ArrangeLinkRow);
    toolkit::Connect(FDesk, &Desk::historyChanged, this, &TfrmMain::ShowRecent);
    connect(FDesk, &Desk::windowWanted, this, &TfrmMain::Activate);

    MakeWindowMenu();

    // The long link is what the user came for.
    edtShort->setFocus();
    toolkit::HandleExceptions([this] { FormCreate(); });
    toolkit::KeepShortcutKeysOutOfFields(this);
}

void TfrmMain::ConnectStrip()
{
    toolkit::Connect(btnShort, &QPushButton::clicked, this, &TfrmMain::btnShortClick);
    // Enter in the link's boxes does what "Short it!" does.
    for (QLineEdit* box : {edtShort, edtKeyword, edtTitle, edtTags, edtExpires})
        connect(box, &QLineEdit::returnPressed, this, [this] {
            if (btnShort->isEnabled())
                btnShort->click();
        });
    toolkit::Connect(btnPaste, &QPushButton::clicked, this, &TfrmMain::btnPasteClick);
    toolkit::Connect(btnCopy, &QPushButton::clicked, this, &TfrmMain::btnCopyClick);
    toolkit::Connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
}

void TfrmMain::MakeTrayMenu()
{
    PopupMenu1 = new QMenu(this);
    N1 = PopupMenu1->addAction(tr("Shorten"));
    toolkit::Connect(N1, &QAction::triggered, this, &TfrmMain::N1Click);
    N6 = PopupMenu1->addAction(tr("Expand", "where a short link leads"));
    N6->setToolTip(tr("Where does the short link on the clipboard lead? Nothing is opened"));
    toolkit::Connect(N6, &QAction::triggered, this, &TfrmMain::N6Click);
    PopupMenu1->addSeparator();
    N2 = PopupMenu1->addAction(tr("History…"));
    toolkit::Connect(N2, &QAction::triggered, this, &TfrmMain::ShowHistory);
    N7 = PopupMenu1->addAction(tr("Shorten many…"));
    toolkit::Connect(N7, &QAction::triggered, this, [this] { FDesk->ShowBulk(); });
    // The rest of what the window offers, for a window that lives in the tray.
    N3 = new QAction(tr("Show"), this);
    toolkit::Connect(N3, &QAction::triggered, this, &TfrmMain::Activate);
    N4 = new QAction(tr("Preferences…"), this);
    toolkit::Connect(N4, &QAction::triggered, this, [this] { Button1Click(); });
    N5 = new QAction(tr("Quit"), this);
    connect(N5, &QAction::triggered, this, &QWidget::close);
    PopupMenu1->addAction(N3);
    PopupMenu1->addAction(N4);
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(N5);
    // A recent link's tooltip is its long link; a menu hides tooltips unless told.
    PopupMenu1->setToolTipsVisible(true);
    // The recent links are read when the menu opens: the history is never opened at start-up.
    toolkit::Connect(PopupMenu1, &QMenu::aboutToShow, this, &TfrmMain::ShowRecent);
}

void TfrmMain::MakeWindowMenu()
{
    // X11 leaves the title-bar menu to the window manager, so the window carries its own window menu.
    FWindowMenu = new QMenu(this);
    AddWindowCommand(tr("Minimize"), SC_MINIMIZE);
    AddWindowCommand(tr("Close"), SC_CLOSE);
    // These two also answer their keys while the menu is closed, and the menu shows the keys.
    for (auto [action, keys] :
         {std::pair{AddWindowCommand(tr("History…"), kHistoryCommand), QKeySequence("Ctrl+H")},
          std::pair{AddWindowCommand(tr("Shorten many…"), kBulkCommand), QKeySequence("Ctrl+M")},
          std::pair{AddWindowCommand(tr("About Snipwell"), kAboutCommand),
                    QKeySequence(QKeySequence::HelpContents)}}) {
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        action->setShortcutVisibleInContextMenu(true);
        addAction(action);
    }
}

TfrmMain::~TfrmMain() = default;

QAction* TfrmMain::AddWindowCommand(const QString& caption, std::uint32_t command)
{
    QAction* action = FWindowMenu->addAction(caption);
    action->setData(QVariant::fromValue(command));
    toolkit::Connect(action, &QAction::triggered, this, [this, command] { WMSysCommand(command); });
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
    // A request that keeps the user waiting can be given up.
    if (event->key() == Qt::Key_Escape && FDesk->Busy()) {
        FDesk->Cancel();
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
        FDesk->Abort();
        emit closed();
    }
}

void TfrmMain::FormCreate()
{
    FWindowMenu->addSeparator();
    AddWindowCommand(QString::fromStdString(MakerSiteCaption()), kMakerSiteCommand);
    FDesk->Start(true);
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
    case kBulkCommand:
        FDesk->ShowBulk();
        break;
    case kAboutCommand:
        toolkit::ShowAbout(tr("About Snipwell").toStdString(), AboutText(), ProgramIcon());
        break;
    default:
        break;
    }
}

void TfrmMain::btnShortClick()
{
    const std::optional<engine::LinkChoice> choice = FLinkRow->Choice();
    if (!choice)
        return;
    ShortenUrl(
        edtShort->text().toStdString(),
        [this](const std::string& shortLink) {
            toolkit::SetTextFromEnd(edtShorted, QString::fromStdString(shortLink));
            // A keyword and a title belong to one link; after a failure they stay for editing.
            if (!shortLink.empty())
                FLinkRow->Clear();
        },
        *choice);
}

void TfrmMain::btnPasteClick()
{
    toolkit::SetTextFromStart(edtShort, QString::fromStdString(desktop::ClipboardText()));
}

void TfrmMain::btnCopyClick()
{
    desktop::SetClipboardText(edtShorted->text().toStdString());
    // ">" says nothing of what it did: a brief word where the user looks, at the button.
    const QString told = edtShorted->text().isEmpty() ? tr("Nothing to copy") : tr("Copied");
    QToolTip::showText(btnCopy->mapToGlobal(QPoint(0, btnCopy->height())), told, btnCopy, {}, 1500);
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

void TfrmMain::N1Click()
{
    FDesk->ShortenClipboard();
}

void TfrmMain::N6Click()
{
    FDesk->ExpandClipboard();
}

void TfrmMain::Button1Click(const std::string& importDefinition)
{
    FDesk->ShowPref(importDefinition);
}

bool TfrmMain::ShortenUrl(const std::string& link, std::function<void(const std::string&)> whenDone,
                          const engine::LinkChoice& choice)
{
    return FDesk->Shorten(link, std::move(whenDone), choice);
}

void TfrmMain::ShowRecent()
{
    for (QAction* action : PopupMenu1->actions()) {
        if (action != N1 && action != N2 && action != N3 && action != N4 && action != N5 && action != N6 &&
            action != N7) {
            PopupMenu1->removeAction(action);
            if (QMenu* list = action->menu())
                list->deleteLater(); // "Shorten with", made anew each time
            else
                action->deleteLater();
        }
    }
    for (QAction* kept : {N6, N2, N7, N3, N4, N5})
        PopupMenu1->removeAction(kept);
    // With several accounts, "Shorten" uses the default (or a rule's) and this list any other.
    if (FDesk->Core().RefreshAccounts())
        ArrangeLinkRow();
    const std::vector<const engine::Account*> accounts = FDesk->Core().Accounts();
    if (accounts.size() > 1) {
        auto* with = new QMenu(tr("Shorten with"), PopupMenu1);
        for (const engine::Account* account : accounts) {
            const std::string name = FDesk->Core().NameOf(*account);
            QAction* action = with->addAction(QString::fromStdString(name).replace('&', "&&"));
            toolkit::Connect(action, &QAction::triggered, this,
                             [this, name] { FDesk->ShortenClipboardWith(name); });
        }
        PopupMenu1->addMenu(with);
    }
    PopupMenu1->addAction(N6);
    const std::vector<engine::HistoryEntry> recent = FDesk->Recent(5);
    if (!recent.empty())
        PopupMenu1->addSeparator();
    for (const engine::HistoryEntry& entry : recent) {
        // Choosing one puts it on the clipboard, as "Shorten" would have left it.
        // Its end is what tells one short link from another: a long one loses its middle.
        const QString shortLink = QString::fromStdString(entry.shortLink);
        QAction* action = PopupMenu1->addAction(
            PopupMenu1->fontMetrics()
                .elidedText(shortLink, Qt::ElideMiddle, PopupMenu1->fontMetrics().averageCharWidth() * 48)
                .replace('&', "&&"));
        action->setToolTip(toolkit::PlainTip(QString::fromStdString(entry.longLink)));
        toolkit::Connect(action, &QAction::triggered, this, [link = entry.shortLink] {
            desktop::SetClipboardText(link, desktop::ClipboardReach::Unfocused);
        });
    }
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(N2);
    PopupMenu1->addAction(N7);
    PopupMenu1->addAction(N3);
    PopupMenu1->addAction(N4);
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(N5);
}

HistoryWindow* TfrmMain::HistoryWindow() const
{
    return FDesk->History();
}

void TfrmMain::ShowHistory()
{
    FDesk->ShowHistory();
}

void TfrmMain::ArrangeLinkRow()
{
    // The strip keeps its fixed size; the row makes it taller.
    const bool shown = FLinkRow->Arrange();
    setFixedSize(FScale.X(601), FScale.Y(shown ? 33 + 25 : 33));
}

std::optional<std::string> TfrmMain::Ask(const engine::services::Question& question)
{
    bool ok = false;
    QString answer;
    const QString title = QString::fromStdString(question.title);
    if (question.kind == engine::services::Question::Kind::Select) {
        QStringList options;
        for (const std::string& option : question.options)
            options << QString::fromStdString(option);
        answer = QInputDialog::getItem(nullptr, windowTitle(), tr("Choose one:"), options, 0, false, &ok);
    } else {
        answer = QInputDialog::getText(nullptr, windowTitle(), title.isEmpty() ? tr("Value:") : title + ":",
                                       QLineEdit::Normal, QString::fromStdString(question.defaultValue), &ok);
    }
    return ok ? std::optional<std::string>(answer.toStdString()) : std::nullopt;
}

void TfrmMain::SetBusy(bool busy)
{
    // The box still shows the last link while the next is under way: nothing to copy until it is in.
    btnCopy->setEnabled(!busy);
    btnShort->setEnabled(!busy);
    N1->setEnabled(!busy);
    if (busy) {
        setCursor(Qt::BusyCursor);
        FWaiting->start();
        return;
    }
    unsetCursor();
    FWaiting->stop();
    if (FWaitShown) {
        FWaitShown = false;
        edtShorted->setPlaceholderText({});
        toolkit::SetTextFromEnd(edtShorted, FShortBefore);
    }
}

void TfrmMain::ShowWaiting()
{
    // Past a second, greyed buttons alone look like a hang: the short box says what is awaited.
    FShortBefore = edtShorted->text();
    FWaitShown = true;
    edtShorted->clear();
    edtShorted->setPlaceholderText(tr("Waiting for the server… Esc cancels"));
}

void TfrmMain::LoadSettings()
{
    FDesk->LoadSettings();
}

void TfrmMain::SaveSettings()
{
    FDesk->SaveSettings();
}

} // namespace app
