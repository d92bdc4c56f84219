// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/untOptions.h"

#include "app/AccountsDialog.h"

#include "desktop/GlobalShortcut.h"
#include "desktop/PortalShortcut.h"
#include "engine/Settings.h"
#include "engine/Shortener.h"
#include "engine/services/LinkService.h"
#include "system/SysUtils.h"
#include "toolkit/Application.h"
#include "toolkit/Dialogs.h"
#include "toolkit/Forms.h"
#include "toolkit/ShortcutEdit.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <sodium.h>

namespace app
{

namespace
{

QString Words(std::string_view text)
{
    return QString::fromStdString(engine::services::ServiceText(text));
}

} // namespace

TfrmOptions::TfrmOptions(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint)
{
    setWindowTitle(tr("Preferences"));
    setFont(toolkit::DesignFont());

    MakeAccountBoxes();
    MakeDomainBoxes();
    MakeOptionBoxes();
    MakeButtons();
    setTabOrder(cmbService, btnRemoveService);
    setTabOrder(btnRemoveService, edtServer);
    setTabOrder(edtServer, edtLogin);
    setTabOrder(edtLogin, edtAPIKey);
    setTabOrder(edtAPIKey, edtHotkey);
    setTabOrder(edtHotkey, cmbDomain);
    setTabOrder(cmbDomain, btnDomains);
    setTabOrder(btnDomains, cmbLanguage);
    setTabOrder(cmbLanguage, chkLinkFields);
    setTabOrder(chkLinkFields, chkHistory);
    setTabOrder(chkHistory, chkNotify);
    setTabOrder(chkNotify, btnClearHistory);
    setTabOrder(btnClearHistory, btnTest);
    setTabOrder(btnTest, btnCancel);
    setTabOrder(btnCancel, btnOK);
    ServiceChanged();
    edtLogin->setFocus();
    // Where it was designed, wherever the main window happens to be, as long as it fits on the screen.
    toolkit::PlaceOnScreen(this, QPoint(192, 124));
    toolkit::KeepShortcutKeysOutOfFields(this);
}

void TfrmOptions::MakeAccountBoxes()
{
    cmbService = new QComboBox(this);
    cmbService->setAccessibleName(tr("Service"));
    btnRemoveService = new QToolButton(this);
    btnRemoveService->setText(QString::fromUtf8("\u2715"));
    btnRemoveService->setAccessibleName(tr("Remove this imported service"));
    btnRemoveService->setToolTip(tr("Remove this imported service; asks first"));
    btnRemoveService->setFocusPolicy(Qt::StrongFocus);
    btnRemoveService->hide();
    toolkit::Connect(btnRemoveService, &QToolButton::clicked, this, &TfrmOptions::RemoveService);
    FillServices();

    edtServer = new QLineEdit(this);
    edtServer->setAccessibleName(tr("Server"));
    edtServer->setPlaceholderText("https://");

    edtLogin = new QLineEdit(this);
    edtLogin->setAccessibleName(tr("Your account:"));

    edtAPIKey = new QLineEdit(this);
    edtAPIKey->setEchoMode(QLineEdit::Password);
    edtAPIKey->setAccessibleName(tr("API Key"));

    // A global shortcut: one chord, empty for none.
    auto* hotkey = new toolkit::ShortcutEdit(this);
    edtHotkey = hotkey;
    hotkey->setAccessibleName(tr("Shortcut"));
    if (!desktop::GlobalShortcut::Available() && !desktop::PortalShortcutAvailable()) {
        edtHotkey->setEnabled(false);
        edtHotkey->setToolTip(tr("Global shortcuts are not available on this desktop."));
        if (auto* part = edtHotkey->findChild<QLineEdit*>())
            part->setPlaceholderText(tr("not available on this desktop"));
    }

    // Mnemonics only on captions of our own: the account's captions change with the service.
    lblService = new QLabel(tr("&Service:"), this);
    lblService->setBuddy(cmbService);
    lblServer = new QLabel(tr("Se&rver:"), this);
    lblServer->setBuddy(edtServer);
    lblAccount = new QLabel(tr("Your account:"), this);
    lblAccount->setTextFormat(Qt::PlainText); // an imported definition's caption
    lblAccount->setBuddy(edtLogin);
    lblAPIKey = new QLabel(tr("API Key"), this);
    lblAPIKey->setTextFormat(Qt::PlainText);
    lblAPIKey->setBuddy(edtAPIKey);
    lblHotkey = new QLabel(tr("S&hortcut:"), this);
    lblHotkey->setBuddy(edtHotkey);
}

void TfrmOptions::MakeDomainBoxes()
{
    cmbDomain = new QComboBox(this);
    cmbDomain->setAccessibleName(tr("Domain"));
    cmbDomain->addItem(tr("(the service's default)"), QString());
    lblDomain = new QLabel(tr("&Domain:"), this);
    lblDomain->setBuddy(cmbDomain);
    btnDomains = new QToolButton(this);
    btnDomains->setText(QString::fromUtf8("\u21bb"));
    btnDomains->setAccessibleName(tr("List the domains again"));
    btnDomains->setToolTip(tr("List the account's domains again"));
    btnDomains->setFocusPolicy(Qt::StrongFocus);
    connect(btnDomains, &QToolButton::clicked, this, [this] { FetchDomains(); });
    // The hint line, and the domains, follow what is filled in.
    for (QLineEdit* box : {edtServer, edtAPIKey})
        connect(box, &QLineEdit::editingFinished, this, [this] { FetchDomains(); });
    lblDomainHint = new QLabel(this);
    // The test's answer quotes the server.
    lblDomainHint->setTextFormat(Qt::PlainText);
    lblDomainHint->setWordWrap(true);
    // A change to what the test was sent with makes its answer stale.
    for (QLineEdit* box : {edtServer, edtLogin, edtAPIKey})
        connect(box, &QLineEdit::textEdited, this, [this] {
            if (check_)
                check_->Abort();
            btnTest->setEnabled(cmbService->currentIndex() >= 0 && Services().Find(Service()) != nullptr);
            ShowTestResult({}, false);
        });
}

void TfrmOptions::MakeOptionBoxes()
{
    // Read at start: the window's texts are made once, so a change shows from the next start on.
    cmbLanguage = new QComboBox(this);
    cmbLanguage->addItem(tr("System"), QString());
    cmbLanguage->addItem(tr("English"), QStringLiteral("en"));
    cmbLanguage->addItem(tr("Russian"), QStringLiteral("ru"));
    cmbLanguage->setToolTip(tr("The language of the windows and messages, from the next start on"));
    lblLanguage = new QLabel(tr("&Language:"), this);
    lblLanguage->setBuddy(cmbLanguage);
    chkLinkFields = new QCheckBox(tr("&Keyword and title"), this);
    chkLinkFields->setToolTip(tr("A second row in the window for each link's keyword, title and domain"));
    chkHistory = new QCheckBox(tr("Keep a histor&y"), this);
    chkHistory->setToolTip(tr("Every link made is kept in history.sqlite beside the settings"));
    chkNotify = new QCheckBox(tr("Tell me &when a link is made"), this);
    chkNotify->setToolTip(tr("A link made from the tray or the shortcut is told in a notification, with "
                             "buttons to copy, open or show it; failures are always told"));
}

void TfrmOptions::MakeButtons()
{
    btnClearHistory = new QPushButton(tr("&Clear history…"), this);
    btnClearHistory->setAutoDefault(false);
    btnClearHistory->setToolTip(tr("Remove every link kept in the history; asks first"));
    toolkit::Connect(btnClearHistory, &QPushButton::clicked, this, [this] {
        if (!ClearHistory || !toolkit::Confirm(tr("Clear the history? Every link kept in it is removed, "
                                                  "and this cannot be undone.")
                                                   .toStdString()))
            return;
        const bool gone = ClearHistory();
        btnClearHistory->setEnabled(false);
        btnClearHistory->setToolTip(tr("The history was cleared"));
        if (!gone)
            toolkit::ShowMessage(tr("The history is cleared. Another Snipwell window or command is still "
                                    "reading it, so the old links leave the file on the disk once that "
                                    "one ends.")
                                     .toStdString());
    });

    btnAccounts = new QPushButton(tr("&Accounts…"), this);
    btnAccounts->setAutoDefault(false);
    btnAccounts->setToolTip(
        tr("More accounts beside this one, and rules that send a host's links to one of them"));
    toolkit::Connect(btnAccounts, &QPushButton::clicked, this, [this] {
        if (ManageAccounts)
            ManageAccounts();
    });

    btnTest = new QPushButton(tr("&Test"), this);
    btnTest->setAutoDefault(false);
    btnTest->setToolTip(tr("Send the service one request that changes nothing, and say here what happened"));
    connect(btnTest, &QPushButton::clicked, this, [this] { TestClicked(); });

    // OK stays in the bottom right corner, where it always was, with Cancel beside it; neither is
    // pressed by Enter in a box.
    btnOK = new QPushButton(tr("OK"), this);
    btnCancel = new QPushButton(tr("Cancel"), this);
    for (QPushButton* button : {btnOK, btnCancel}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    toolkit::Connect(btnOK, &QPushButton::clicked, this, &TfrmOptions::OkClicked);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(cmbService, &QComboBox::currentIndexChanged, this, [this] { ServiceChanged(); });
}

TfrmOptions::~TfrmOptions()
{
    // Hiding the dialog in QDialog's destructor moves the focus: no word of it may reach us then.
    disconnect(focusWatch_);
}

void TfrmOptions::ShowDesktopShortcut(const QString& trigger)
{
    const QString said = trigger.isEmpty()
                             ? tr("The desktop holds the shortcut and has not given it keys yet")
                             : tr("The desktop holds the shortcut: %1").arg(trigger);
    desktopShortcut_ = said + tr("; change its keys in the desktop's keyboard settings "
                                 "(on KDE: System Settings → Shortcuts → Snipwell)");
    edtHotkey->setToolTip(desktopShortcut_);
    edtHotkey->setAccessibleDescription(desktopShortcut_);
    Arrange();
    // Said in the hint line while the shortcut's box has the focus.
    if (!focusWatch_)
        focusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this] { UpdateHintLine(); });
    UpdateHintLine();
}

