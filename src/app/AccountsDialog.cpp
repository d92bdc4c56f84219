// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AccountsDialog.h"

#include "engine/services/LinkService.h"
#include "system/SysUtils.h"
#include "toolkit/Application.h"
#include "toolkit/Dialogs.h"
#include "toolkit/Forms.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <sodium.h>

namespace app
{

namespace
{

QString Text(const std::string& text)
{
    return QString::fromStdString(sys::Printable(text));
}

} // namespace

AccountsDialog::AccountsDialog(engine::Core& core, QWidget* parent) : QDialog(parent), core_(core)
{
    setWindowTitle(tr("Accounts"));
    lstAccounts = new QListWidget(this);
    lstAccounts->setAccessibleName(tr("Accounts"));
    btnAdd = new QPushButton(tr("&Add…"), this);
    btnRename = new QPushButton(tr("Re&name…"), this);
    btnRemove = new QPushButton(tr("&Remove"), this);
    btnDefault = new QPushButton(tr("Make &default"), this);
    btnDefault->setToolTip(tr("Used where no account is chosen and no rule applies"));
    btnKey = new QPushButton(tr("&Key…"), this);
    btnKey->setToolTip(tr("Enter the account's API key again"));

    tblRules = new QTableWidget(0, 3, this);
    tblRules->setAccessibleName(tr("Rules"));
    tblRules->setHorizontalHeaderLabels({tr("Host"), tr("Account"), tr("Domain")});
    // The host is what tells one rule from another: it takes the room the others leave.
    tblRules->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    tblRules->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    tblRules->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    tblRules->verticalHeader()->hide();
    tblRules->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblRules->setSelectionMode(QAbstractItemView::SingleSelection);
    tblRules->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblRules->setTabKeyNavigation(false);
    edtRuleHost = new QLineEdit(this);
    edtRuleHost->setAccessibleName(tr("Rule's host"));
    edtRuleHost->setPlaceholderText(tr("*.example.org"));
    cmbRuleAccount = new QComboBox(this);
    cmbRuleAccount->setAccessibleName(tr("Rule's account"));
    edtRuleDomain = new QLineEdit(this);
    edtRuleDomain->setAccessibleName(tr("Rule's domain"));
    edtRuleDomain->setPlaceholderText(tr("domain (optional)"));
    btnAddRule = new QPushButton(tr("Add r&ule"), this);
    btnRemoveRule = new QPushButton(tr("Remove rul&e"), this);
    edtTestLink = new QLineEdit(this);
    edtTestLink->setAccessibleName(tr("Test link"));
    edtTestLink->setPlaceholderText(tr("A long link, to see which account it goes to"));
    lblTestResult = new QLabel(this);
    lblTestResult->setWordWrap(true);
    lblTestResult->setTextFormat(Qt::PlainText);
    btnClose = new QPushButton(tr("Close"), this);
    for (QPushButton* button : {btnAdd, btnRename, btnRemove, btnDefault, btnKey, btnAddRule, btnRemoveRule})
        button->setAutoDefault(false);

    auto* accountButtons = new QHBoxLayout;
    for (QPushButton* button : {btnAdd, btnRename, btnRemove, btnDefault, btnKey})
        accountButtons->addWidget(button);
    auto* ruleRow = new QHBoxLayout;
    ruleRow->addWidget(edtRuleHost, 2);
    ruleRow->addWidget(cmbRuleAccount, 2);
    ruleRow->addWidget(edtRuleDomain, 1);
    ruleRow->addWidget(btnAddRule);
    ruleRow->addWidget(btnRemoveRule);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lstAccounts, 1);
    layout->addLayout(accountButtons);
    auto* rulesCaption = new QLabel(tr("Rules: links of a host go to an account"), this);
    rulesCaption->setBuddy(tblRules);
    layout->addWidget(rulesCaption);
    layout->addWidget(tblRules, 1);
    layout->addLayout(ruleRow);
    layout->addWidget(edtTestLink);
    layout->addWidget(lblTestResult);
    auto* closeRow = new QHBoxLayout;
    closeRow->addStretch(1);
    closeRow->addWidget(btnClose);
    layout->addLayout(closeRow);

