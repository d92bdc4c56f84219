// SPDX-License-Identifier: GPL-3.0-or-later
// A second floor: the same empty window holding one line edit and one button, so the figures show how
// much of a start-up goes to the font machinery that any window with text pays for.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("Text");
    window.setFixedSize(601, 33);
    auto* edit = new QLineEdit("https://example.org/", &window);
    edit->setGeometry(40, 8, 321, 21);
    auto* button = new QPushButton("Short it!", &window);
    button->setGeometry(368, 8, 49, 21);
    window.show();
    return app.exec();
}