void TfrmOptions::LoadAccount(const engine::Account& account)
{
    SetService(account.service);
    ShowDomains({}, QString::fromStdString(account.domain));
    chkLinkFields->setChecked(account.linkFields);
    chkHistory->setChecked(account.keepHistory);
    chkNotify->setChecked(account.tellMade);
    // A language this build does not ship is kept as it is, shown as the system's choice would be.
    const int language = cmbLanguage->findData(QString::fromStdString(account.language));
    cmbLanguage->setCurrentIndex(std::max(0, language));
    keptLanguage_ = account.language;
    edtServer->setText(QString::fromStdString(account.server));
    edtHotkey->setKeySequence(
        QKeySequence::fromString(QString::fromStdString(account.hotkey), QKeySequence::PortableText));
    edtLogin->setText(QString::fromStdString(account.login));
    edtAPIKey->setText(QString::fromStdString(account.apiKey));
}

void TfrmOptions::StoreAccount(engine::Account& account) const
{
    account.login = sys::Trim(edtLogin->text().toStdString());
    account.apiKey = sys::Trim(edtAPIKey->text().toStdString());
    account.service = engine::StoredServiceId(Service());
    account.server = sys::Trim(edtServer->text().toStdString());
    account.domain =
        cmbDomain->isEnabled() ? cmbDomain->currentData().toString().toStdString() : std::string();
    account.linkFields = chkLinkFields->isChecked();
    account.keepHistory = chkHistory->isChecked();
    account.tellMade = chkNotify->isChecked();
    if (cmbLanguage->currentIndex() > 0 || cmbLanguage->findData(QString::fromStdString(keptLanguage_)) >= 0)
        account.language = cmbLanguage->currentData().toString().toStdString();
    // One chord: the edit box may have recorded more.
    const QKeySequence keys = edtHotkey->keySequence();
    account.hotkey = keys.isEmpty()
                         ? std::string()
                         : QKeySequence(keys[0]).toString(QKeySequence::PortableText).toStdString();
}

