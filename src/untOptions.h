#pragma once

#include <QDialog>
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

    // The service chosen, by its pref.xml id; an unknown id selects the default.
    void SetService(const std::string& id);
    std::string Service() const;

protected:
    // No button is the default or the cancel button: Enter in a box and Esc do nothing.
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Space kept between a label and its box.
    static constexpr int kLabelGap = 5;
    void ServiceChanged();
    void OkClicked();
    void Arrange();
};
