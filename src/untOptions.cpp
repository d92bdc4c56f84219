#include "untOptions.h"

#include "toolkit/Forms.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TfrmOptions::TfrmOptions(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint)
{
    setWindowTitle(QString::fromUtf8("Опции"));
    QFont font(QStringLiteral("Sans Serif"), 8);
    font.setStyleHint(QFont::SansSerif);
    setFont(font);
    setFixedSize(209, 89);
    // Where it was designed, wherever the main window happens to be.
    move(192, 124);

    edtLogin = new QLineEdit(this);
    edtLogin->setGeometry(80, 8, 121, 21);
    edtLogin->setAccessibleName("Your account:");

    edtAPIKey = new QLineEdit(this);
    edtAPIKey->setGeometry(80, 32, 121, 21);
    edtAPIKey->setEchoMode(QLineEdit::Password);
    edtAPIKey->setAccessibleName("API Key");

    lblAccount = new QLabel("Your account:", this);
    lblAccount->setGeometry(8, 16, 67, 13);
    lblAccount->setBuddy(edtLogin);

    lblAPIKey = new QLabel("API Key", this);
    lblAPIKey->setGeometry(8, 40, 38, 13);
    lblAPIKey->setBuddy(edtAPIKey);

    btnOK = new QPushButton("OK", this);
    btnOK->setGeometry(128, 56, 75, 25);
    btnOK->setAutoDefault(false);
    btnOK->setDefault(false);
    connect(btnOK, &QPushButton::clicked, this, [this] { done(toolkit::mrOk); });

    setTabOrder(edtLogin, edtAPIKey);
    setTabOrder(edtAPIKey, btnOK);
    edtLogin->setFocus();
}

void TfrmOptions::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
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