void TfrmOptions::SetServices(engine::CustomServices* customs, engine::services::Catalog* catalog)
{
    customs_ = customs;
    catalog_ = catalog;
    FillServices();
    Arrange();
}

const engine::services::Catalog& TfrmOptions::Services() const
{
    return catalog_ ? *catalog_ : engine::services::BuiltInCatalog();
}

void TfrmOptions::FillServices()
{
    const QSignalBlocker quiet(cmbService);
    cmbService->clear();
    bool apart = false;
    for (const engine::services::Catalog::Entry& entry : Services().All()) {
        const engine::services::ServiceInfo& info = *entry;
        if (info.imported && !std::exchange(apart, true))
            cmbService->insertSeparator(cmbService->count());
        cmbService->addItem(Words(info.name), QString::fromUtf8(info.id.data(), qsizetype(info.id.size())));
    }
    // Any service with an HTTP API: a custom-uploader definition (.sxcu) of a URL shortener.
    cmbService->insertSeparator(cmbService->count());
    cmbService->addItem(tr("Import…"), QString::fromLatin1(kImportItem));
    cmbService->setItemData(cmbService->count() - 1, tr("Import a custom-uploader definition (.sxcu)"),
                            Qt::ToolTipRole);
}

bool TfrmOptions::ImportDefinition(const std::string& path)
{
    if (!customs_)
        return false;
    engine::CustomServices::Imported imported;
    try {
        RememberDefinitions();
        imported = customs_->Import(path);
        definitionsChanged_ = true;
    } catch (const std::exception& e) {
        toolkit::ShowMessage(
            tr("The service was not imported: %1").arg(QString::fromStdString(e.what())).toStdString());
        return false;
    }
    // The definition this name stood for until now: a key entered for its host is not for another.
    const engine::services::Catalog::Entry before = Services().Find(imported.id);
    const std::string previousOrigin = before ? std::string(before->origin) : std::string();
    if (catalog_)
        customs_->Register(*catalog_);
    const engine::services::Catalog::Entry now = Services().Find(imported.id);
    const bool moved = !previousOrigin.empty() && now && std::string(now->origin) != previousOrigin;
    if (moved)
        entries_.erase(imported.id);
    FillServices();
    SetService(imported.id);
    if (moved) {
        edtAPIKey->clear();
        edtAPIKey->setModified(true);
        const QString where = now->origin.empty() ? tr("the server you give")
                                                  : QString::fromStdString(std::string(now->origin));
        toolkit::ShowMessage(
            tr("%1 was imported before for %2; this file sends to %3. The key box was emptied: "
               "enter the key for %3 (nothing is sent with the old key).")
                .arg(QString::fromStdString(imported.name), QString::fromStdString(previousOrigin), where)
                .toStdString());
    }
    if (!imported.key.empty()) {
        edtAPIKey->setText(QString::fromStdString(imported.key));
        edtAPIKey->setModified(true);
    } else if (!imported.keyField.empty()) {
        edtAPIKey->setFocus();
    }
    sodium_memzero(imported.key.data(), imported.key.size());
    return true;
}

