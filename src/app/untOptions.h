#pragma once

#include "engine/Account.h"

#include <QDialog>
#include <map>
#include <string>

class QComboBox;
class QKeySequenceEdit;
class QLabel;
class QLineEdit;
class QPushButton;

// The account dialog: the link service, its server, and the two credentials. The main window fills
// it, runs it and reads it back; the dialog itself only keeps its captions in step with the chosen
// service and refuses an OK whose server address no service could use.
class TfrmOptions : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmOptions(QWidget* owner);

    QComboBox* cmbService;
    QLineEdit* edtServer;
    QLineEdit* edtLogin;
    QLineEdit* edtAPIKey;
    QKeySequenceEdit* edtHotkey;
    QLabel* lblService;
    QLabel* lblServer;
    QLabel* lblAccount;
    QLabel* lblAPIKey;
    QLabel* lblHotkey;
    QPushButton* btnOK;

    // The service chosen, by its pref.xml id ("" for the default). An id this version does not know is
    // listed as "Unknown: <id>" and chosen, so an OK keeps it until the user picks another service.
    void SetService(const std::string& id);
    std::string Service() const;

    // Fills the boxes from `account`, and stores what they hold back into it: login, key and server
    // trimmed, the service as an Account keeps it, one chord of the shortcut in Qt's portable text.
    void LoadAccount(const engine::Account& account);
    void StoreAccount(engine::Account& account) const;

protected:
    // No button is the default or the cancel button: Enter in a box and Esc do nothing.
    void keyPressEvent(QKeyEvent* event) override;

private:
    // What the boxes held for a service while another one is shown: choosing another service never
    // carries a server or a credential over, and choosing the first one again brings its entries back.
    struct Entries {
        QString server, login, key;
        bool keyModified = false;
    };
    std::map<std::string, Entries> entries_;
    std::string shownService_;

    // Space kept between a label and its box.
    static constexpr int kLabelGap = 5;
    void ServiceChanged();
    void OkClicked();
    void Arrange();
};
