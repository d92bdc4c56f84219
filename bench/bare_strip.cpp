// SPDX-License-Identifier: GPL-3.0-or-later
// The floor for the program's start-up and memory: the same strip written in bare Qt Widgets, with
// nothing else: 601 x 33, the two line edits and four buttons at the strip's places with their texts,
// the 8 pt design font, one shown window. No tray, no settings, no history, no service.
#include <QApplication>
#include <QFont>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("Strip");
    QFont font(QStringLiteral("Liberation Sans"), 8);
    font.setStyleHint(QFont::SansSerif);
    window.setFont(font);
    window.setFixedSize(601, 33);
    struct Place {
        int x, width;
        const char* text;
        bool edit;
    };
    for (const Place& p : {Place{8, 25, ">", false}, Place{40, 321, "https://example.org/", true},
                           Place{368, 49, "Short it!", false}, Place{424, 105, "https://sho.rt/abc", true},
                           Place{536, 25, ">", false}, Place{568, 25, "Pref", false}}) {
        QWidget* w = p.edit ? static_cast<QWidget*>(new QLineEdit(p.text, &window))
                            : static_cast<QWidget*>(new QPushButton(p.text, &window));
        w->setGeometry(p.x, 8, p.width, 21);
    }
    window.show();
    return app.exec();
}