void TfrmOptions::RememberDefinitions()
{
    if (!customs_ || !definitionsBefore_.empty() || definitionsChanged_)
        return;
    for (const std::string& name : customs_->Names())
        definitionsBefore_[name] = customs_->Snapshot(name);
}

void TfrmOptions::RemoveService()
{
    const engine::services::Catalog::Entry info = Services().Find(Service());
    if (!customs_ || !info || !info->imported)
        return;
    const std::string name = Service().substr(engine::services::kCustomPrefix.size());
    if (!toolkit::ConfirmAction(tr("Remove the imported service %1? Its definition is deleted; a link made "
                                   "with it keeps working.")
                                    .arg(QString::fromStdString(name))
                                    .toStdString(),
                                tr("Remove").toStdString()))
        return;
    RememberDefinitions();
    customs_->Remove(name);
    definitionsChanged_ = true;
    entries_.erase(Service());
    if (catalog_)
        customs_->Register(*catalog_);
    FillServices();
    SetService({});
}

void TfrmOptions::reject()
{
    if (customs_ && definitionsChanged_) {
        toolkit::HandleExceptions([this] {
            for (const std::string& name : customs_->Names())
                if (!definitionsBefore_.count(name))
                    customs_->Restore(name, {});
            for (const auto& [name, before] : definitionsBefore_)
                if (customs_->Snapshot(name) != before)
                    customs_->Restore(name, before);
        });
        if (catalog_)
            customs_->Register(*catalog_);
        definitionsChanged_ = false;
    }
    QDialog::reject();
}

