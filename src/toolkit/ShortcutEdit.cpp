// SPDX-License-Identifier: GPL-3.0-or-later
#include "toolkit/ShortcutEdit.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace toolkit
{

ShortcutEdit::ShortcutEdit(QWidget* parent) : QKeySequenceEdit(parent)
{
    setClearButtonEnabled(true);
}

void ShortcutEdit::setAccessibleName(const QString& name)
{
    QKeySequenceEdit::setAccessibleName(name);
    for (QLineEdit* part : findChildren<QLineEdit*>())
        part->setAccessibleName(name);
}

void ShortcutEdit::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        clear();
        emit editingFinished();
        event->accept();
        return;
    }
    QKeySequenceEdit::keyPressEvent(event);
}

} // namespace toolkit