    toolkit::Connect(btnAdd, &QPushButton::clicked, this, &AccountsDialog::AskForAccount);
    toolkit::Connect(btnRename, &QPushButton::clicked, this, [this] {
        const engine::Account* chosen = Chosen();
        if (!chosen)
            return;
        bool ok = false;
        const QString name = QInputDialog::getText(this, tr("Rename"), tr("New name:"), QLineEdit::Normal,
                                                   QString::fromStdString(core_.NameOf(*chosen)), &ok);
        if (ok)
            Act(RenameChosen(name.toStdString()));
    });
    toolkit::Connect(btnRemove, &QPushButton::clicked, this, [this] {
        const engine::Account* chosen = Chosen();
        if (chosen && toolkit::Confirm(tr("Remove the account %1 and its rules? The links it made stay in "
                                          "the history.")
                                           .arg(QString::fromStdString(core_.NameOf(*chosen)))
                                           .toStdString()))
            Act(RemoveChosen());
    });
    // The default account is never removed: the button says so before it is pressed, not after.
    connect(lstAccounts, &QListWidget::currentRowChanged, this, [this](int row) {
        btnRemove->setEnabled(row > 0);
        btnRemove->setToolTip(row > 0 ? QString()
                                      : tr("The default account stays: make another one the default first"));
    });
    toolkit::Connect(btnDefault, &QPushButton::clicked, this, [this] { Act(MakeChosenDefault()); });
    toolkit::Connect(btnKey, &QPushButton::clicked, this, [this] {
        const engine::Account* chosen = Chosen();
        if (!chosen)
            return;
        bool ok = false;
        QString key = QInputDialog::getText(
            this, tr("API key"), tr("The API key of %1:").arg(QString::fromStdString(core_.NameOf(*chosen))),
            QLineEdit::Password, {}, &ok);
        std::string typed = key.trimmed().toStdString();
        key.fill(QChar(' '));
        if (ok)
            Act(SetChosenKey(typed));
        sodium_memzero(typed.data(), typed.size());
    });
    toolkit::Connect(btnAddRule, &QPushButton::clicked, this, [this] {
        Act(AddRule(edtRuleHost->text().toStdString(), cmbRuleAccount->currentText().toStdString(),
                    edtRuleDomain->text().toStdString()));
    });
    toolkit::Connect(btnRemoveRule, &QPushButton::clicked, this, [this] { Act(RemoveChosenRule()); });
    toolkit::Connect(edtTestLink, &QLineEdit::textChanged, this, &AccountsDialog::ShowTest);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    core_.RefreshAccounts();
    Reload();
    resize(fontMetrics().averageCharWidth() * 90, sizeHint().height());
    toolkit::KeepShortcutKeysOutOfFields(this);
}

const engine::Account* AccountsDialog::Chosen() const
{
    const int row = lstAccounts->currentRow();
    const std::vector<const engine::Account*> all = core_.Accounts();
    return row >= 0 && row < int(all.size()) ? all[std::size_t(row)] : nullptr;
}

void AccountsDialog::Reload()
{
    const int row = std::max(0, lstAccounts->currentRow());
    lstAccounts->clear();
    cmbRuleAccount->clear();
    const std::vector<const engine::Account*> all = core_.Accounts();
    for (const engine::Account* account : all) {
        const engine::services::Catalog::Entry info = core_.Catalog().Find(account->service);
        const QString service = info ? QString::fromStdString(engine::services::ServiceText(info->name))
                                     : Text(account->ServiceId());
        QString line =
            account->server.empty()
                ? tr("%1 — %2").arg(Text(core_.NameOf(*account)), service)
                : tr("%1 — %2 at %3").arg(Text(core_.NameOf(*account)), service, Text(account->server));
        if (account == all.front())
            line += " " + tr("(default)");
        lstAccounts->addItem(line);
        cmbRuleAccount->addItem(QString::fromStdString(core_.NameOf(*account)));
    }
    lstAccounts->setCurrentRow(std::min(row, lstAccounts->count() - 1));
    btnRemove->setEnabled(lstAccounts->currentRow() > 0);
    tblRules->setRowCount(0);
    for (const engine::AccountRule& rule : core_.Rules()) {
        const engine::Account* known = core_.AccountWithId(rule.account);
        const QString account = known ? Text(core_.NameOf(*known)) : tr("(an account that is gone)");
        const int at = tblRules->rowCount();
        tblRules->insertRow(at);
        tblRules->setItem(at, 0, new QTableWidgetItem(Text(rule.host)));
        tblRules->setItem(at, 1, new QTableWidgetItem(account));
        tblRules->setItem(at, 2, new QTableWidgetItem(Text(rule.domain)));
    }
    btnRemoveRule->setEnabled(tblRules->rowCount() > 0);
    ShowTest();
}

void AccountsDialog::ShowTest()
{
    const std::string link = sys::Trim(edtTestLink->text().toStdString());
    if (link.empty()) {
        lblTestResult->clear();
        return;
    }
    if (!engine::services::IsOneLink(link)) {
        lblTestResult->setText(tr("Not a web link."));
        return;
    }
    const engine::AccountRule* rule = core_.RuleFor(link);
    const engine::Account* account = core_.AccountFor(link, {});
    const QString name = account ? Text(core_.NameOf(*account)) : QString();
    lblTestResult->setText(rule ? tr("Goes to %1, by the rule for %2.").arg(name, Text(rule->host))
                                : tr("Goes to %1, the default account: no rule matches.").arg(name));
}

std::string AccountsDialog::Kept(const sys::Problem& refused)
{
    if (refused)
        return refused.Why();
    std::vector<std::string> lost;
    try {
        lost = core_.Save();
    } catch (const std::exception& e) {
        return e.what();
    }
    Reload();
    std::string said;
    for (const std::string& why : lost)
        said += (said.empty() ? "" : "\n") + why;
    return said;
}