void TfrmOptions::SetService(const std::string& id)
{
    const QString wanted = QString::fromStdString(engine::Account{.service = id}.ServiceId());
    int index = cmbService->findData(wanted);
    if (index < 0) {
        // A newer build's service, or a typo: shown as it is, and never silently replaced by the default.
        cmbService->addItem(tr("Unknown: %1").arg(wanted), wanted);
        index = cmbService->count() - 1;
    }
    cmbService->setCurrentIndex(index);
    ServiceChanged();
}

std::string TfrmOptions::Service() const
{
    return cmbService->currentData().toString().toStdString();
}

void TfrmOptions::ServiceChanged()
{
    if (Service() == kImportItem) {
        // Back to the service shown before while the file is chosen; an import then chooses its own.
        SetService(shownService_);
        const QString file =
            QFileDialog::getOpenFileName(this, tr("Import a service"), QString(),
                                         tr("Custom-uploader definitions (*.sxcu);;All files (*)"));
        if (!file.isEmpty())
            ImportDefinition(file.toStdString());
        return;
    }
    const std::string id = Service();
    if (!shownService_.empty() && shownService_ != id) {
        entries_[shownService_] = {edtServer->text(), edtLogin->text(), edtAPIKey->text(),
                                   cmbDomain->currentData().toString(), edtAPIKey->isModified()};
        const Entries shown = entries_[id]; // empty for a service not shown before
        edtServer->setText(shown.server);
        edtLogin->setText(shown.login);
        edtAPIKey->setText(shown.key);
        edtAPIKey->setModified(shown.keyModified);
        ShowDomains({}, shown.domain);
    }
    if (shownService_ != id) {
        if (check_)
            check_->Abort();
        testResult_.clear();
    }
    shownService_ = id;
    const engine::services::Catalog::Entry info = Services().Find(id);
    btnRemoveService->setVisible(customs_ && info && info->imported);
    if (!info) {
        // Nothing of an unknown service is ours to edit; what pref.xml holds for it stays as it is.
        for (QWidget* w :
             std::initializer_list<QWidget*>{edtServer, lblServer, edtLogin, lblAccount, edtAPIKey, lblAPIKey,
                                             cmbDomain, lblDomain, btnDomains, btnTest})
            w->setEnabled(false);
        edtServer->setPlaceholderText(tr("not known to this version"));
        Arrange();
        return;
    }
    // The credential boxes say what this service wants; a box it does not use is disabled.
    auto caption = [](QLabel* label, QWidget* box, std::string_view text, const QString& unused) {
        const bool used = !text.empty();
        label->setText(used ? Words(text) : unused);
        // Read aloud, and named in messages, without the caption's colon.
        QString name = label->text();
        if (name.endsWith(':'))
            name.chop(1);
        box->setAccessibleName(name);
        box->setEnabled(used);
        label->setEnabled(used);
    };
    // An imported service's key that its file held waits, sealed, for this box.
    if (customs_ && info->imported && edtAPIKey->text().isEmpty() && !edtAPIKey->isModified()) {
        std::string pending = customs_->PendingKey(id.substr(engine::services::kCustomPrefix.size()));
        if (!pending.empty()) {
            edtAPIKey->setText(QString::fromStdString(pending));
            edtAPIKey->setModified(true);
            sodium_memzero(pending.data(), pending.size());
        }
    }
    btnTest->setEnabled(true);
    caption(lblAccount, edtLogin, info->loginCaption, tr("Your account:"));
    caption(lblAPIKey, edtAPIKey, info->keyCaption, tr("API Key"));
    edtAPIKey->setToolTip(toolkit::PlainTip(Words(info->keyHelp)));
    for (QWidget* w : std::initializer_list<QWidget*>{cmbDomain, lblDomain, btnDomains})
        w->setEnabled(info->hasDomains);
    if (isVisible())
        FetchDomains();
    edtServer->setEnabled(info->takesServer);
    lblServer->setEnabled(info->takesServer);
    // An imported definition names its host itself: shown, so the user sees where the key goes.
    edtServer->setPlaceholderText(
        !info->origin.empty()  ? tr("sends to %1").arg(QString::fromStdString(std::string(info->origin)))
        : !info->takesServer   ? tr("not used by this service")
        : info->serverRequired ? tr("https:// (required)")
        : !info->defaultServer.empty()
            ? tr("%1 (the default)").arg(QString::fromStdString(info->defaultServer))
            : tr("https:// (optional)"));
    edtServer->setToolTip(edtServer->placeholderText());
    Arrange();
}

