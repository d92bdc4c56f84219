// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/Core.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableWidget;

namespace app
{

// Pref's "Accounts…": the user's accounts (add, rename, remove, make the default, enter a key again) and
// the rules that send a long link's host to one of them, with a line that tells which account a test
// link would take. Each change is checked by the engine, kept in pref.xml at once, and refused in a box
// with the engine's reason; nothing refused is kept. Keys are typed into a box that hides them.
class AccountsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit AccountsDialog(engine::Core& core, QWidget* parent = nullptr);

    // What the buttons do once asked; each returns why it was refused, "" when done and saved.
    std::string Add(engine::Account account);
    std::string RenameChosen(const std::string& name);
    std::string RemoveChosen();
    std::string MakeChosenDefault();
    std::string SetChosenKey(const std::string& key);
    std::string AddRule(const std::string& host, const std::string& account, const std::string& domain);
    std::string RemoveChosenRule();
    // Whether the default account changed while the dialog was open (Pref shows the new one then).
    bool DefaultChanged() const { return defaultChanged_; }

    QListWidget* lstAccounts; // "Name — service (server)", the default one first and marked
    QPushButton* btnAdd;
    QPushButton* btnRename;
    QPushButton* btnRemove;
    QPushButton* btnDefault;
    QPushButton* btnKey;
    QTableWidget* tblRules; // host, account, domain
    QLineEdit* edtRuleHost;
    QComboBox* cmbRuleAccount;
    QLineEdit* edtRuleDomain;
    QPushButton* btnAddRule;
    QPushButton* btnRemoveRule;
    QLineEdit* edtTestLink;
    QLabel* lblTestResult; // which account the test link goes to, and by which rule
    QPushButton* btnClose;

private:
    void Reload();
    void ShowTest();
    // Saves, or says why not: "" when kept.
    std::string Kept(const sys::Problem& refused);
    // The form for a new account, modal over the dialog.
    void AskForAccount();
    void Act(const std::string& why);
    const engine::Account* Chosen() const;

    engine::Core& core_;
    bool defaultChanged_ = false;
};

} // namespace app
