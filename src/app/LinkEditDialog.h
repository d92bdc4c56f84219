// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/History.h"
#include "engine/services/LinkService.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace app
{

// What the user may change of one link on its server: a box for each field; a field its service cannot
// change is disabled, with a tooltip that says so. Empty expiry and visit-limit boxes leave them as they
// are; "never" and 0 remove them.
class LinkEditDialog : public QDialog
{
    Q_OBJECT
public:
    LinkEditDialog(const engine::HistoryEntry& entry, const engine::services::ServiceInfo& service,
                   QWidget* parent = nullptr);
    QLineEdit* edtLong;
    QLineEdit* edtKeyword;
    QLineEdit* edtTitle;
    QLineEdit* edtTags; // comma-separated
    QLineEdit* edtExpires;
    QLineEdit* edtMaxVisits;
    QLineEdit* edtPassword; // empty: unchanged
    QPushButton* btnOK;
    QPushButton* btnCancel;
    // What differs from the entry, or why the boxes cannot be sent (`error`).
    engine::services::LinkChanges Changes(QString* error) const;

private:
    engine::HistoryEntry entry_;
};

} // namespace app
