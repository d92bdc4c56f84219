// SPDX-License-Identifier: GPL-3.0-or-later
// The floor for start-up figures: an empty Qt Widgets window of the main window's size.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("Empty");
    window.setFixedSize(601, 33);
    window.show();
    return app.exec();
}