void TfrmOptions::Arrange()
{
    // Drawn for the design font; a larger font widens and heightens the rows by the measured ratio.
    const double sx = toolkit::WidthScale(font(), {{QStringLiteral("Your account:"), 67}});
    const double sy = toolkit::HeightScale(font());
    const auto x = [sx](int designed) { return int(std::lround(designed * sx)); };
    const auto y = [sy](int designed) { return int(std::lround(designed * sy)); };
    // The column of boxes starts after the widest caption any service shows, so the dialog keeps one
    // size whichever service is chosen, and is as wide as the longest service name needs.
    const QFontMetrics metrics(font());
    int widest = 0;
    for (const QString& caption :
         {lblService->text(), lblServer->text(), lblHotkey->text(), lblDomain->text(), lblLanguage->text(),
          tr("Your account:"), tr("API Key")})
        widest = std::max(widest, metrics.horizontalAdvance(caption));
    for (const engine::services::Catalog::Entry& info : Services().All())
        for (std::string_view caption : {info->loginCaption, info->keyCaption})
            widest = std::max(widest, metrics.horizontalAdvance(Words(caption)));
    const QList<QLabel*> labels = {lblService, lblServer, lblAccount, lblAPIKey,
                                   lblHotkey,  lblDomain, lblLanguage};
    const QList<QWidget*> boxes = {cmbService, edtServer, edtLogin,   edtAPIKey,
                                   edtHotkey,  cmbDomain, cmbLanguage};
    const int left = std::max(x(80), 8 + widest + kLabelGap);
    // The service box is as wide as the built-in services' names need: an imported one with a longer
    // name is shortened in the box rather than widening the dialog.
    const int rowHeight = y(21);
    int builtIn = metrics.horizontalAdvance(tr("Import…"));
    for (const engine::services::Catalog::Entry& info : Services().All())
        if (!info->imported)
            builtIn = std::max(builtIn, metrics.horizontalAdvance(Words(info->name)));
    QStyleOptionComboBox option;
    option.initFrom(cmbService);
    const int serviceWidth =
        cmbService->style()
            ->sizeFromContents(QStyle::CT_ComboBox, &option, QSize(builtIn, metrics.height()), cmbService)
            .width() +
        rowHeight + 4;
    const int width = std::max({x(121), serviceWidth, chkNotify->sizeHint().width(),
                                chkLinkFields->sizeHint().width(), chkHistory->sizeHint().width()});
    for (int row = 0; row < boxes.size(); ++row) {
        const int top = y(8) + y(24) * row;
        boxes[row]->setGeometry(left, top, width, rowHeight);
        // As tall as its box and centred in it, the caption stands on the same line as the box's text.
        labels[row]->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        labels[row]->setGeometry(8, top, labels[row]->sizeHint().width(), rowHeight);
    }
    // The service's box leaves room for an imported service's remove button, the domain's for its
    // refresh button; the check boxes and the hint line follow.
    if (btnRemoveService->isVisibleTo(this)) {
        cmbService->setGeometry(left, cmbService->y(), width - rowHeight - 4, rowHeight);
        btnRemoveService->setGeometry(left + width - rowHeight, cmbService->y(), rowHeight, rowHeight);
    }
    const int domainTop = cmbDomain->y();
    cmbDomain->setGeometry(left, domainTop, width - rowHeight - 4, rowHeight);
    btnDomains->setGeometry(left + width - rowHeight, domainTop, rowHeight, rowHeight);
    const int checkTop = y(8) + y(24) * int(boxes.size());
    chkLinkFields->setGeometry(left, checkTop, width, rowHeight);
    chkHistory->setGeometry(left, checkTop + y(24), width, rowHeight);
    chkNotify->setGeometry(left, checkTop + 2 * y(24), width, rowHeight);
    // The hint line grows to the lines its text needs: a test's answer is read whole, never elided. It
    // is at least as tall as the longest of the built-in services' key hints and what the desktop says
    // of its shortcut, so that choosing another service or box keeps the dialog's size.
    const int hintWidth = left + width - 8;
    int hintHeight = std::max(rowHeight, lblDomainHint->heightForWidth(hintWidth));
    QStringList kept{desktopShortcut_};
    for (const engine::services::Catalog::Entry& info : Services().All())
        if (!info->imported)
            kept << Words(info->keyHelp);
    for (const QString& hint : kept)
        hintHeight =
            std::max(hintHeight, QFontMetrics(lblDomainHint->font())
                                     .boundingRect(QRect(0, 0, hintWidth, 10000), Qt::TextWordWrap, hint)
                                     .height());
    lblDomainHint->setGeometry(8, checkTop + 3 * y(24), hintWidth, hintHeight);
    const int clearTop = checkTop + 3 * y(24) + hintHeight + (y(24) - rowHeight);
    btnClearHistory->setGeometry(
        8, clearTop, std::max(x(90), metrics.horizontalAdvance(btnClearHistory->text()) + 16), y(25));
    const int testWidth = std::max(x(60), metrics.horizontalAdvance(btnTest->text()) + 16);
    btnTest->setGeometry(left + width - testWidth, clearTop, testWidth, y(25));
    // OK and Cancel on a row of their own at the foot, right-aligned as dialogs have them.
    const int okTop = clearTop + y(25) + y(8);
    const int buttonWidth = std::max({x(75), metrics.horizontalAdvance(btnCancel->text()) + 16,
                                      metrics.horizontalAdvance(btnOK->text()) + 16});
    const int accountsWidth = std::max(x(75), metrics.horizontalAdvance(btnAccounts->text()) + 16);
    const int right = std::max(left + width, 8 + accountsWidth + 12 + 2 * buttonWidth + 6);
    btnAccounts->setGeometry(8, okTop, accountsWidth, y(25));
    btnOK->setGeometry(right - buttonWidth, okTop, buttonWidth, y(25));
    btnCancel->setGeometry(right - 2 * buttonWidth - 6, okTop, buttonWidth, y(25));
    setFixedSize(right + 8, okTop + y(25) + 8);
}

