// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QKeySequenceEdit>

namespace toolkit
{

// A box that records one key combination. It can be emptied: by its clear button, or by Backspace or
// Delete pressed alone, which would otherwise be recorded as a shortcut themselves. Its editable part
// carries the box's accessible name, so a screen reader names what has the focus.
class ShortcutEdit : public QKeySequenceEdit
{
    Q_OBJECT
public:
    explicit ShortcutEdit(QWidget* parent = nullptr);

    void setAccessibleName(const QString& name);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace toolkit
