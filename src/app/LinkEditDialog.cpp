// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/LinkEditDialog.h"

#include "app/HistoryTexts.h"
#include "engine/LinkManager.h"
#include "engine/services/LinkService.h"
#include "system/SysUtils.h"
#include "toolkit/Application.h"
#include "toolkit/Dialogs.h"
#include "toolkit/Forms.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <algorithm>
#include <ctime>

namespace app
{

using texts::Text;
using texts::When;

namespace
{

// A date to give as an example of an expiry: the end of next year, never one gone by.
QString ExampleDate()
{
    return QString::number(QDate::currentDate().year() + 1) + QStringLiteral("-12-31");
}

} // namespace

// Builds the boxes from the entry and the service's abilities. The entry is copied, for Changes to
// compare with later; the service is read only during construction, so it need not outlive this
// call.
LinkEditDialog::LinkEditDialog(const engine::HistoryEntry& entry,
                               const engine::services::ServiceInfo& service, QWidget* parent)
    : QDialog(parent), entry_(entry)
{
    setWindowTitle(tr("Edit %1").arg(Text(entry.shortLink)));
    const engine::services::LinkFields& can = service.manage.edit;
    const QString name = QString::fromStdString(service.name);
    // Makes one box. Whether it is enabled is the only record of what the service allows, and
    // Changes relies on it: a disabled box is never sent.
    auto box = [&](const QString& accessible, const QString& text, bool allowed, const QString& unable) {
        auto* edit = new QLineEdit(text, this);
        edit->setAccessibleName(accessible);
        edit->setEnabled(allowed);
        if (!allowed)
            edit->setToolTip(toolkit::PlainTip(unable.arg(name)));
        return edit;
    };
    QStringList tags;
    for (const std::string& tag : entry.tags)
        tags << Text(tag);
    // These first four boxes start with the present values, so an untouched box compares equal and
    // sends nothing.
    edtLong =
        box(tr("Long link"), Text(entry.longLink), can.longLink, tr("%1 cannot change a link's long link"));
    edtKeyword =
        box(tr("Keyword"), Text(entry.keyword), can.keyword, tr("%1 cannot change a link's keyword"));
    edtTitle = box(tr("Title"), Text(entry.title), can.title, tr("%1 keeps no titles it can change"));
    edtTags = box(tr("Tags"), tags.join(", "), can.tags, tr("%1 keeps no tags"));
    // Left empty, with the present expiry only as a placeholder. Filling it in would make an
    // untouched box look like a new expiry.
    edtExpires = box(tr("Expires"), {}, can.expiry, tr("%1 sets no expiry"));
    edtExpires->setPlaceholderText(entry.expires > 0
                                       ? tr("%1 (7d, %2, never)").arg(When(entry.expires), ExampleDate())
                                       : tr("never (7d, 12h, %1)").arg(ExampleDate()));
    edtMaxVisits = box(tr("Visit limit"), {}, can.maxVisits, tr("%1 sets no visit limit"));
    edtMaxVisits->setPlaceholderText(tr("as it is (0 removes it)"));
    // No stored password is shown, and the placeholder tells the user that an empty box keeps it.
    edtPassword = box(tr("Password"), {}, can.password, tr("%1 keeps no passwords for links"));
    edtPassword->setEchoMode(QLineEdit::Password);
    edtPassword->setPlaceholderText(tr("as it is"));
    auto* form = new QFormLayout(this);
    form->addRow(tr("&Long link"), edtLong);
    form->addRow(tr("&Keyword"), edtKeyword);
    form->addRow(tr("&Title"), edtTitle);
    form->addRow(tr("T&ags"), edtTags);
    form->addRow(tr("&Expires"), edtExpires);
    form->addRow(tr("&Visit limit"), edtMaxVisits);
    form->addRow(tr("&Password"), edtPassword);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    btnOK = buttons->button(QDialogButtonBox::Ok);
    btnCancel = buttons->button(QDialogButtonBox::Cancel);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // OK runs Changes only for its complaint and drops the result; the caller asks for the changes
    // again after the dialog closes. With a complaint the dialog stays open and keeps what was
    // typed.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        QString why;
        Changes(&why);
        if (!why.isEmpty()) {
            toolkit::ShowMessage(why.toStdString());
            return;
        }
        accept();
    });
    // The width follows the font, about 60 average characters, so that a long link can be read
    // without much scrolling.
    edtLong->setMinimumWidth(fontMetrics().averageCharWidth() * 60);
}

// Sets a field only for an enabled box that differs from the entry or, for expiry, visit limit and
// password, is not empty. `error` is written but never cleared, so it must come in empty; when
// both expiry and visit limit are wrong, the later message wins.
engine::services::LinkChanges LinkEditDialog::Changes(QString* error) const
{
    engine::services::LinkChanges changes;
    const auto text = [](const QLineEdit* box) { return sys::Trim(box->text().toStdString()); };
    if (edtLong->isEnabled() && text(edtLong) != entry_.longLink)
        changes.longLink = text(edtLong);
    // An emptied box counts as a difference here, as it does for the long link and the title: the
    // change then carries an empty text.
    if (edtKeyword->isEnabled() && text(edtKeyword) != entry_.keyword)
        changes.keyword = text(edtKeyword);
    if (edtTitle->isEnabled() && text(edtTitle) != entry_.title)
        changes.title = text(edtTitle);
    // Blank pieces are dropped, so "a, ,b" gives a and b. The lists are compared in order, so "b,
    // a" against a and b is a change, and an emptied box sends an empty list if there were tags.
    if (edtTags->isEnabled()) {
        std::vector<std::string> tags;
        for (const QString& tag : edtTags->text().split(',', Qt::SkipEmptyParts))
            if (!tag.trimmed().isEmpty())
                tags.push_back(tag.trimmed().toStdString());
        if (tags != entry_.tags)
            changes.tags = tags;
    }
    if (edtExpires->isEnabled() && !text(edtExpires).empty()) {
        // Relative times count from this moment. Text that cannot be read leaves the field unset,
        // and only `error` tells the caller.
        changes.expires = engine::ParseExpiry(text(edtExpires), std::time(nullptr));
        if (!changes.expires && error)
            *error = tr("The expiry is a time from now (90m, 12h, 7d, 2w), a date (2026-12-31) or a time "
                        "(2026-12-31T18:00), or never.");
    }
    if (edtMaxVisits->isEnabled() && !text(edtMaxVisits).empty()) {
        bool ok = false;
        const int visits = edtMaxVisits->text().trimmed().toInt(&ok);
        // 0 is a valid answer and removes the limit; -1 and "abc" are both refused.
        if (ok && visits >= 0)
            changes.maxVisits = visits;
        else if (error)
            *error = tr("The visit limit is a number of visits (0 removes it).");
    }
    // Not trimmed, unlike the other boxes: spaces may be part of a password.
    if (edtPassword->isEnabled() && !edtPassword->text().isEmpty())
        changes.password = edtPassword->text().toStdString();
    // Comes last and yields to an earlier message: an unreadable expiry also leaves nothing to
    // send, but its own explanation is more use.
    if (changes.Empty() && error && error->isEmpty())
        *error = tr("Nothing was changed.");
    return changes;
}

} // namespace app