void TfrmOptions::OkClicked()
{
    const engine::services::Catalog::Entry info = Services().Find(Service());
    // A line break in a key would split the request's headers; no service takes control characters.
    for (QLineEdit* box : {edtLogin, edtAPIKey}) {
        if (box->isEnabled() && engine::HasControlCharacter(sys::Trim(box->text().toStdString()))) {
            toolkit::ShowMessage(tr("%1 holds a control character, such as a line break or a tab. Enter it "
                                    "again without one.")
                                     .arg(box->accessibleName())
                                     .toStdString());
            box->setFocus();
            return;
        }
    }
    QString why;
    const QKeySequence keys = edtHotkey->keySequence();
    if (!keys.isEmpty() && !desktop::GlobalShortcut::Acceptable(QKeySequence(keys[0]), &why)) {
        toolkit::ShowMessage(tr("%1 Add Ctrl, Alt or Super, or leave the box empty.").arg(why).toStdString());
        edtHotkey->setFocus();
        return;
    }
    const std::string server = sys::Trim(edtServer->text().toStdString());
    if (info && info->takesServer && (info->serverRequired || !server.empty()) &&
        !engine::services::IsServerAddress(server)) {
        const QString name = QString::fromStdString(std::string(info->name));
        toolkit::ShowMessage((info->serverRequired ? tr("%1 needs the address of your server, such as "
                                                        "https://example.com or http://localhost:8080/path: "
                                                        "http or https, no query.")
                                                   : tr("%1 takes the address of a server, such as "
                                                        "https://example.com or http://localhost:8080/path: "
                                                        "http or https, no query."))
                                 .arg(name)
                                 .toStdString());
        edtServer->setFocus();
        return;
    }
    done(toolkit::mrOk);
}

bool TfrmOptions::ShowAccounts(engine::Core& core)
{
    AccountsDialog accounts(core, this);
    accounts.exec();
    return accounts.DefaultChanged();
}

bool TfrmOptions::KeyEntered() const
{
    return edtAPIKey->isModified();
}

