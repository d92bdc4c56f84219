// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/Account.h"
#include "engine/CustomServices.h"

#include <QDialog>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace engine
{
class AccountCheck;
class Core;
class DomainList;
} // namespace engine

class QCheckBox;
class QComboBox;
class QToolButton;
class QKeySequenceEdit;
class QLabel;
class QLineEdit;
class QPushButton;

namespace app
{

// The account dialog: the link service, its server, the two credentials, the shortcut, the short
// links' domain and whether the window offers a keyword and title per link. The main window fills it,
// runs it and reads it back; the dialog itself keeps its captions in step with the chosen service,
// lists the account's domains (fetched in the background from the service) and refuses an OK whose
// server address no service could use.
class TfrmOptions : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmOptions(QWidget* owner);
    ~TfrmOptions() override;

    QComboBox* cmbService;         // the built-in services, then apart the imported ones, then "Import…"
    QToolButton* btnRemoveService; // shown for an imported service: removes its definition, asks first
    QLineEdit* edtServer;
    QLineEdit* edtLogin;
    QLineEdit* edtAPIKey;
    QKeySequenceEdit* edtHotkey;
    QLabel* lblService;
    QLabel* lblServer;
    QLabel* lblAccount;
    QLabel* lblAPIKey;
    QLabel* lblHotkey;
    QComboBox* cmbDomain;    // "(the service's default)" first, its data ""; then the domains
    QToolButton* btnDomains; // fetches the domains again
    QLabel* lblDomain;
    QComboBox* cmbLanguage; // the system's, then each language by its name; its data the code kept
    QLabel* lblLanguage;
    QLabel* lblDomainHint;        // the dialog's hint line: where the key is found, why no domains are
                                  // listed, and what "Test" found (which stays until an entry changes)
    QCheckBox* chkLinkFields;     // "Keyword and title"
    QCheckBox* chkHistory;        // "Keep a history"
    QCheckBox* chkNotify;         // "Tell me when a link is made"
    QPushButton* btnClearHistory; // "Clear history…": asks first, then runs ClearHistory
    QPushButton* btnTest;         // "Test": one harmless request with the entries as they stand
    QPushButton* btnOK;
    QPushButton* btnCancel;

    // Empties the history; set by the owner, which keeps it. Throws with the reason.
    // True when the links are gone from the disk too (History::Clear).
    std::function<bool()> ClearHistory;
    // "Accounts…": the user's other accounts and the rules, in a dialog of their own.
    QPushButton* btnAccounts;
    std::function<void()> ManageAccounts;
    // Opens the accounts' dialog over Pref, on `core`: true when the default account changed there.
    bool ShowAccounts(engine::Core& core);

    // Where imported definitions are kept; without it, "Import…" imports nothing.
    // The imported definitions and the services they are made known to (an import adds one).
    void SetServices(engine::CustomServices* customs, engine::services::Catalog* catalog);
    // Imports the definition at `path` and chooses it, its key (when the file held one) in the key box;
    // a refused file is explained in a box. The drop-down's "Import…" asks for the file first.
    bool ImportDefinition(const std::string& path);
    // The drop-down's data for its "Import…" entry.
    static constexpr const char* kImportItem = "import:";

    // Where the Bitly services send their requests (the build's API base); needed to list domains.
    void SetApiBase(const std::string& apiBase) { apiBase_ = apiBase; }
    // The domains listed now, the default left out.
    std::vector<std::string> ListedDomains() const;
    // Whether the user typed a key into the key box (a key shown and left alone is no key entered).
    bool KeyEntered() const;

    // The service chosen, by its pref.xml id ("" for the default). An id this version does not know is
    // listed as "Unknown: <id>" and chosen, so an OK keeps it until the user picks another service.
    void SetService(const std::string& id);
    std::string Service() const;

    // The shortcut is the desktop's (its portal): says which keys it assigned and where to change them.
    void ShowDesktopShortcut(const QString& trigger);

    // Cancel, Escape and the close box: nothing is kept, and an import or removal made in the dialog
    // is undone (its definitions as they were, and the services they are known as).
    void reject() override;

    // Fills the boxes from `account`, and stores what they hold back into it: login, key and server
    // trimmed, the service as an Account keeps it, one chord of the shortcut in Qt's portable text.
    void LoadAccount(const engine::Account& account);
    void StoreAccount(engine::Account& account) const;

protected:
    // No button is the default or the cancel button: Enter in a box and Esc do nothing.
    void keyPressEvent(QKeyEvent* event) override;
    // The domains are fetched when the dialog opens.
    void showEvent(QShowEvent* event) override;

private:
    // The constructor's steps: the service and the account's boxes, the domain's, the options below
    // them, and the buttons.
    void MakeAccountBoxes();
    void MakeDomainBoxes();
    void MakeOptionBoxes();
    void MakeButtons();
    // What the boxes held for a service while another one is shown: choosing another service never
    // carries a server or a credential over, and choosing the first one again brings its entries back.
    struct Entries {
        QString server, login, key, domain;
        bool keyModified = false;
    };
    std::map<std::string, Entries> entries_;
    std::string shownService_;
    // The imported definitions as they were before this dialog changed any ("" for one it added), so
    // that Cancel puts them back; empty until the first import or removal.
    std::map<std::string, std::string> definitionsBefore_;
    bool definitionsChanged_ = false;
    void RememberDefinitions();
    void RemoveService();
    std::string keptLanguage_; // as pref.xml had it: one this build does not ship stays unless changed

    // Space kept between a label and its box.
    static constexpr int kLabelGap = 5;
    void ServiceChanged();
    void FillServices();
    // The services offered: the program's, or the built-in ones until SetServices.
    const engine::services::Catalog& Services() const;
    engine::CustomServices* customs_ = nullptr;
    engine::services::Catalog* catalog_ = nullptr;
    // Lists `domains` (and `keep`, the choice, even when it is not among them) and chooses `keep`.
    void ShowDomains(const std::vector<std::string>& domains, const QString& keep);
    void FetchDomains();
    std::string apiBase_;
    std::unique_ptr<engine::DomainList> domainList_;
    // The hint line shows the test's answer while there is one, else the hint.
    void ShowHint(const QString& hint);
    void ShowTestResult(const QString& text, bool ok);
    void UpdateHintLine();
    QString hint_;
    QString testResult_;
    QString desktopShortcut_;            // who holds the shortcut, where the desktop's portal does
    QMetaObject::Connection focusWatch_; // the hint line follows the focus while it says so
    bool testOk_ = false;
    void TestClicked();
    std::unique_ptr<engine::AccountCheck> check_;
    void OkClicked();
    void Arrange();
};

} // namespace app
