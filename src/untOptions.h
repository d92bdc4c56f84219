#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// The account dialog. It has no logic of its own: the main window fills it, runs it and reads it back.
class TfrmOptions : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmOptions(QWidget* owner);

    QLineEdit* edtLogin;
    QLineEdit* edtAPIKey;
    QLabel* lblAccount;
    QLabel* lblAPIKey;
    QPushButton* btnOK;

private:
    // Space kept between a label and its box when the captions need more room than designed.
    static constexpr int kLabelGap = 5;
    void FitCaptions();

protected:
    // No button is the default or the cancel button: Enter in a box and Esc do nothing.
    void keyPressEvent(QKeyEvent* event) override;
};