std::vector<std::string> TfrmOptions::ListedDomains() const
{
    std::vector<std::string> domains;
    for (int i = 1; i < cmbDomain->count(); ++i)
        domains.push_back(cmbDomain->itemData(i).toString().toStdString());
    return domains;
}

void TfrmOptions::ShowDomains(const std::vector<std::string>& domains, const QString& keep)
{
    while (cmbDomain->count() > 1)
        cmbDomain->removeItem(1);
    for (const std::string& domain : domains)
        cmbDomain->addItem(QString::fromStdString(domain), QString::fromStdString(domain));
    if (!keep.isEmpty() && cmbDomain->findData(keep) < 0)
        cmbDomain->addItem(keep, keep); // the stored choice stays, listed or not
    cmbDomain->setCurrentIndex(std::max(0, cmbDomain->findData(keep)));
}

void TfrmOptions::FetchDomains()
{
    const engine::services::Catalog::Entry info = Services().Find(Service());
    // Until there is a key, the hint line says where this service keeps it.
    const QString keyHelp = info && edtAPIKey->isEnabled() && edtAPIKey->text().trimmed().isEmpty()
                                ? Words(info->keyHelp)
                                : QString();
    ShowHint(keyHelp);
    if (!info || !info->hasDomains)
        return;
    engine::Account account;
    StoreAccount(account);
    if (!domainList_)
        domainList_ = std::make_unique<engine::DomainList>(apiBase_, sys::HttpClient::Limits{}, Services());
    const QString keep = cmbDomain->currentData().toString();
    const bool started = domainList_->Fetch(
        account, [this, keep](const std::vector<std::string>& domains, const std::string& error) {
            if (!error.empty()) {
                // The list stays as it is; the reason goes in the hint line, not a box.
                ShowHint(tr("The domains could not be listed: %1").arg(QString::fromStdString(error)));
                return;
            }
            ShowDomains(domains, cmbDomain->currentData().toString().isEmpty()
                                     ? keep
                                     : cmbDomain->currentData().toString());
            ShowHint(domains.empty() ? tr("The account has no domains of its own.") : QString());
        });
    if (!started && keyHelp.isEmpty())
        ShowHint(tr("Enter the server and the key to list the domains."));
}

void TfrmOptions::ShowHint(const QString& hint)
{
    hint_ = hint;
    UpdateHintLine();
}

void TfrmOptions::ShowTestResult(const QString& text, bool ok)
{
    testResult_ = text;
    testOk_ = ok;
    UpdateHintLine();
}

void TfrmOptions::UpdateHintLine()
{
    const bool test = !testResult_.isEmpty();
    const QWidget* focused = QApplication::focusWidget();
    const bool aboutShortcut =
        !desktopShortcut_.isEmpty() && focused && (focused == edtHotkey || edtHotkey->isAncestorOf(focused));
    const QString text = test ? testResult_ : aboutShortcut ? desktopShortcut_ : hint_;
    // Hints and the test's answer alike in the normal colour, read whole: the line is as tall as the
    // longest key hint, and grows for a longer answer.
    lblDomainHint->setAccessibleName(test ? (testOk_ ? tr("Test passed") : tr("Test result")) : tr("Hint"));
    const QString& shown = text;
    lblDomainHint->setToolTip(toolkit::PlainTip(text));
    if (lblDomainHint->text() == shown)
        return;
    lblDomainHint->setText(shown);
    Arrange();
}

void TfrmOptions::TestClicked()
{
    engine::Account account;
    StoreAccount(account);
    if (!check_)
        check_ = std::make_unique<engine::AccountCheck>(apiBase_, sys::HttpClient::Limits{}, Services());
    btnTest->setEnabled(false);
    ShowTestResult(tr("Testing…"), false);
    QPointer<TfrmOptions> self(this);
    check_->Run(account, [self](const engine::AccountCheck::Outcome& outcome) {
        if (!self)
            return;
        self->btnTest->setEnabled(true);
        self->ShowTestResult(QString::fromStdString(outcome.text), outcome.ok);
    });
    sodium_memzero(account.apiKey.data(), account.apiKey.size());
}

void TfrmOptions::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FetchDomains();
}

void TfrmOptions::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        // As Cancel: closed, nothing kept.
        reject();
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter presses the button that has the focus, and only that.
        if (focusWidget() == btnOK)
            btnOK->click();
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

} // namespace app
