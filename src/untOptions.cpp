#include "untOptions.h"

#include "toolkit/Forms.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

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
    FitCaptions();
}

void TfrmOptions::FitCaptions()
{
    // Labels size themselves to their captions, as the toolkit's do: the desktop's font is often wider
    // than the one the dialog was drawn with. When a label would reach the boxes, the boxes and the
    // button move right and the dialog grows by as much.
    int labelsEnd = 0;
    for (QLabel* label : {lblAccount, lblAPIKey}) {
        const QSize need = label->sizeHint();
        label->resize(std::max(label->width(), need.width()), std::max(label->height(), need.height()));
        labelsEnd = std::max(labelsEnd, label->x() + label->width());
    }
    const int shift = std::max(0, labelsEnd + kLabelGap - edtLogin->x());
    if (shift == 0)
        return;
    for (QWidget* control :
         {static_cast<QWidget*>(edtLogin), static_cast<QWidget*>(edtAPIKey), static_cast<QWidget*>(btnOK)})
        control->move(control->x() + shift, control->y());
    setFixedSize(width() + shift, height());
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