void AccountsDialog::Act(const std::string& why)
{
    if (!why.empty())
        toolkit::ShowMessage(why);
}

std::string AccountsDialog::Add(engine::Account account)
{
    const std::string lookAlike = core_.LookAlikeAccount(account.name);
    const sys::Problem why = core_.AddAccount(std::move(account));
    std::string said = Kept(why);
    if (!why && !lookAlike.empty())
        said += (said.empty() ? "" : "\n") + tr("The new name looks like the account %1 but is not it.")
                                                 .arg(QString::fromStdString(lookAlike))
                                                 .toStdString();
    return said;
}

std::string AccountsDialog::RenameChosen(const std::string& name)
{
    const engine::Account* chosen = Chosen();
    return chosen ? Kept(core_.RenameAccount(core_.NameOf(*chosen), name)) : std::string();
}

std::string AccountsDialog::RemoveChosen()
{
    const engine::Account* chosen = Chosen();
    return chosen ? Kept(core_.RemoveAccount(core_.NameOf(*chosen))) : std::string();
}

std::string AccountsDialog::MakeChosenDefault()
{
    const engine::Account* chosen = Chosen();
    if (!chosen || chosen == core_.Accounts().front())
        return {};
    const sys::Problem why = core_.MakeDefault(core_.NameOf(*chosen));
    defaultChanged_ = defaultChanged_ || !why;
    return Kept(why);
}

std::string AccountsDialog::SetChosenKey(const std::string& key)
{
    const engine::Account* chosen = Chosen();
    if (!chosen)
        return {};
    if (engine::HasControlCharacter(key))
        return tr("The key holds a control character, such as a line break; nothing was changed.")
            .toStdString();
    core_.SetKey(chosen->id, key);
    return Kept({});
}

std::string AccountsDialog::AddRule(const std::string& host, const std::string& account,
                                    const std::string& domain)
{
    std::string why = Kept(core_.AddRule(host, account, domain));
    if (why.empty()) {
        edtRuleHost->clear();
        edtRuleDomain->clear();
    }
    return why;
}

std::string AccountsDialog::RemoveChosenRule()
{
    const int row = tblRules->currentRow();
    if (row < 0 || row >= int(core_.Rules().size()))
        return {};
    return Kept(core_.RemoveRule(core_.Rules()[std::size_t(row)].host));
}

void AccountsDialog::AskForAccount()
{
    QDialog form(this);
    form.setWindowTitle(tr("New account"));
    auto* name = new QLineEdit(&form);
    auto* service = new QComboBox(&form);
    // A live service first: Bitly's API v3, which Bitly switched off, comes last for older accounts.
    for (const bool retired : {false, true})
        for (const engine::services::Catalog::Entry& info : core_.Catalog().All())
            if ((info->id == engine::kDefaultService) == retired)
                service->addItem(QString::fromStdString(engine::services::ServiceText(info->name)),
                                 QString::fromStdString(info->id));
    auto* server = new QLineEdit(&form);
    server->setPlaceholderText(tr("https://… (for a service you run)"));
    auto* login = new QLineEdit(&form);
    auto* key = new QLineEdit(&form);
    key->setEchoMode(QLineEdit::Password);
    // Only the boxes the chosen service reads are open, as in Pref.
    const auto fit = [this, service, server, login, key] {
        const engine::services::Catalog::Entry info =
            core_.Catalog().Find(service->currentData().toString().toStdString());
        server->setEnabled(info && info->takesServer);
        login->setEnabled(info && !info->loginCaption.empty());
        key->setEnabled(info && !info->keyCaption.empty());
    };
    connect(service, &QComboBox::currentIndexChanged, &form, fit);
    fit();
    auto* domain = new QLineEdit(&form);
    auto* fields = new QFormLayout(&form);
    fields->addRow(tr("&Name:"), name);
    fields->addRow(tr("&Service:"), service);
    fields->addRow(tr("Se&rver:"), server);
    fields->addRow(tr("&Login:"), login);
    fields->addRow(tr("API &key:"), key);
    fields->addRow(tr("&Domain:"), domain);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &form);
    fields->addRow(buttons);
    connect(buttons, &QDialogButtonBox::rejected, &form, &QDialog::reject);
    // The form stays open on a refusal, with everything typed kept for mending.
    connect(buttons, &QDialogButtonBox::accepted, &form, [&] {
        toolkit::HandleExceptions([&] {
            engine::Account account;
            account.name = name->text().toStdString();
            account.service = engine::StoredServiceId(service->currentData().toString().toStdString());
            account.server = sys::Trim(server->text().toStdString());
            account.login = login->text().toStdString();
            account.apiKey = sys::Trim(key->text().toStdString());
            account.domain = sys::Trim(domain->text().toStdString());
            const std::string why = Add(account);
            sodium_memzero(account.apiKey.data(), account.apiKey.size());
            if (why.empty())
                form.accept();
            else
                toolkit::ShowMessage(why);
        });
    });
    form.exec();
}

} // namespace app
