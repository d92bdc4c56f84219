// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/HistoryWindow.h"

#include "app/HistoryTexts.h"
#include "app/LinkEditDialog.h"
#include "engine/BulkList.h"
#include "engine/services/LinkService.h"
#include "system/AtomicFile.h"
#include "system/SysUtils.h"
#include "toolkit/Application.h"
#include "toolkit/Dialogs.h"
#include "toolkit/Forms.h"

#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <algorithm>
#include <sodium.h>

namespace app
{

using texts::Text;
using texts::When;

// Carries links between the history window and their server: it edits, deletes, fetches and counts
// clicks, and writes the rows shown to a CSV file. Editing and deleting both start from the
// current row, settle which account manages it, and hand the request to manager_; the callback
// writes the local history first and the table after it, and only once the server has agreed.
// Fetching merges pages into the history as they come, and counting follows each waiting link in
// counting_. A large export runs on a worker and comes back to the window through a closure. The
// manager_ and export callbacks hold a QPointer, because the window may be closed before they run.
std::optional<engine::HistoryEntry> HistoryWindow::ManagedEntry(engine::Account& account)
{
    const QModelIndex current = grdLinks->currentIndex();
    if (!current.isValid() || !context_.history || !context_.account)
        return std::nullopt;
    // A copy, so the entry stays the same while a dialog is open, even if the table is reloaded
    // under it.
    engine::HistoryEntry entry = model_->Entry(current.row());
    std::string gone;
    // With accountOf set, the account is looked up from the entry, and `gone` receives the reason
    // when there is none. Without it, the window's one account serves every row.
    const std::optional<engine::Account> made =
        context_.accountOf ? context_.accountOf(entry, &gone) : context_.account();
    if (!made) {
        Tell(Text(gone));
        return std::nullopt;
    }
    // The caller's account is filled before the last check, so it means something only when an
    // entry is returned.
    account = *made;
    // Asked before any dialog opens, so the user is not made to fill in boxes for a link that
    // cannot be managed.
    if (sys::Problem why = engine::LinkManager::Problem(entry, account, Catalog())) {
        Tell(Text(why.Why()));
        return std::nullopt;
    }
    return entry;
}

// The reference is to the context's catalog when it has one, otherwise to the built-in one, so
// both places that look up a service here see the same list.
const engine::services::Catalog& HistoryWindow::Catalog() const
{
    return context_.catalog ? *context_.catalog : engine::services::BuiltInCatalog();
}

// Works in three steps: ManagedEntry picks the row and account, the dialog collects the
// differences, and manager_ sends them. Nothing local changes until the callback reports success.
void HistoryWindow::EditSelected()
{
    engine::Account account;
    const std::optional<engine::HistoryEntry> chosen = ManagedEntry(account);
    if (!chosen)
        return;
    const engine::HistoryEntry& entry = *chosen;
    const engine::services::Catalog& catalog = Catalog();
    LinkEditDialog dialog(entry, *catalog.Find(account.service), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // No error text is wanted here: the dialog accepts only after the same call has found nothing
    // to complain of. A relative expiry such as 7d is counted from this call, not from the press
    // of OK.
    engine::services::LinkChanges changes = dialog.Changes(nullptr);
    Tell(tr("Changing %1 on the server…").arg(Text(entry.shortLink)));
    QPointer<HistoryWindow> self(this);
    manager_.Edit(entry, account, changes,
                  [self](const engine::LinkManager::Outcome& outcome, const engine::HistoryEntry& changed) {
                      if (!self)
                          return;
                      // A refused edit leaves the row as the server has it: unchanged.
                      if (!outcome.ok) {
                          self->Tell(tr("Not changed: %1").arg(Text(outcome.error)));
                          return;
                      }
                      try {
                          // The history goes first. If it throws, the row in the table keeps its
                          // old values, matching what is stored, and the message tells the user
                          // that the server has moved on.
                          self->context_.history->Update(changed.id, changed);
                      } catch (const std::exception& e) {
                          self->Tell(
                              tr("Changed on the server; the history could not keep it: %1").arg(e.what()));
                          return;
                      }
                      self->model_->Update(changed);
                      self->Tell(tr("Changed on the server: %1").arg(Text(changed.shortLink)));
                  });
    // sodium_memzero is used because an ordinary memset on a buffer about to be freed may be
    // optimised away.
    if (changes.password)
        sodium_memzero(changes.password->data(), changes.password->size());
}

// Asks the service's abilities first, then the user, then the server. The local entry is removed
// only in the callback, so a refused deletion leaves the history as it was.
void HistoryWindow::DeleteOnServer()
{
    engine::Account account;
    const std::optional<engine::HistoryEntry> chosen = ManagedEntry(account);
    if (!chosen)
        return;
    const engine::HistoryEntry& entry = *chosen;
    const engine::services::Catalog& catalog = Catalog();
    const engine::services::Catalog::Entry info = catalog.Find(account.service);
    // Checked before the question, so the user never confirms something the service cannot do.
    if (!info->manage.remove) {
        Tell(tr("%1 does not let a link be deleted; \"Remove from history only\" forgets it here.")
                 .arg(QString::fromStdString(info->name)));
        return;
    }
    // The wording follows what the service really does: where `archives` is set the link keeps
    // working, otherwise it stops for everyone.
    const QString question =
        info->manage.archives
            ? tr("Archive %1 on %2? Bitly keeps archived links working; it leaves your list and the history.")
            : tr("Delete %1 on %2? It stops working for everyone who has it, and leaves the history.");
    // Both values go in with one arg call, which replaces the places in a single pass. Chained
    // calls would read a %2F inside the link as the place %2 and put the service's name there.
    if (!toolkit::ConfirmAction(
            question.arg(Text(entry.shortLink), QString::fromStdString(info->name)).toStdString(),
            (info->manage.archives ? tr("Archive on server") : tr("Delete on server")).toStdString()))
        return;
    Tell(tr("Deleting %1 on the server…").arg(Text(entry.shortLink)));
    QPointer<HistoryWindow> self(this);
    // The entry is captured by value, since `chosen` ends with this method while the answer comes
    // later.
    manager_.Delete(entry, account, [self, entry](const engine::LinkManager::Outcome& outcome) {
        if (!self)
            return;
        if (!outcome.ok) {
            self->Tell(tr("Not deleted: %1").arg(Text(outcome.error)));
            return;
        }
        try {
            // If this throws, the table is not reloaded and still shows the row, as the history
            // still holds it.
            self->context_.history->Remove(entry.id);
        } catch (const std::exception& e) {
            self->Tell(tr("Deleted on the server; the history still holds it: %1").arg(e.what()));
            return;
        }
        self->Reload();
        self->Tell(tr("Deleted on the server: %1").arg(Text(entry.shortLink)));
    });
}

// Lists the account's links page by page and merges each page at once, so what has arrived is kept
// when the listing fails or is stopped halfway.
void HistoryWindow::GetFromServer()
{
    if (!context_.history || !context_.account)
        return;
    const engine::Account account = context_.account();
    // Cleared before the listing starts, or a stop from the last run would end this one at its
    // first page.
    syncStopped_ = false;
    prgSync->setRange(0, 0); // busy until the server says how many
    prgSync->setValue(0);
    prgSync->show();
    btnCancelSync->show();
    btnSync->setEnabled(false);
    Tell(tr("Asking the server for the account's links…"));
    // Shared by the two callbacks below, which both outlive this method: the first adds to it, the
    // second reports it.
    auto counts = std::make_shared<std::pair<std::size_t, std::size_t>>(0, 0); // added, listed
    QPointer<HistoryWindow> self(this);
    manager_.List(
        account,
        [self, counts, id = account.id](const std::vector<engine::HistoryEntry>& links, std::int64_t total) {
            // False ends the listing. It is the answer both when the window is gone and when the
            // user has stopped, and it comes before anything is merged from this page.
            if (!self || self->syncStopped_)
                return false;
            // The page is const, and each entry must carry the account's id before it is merged,
            // so a copy is marked.
            std::vector<engine::HistoryEntry> own = links;
            for (engine::HistoryEntry& entry : own)
                entry.account = id;
            counts->first += self->context_.history->Merge(own);
            counts->second += links.size();
            // A total of 0 or less means the server gave none, and the bar stays in its busy
            // state. Otherwise both figures are capped at 1 << 30 before the cast to int: a total
            // of 3000000000 gives a range of 1073741824 instead of overflowing.
            if (total > 0) {
                self->prgSync->setRange(0, int(std::min<std::int64_t>(total, 1 << 30)));
                self->prgSync->setValue(int(std::min<std::size_t>(counts->second, 1 << 30)));
            }
            self->Tell(tr("%1 links from the server so far…").arg(counts->second));
            return true;
        },
        [self, counts](const engine::LinkManager::Outcome& outcome) {
            if (!self)
                return;
            self->prgSync->hide();
            self->btnCancelSync->hide();
            self->btnSync->setEnabled(true);
            // Done on failure too, because pages merged before the error are already in the
            // history.
            self->Reload();
            // Of 120 links listed with 30 added, 30 were brought and 120 - 30 = 90 were there
            // already.
            const QString brought = tr("%1 links brought from the server; %2 were in the history already.")
                                        .arg(counts->first)
                                        .arg(counts->second - counts->first);
            // An error is reported ahead of a stop, and still says how many links arrived.
            if (!outcome.ok)
                self->Tell(tr("The links could not all be listed: %1. %2").arg(Text(outcome.error), brought));
            else
                self->Tell((self->syncStopped_ ? tr("Stopped. ") : QString()) + brought);
        });
}

namespace
{

// The CSV of `entries`, one row each after the header when `header`.
std::string CsvRows(const std::vector<engine::HistoryEntry>& entries, bool header)
{
    // A link or title someone else chose must stay text in a spreadsheet: CsvCell keeps a formula from
    // running.
    const auto field = [](const std::string& text) { return engine::CsvCell(text); };
    // The tags last, after the columns the export always had, one cell with them as the window shows them.
    std::string csv = header ? "when,short,long,service,server,keyword,title,domain,clicks,tags\r\n" : "";
    for (const engine::HistoryEntry& e : entries) {
        // The time is written in UTC, so the same history gives the same file in any time zone: 0
        // becomes 1970-01-01T00:00:00Z.
        const std::string when =
            QDateTime::fromSecsSinceEpoch(e.when, Qt::UTC).toString(Qt::ISODate).toStdString();
        // A negative count, or a service that counts nothing, gives an empty cell, which keeps
        // "unknown" apart from a true 0.
        const std::string clicks =
            engine::ClickCounter::Counts(e) && e.clicks >= 0 ? std::to_string(e.clicks) : "";
        // The order of these pointers must match the first eight names in the header; a column
        // added to one has to be added to the other.
        for (const std::string* value :
             {&when, &e.shortLink, &e.longLink, &e.service, &e.server, &e.keyword, &e.title, &e.domain})
            csv += field(*value) + ",";
        // The tags "news" and "work" become "news, work". The joined text holds commas of its own,
        // so it goes through `field` as a single cell.
        std::string tags;
        for (const std::string& tag : e.tags)
            tags += (tags.empty() ? "" : ", ") + tag;
        csv += clicks + "," + field(tags) + "\r\n";
    }
    return csv;
}

void WriteExport(const QString& path, const std::string& csv)
{
    // Written whole or not at all, never through a planted link nor over another user's file.
    try {
        sys::ReplaceFile(QFile::encodeName(path).toStdString(), csv, sys::Access::Usual, false,
                         sys::FinalLink::Refuse);
    } catch (const std::exception& e) {
        // The path is put in front because the text may be shown to the user on its own, far from
        // the place where the file was chosen.
        throw sys::Exception("Cannot write " + path.toStdString() + ": " + e.what());
    }
}

} // namespace

void HistoryWindow::Export()
{
    QString path = QFileDialog::getSaveFileName(this, tr("Export the links shown"), "snipwell-history.csv",
                                                tr("CSV file (*.csv)"));
    // The dialog returns an empty path when the user cancels.
    if (path.isEmpty())
        return;
    // The check ignores case, so LINKS.CSV stays as it is while links.txt becomes links.txt.csv.
    if (!path.endsWith(".csv", Qt::CaseInsensitive))
        path += ".csv";
    // A page's worth is written at once; more is read and written off the loop.
    if (model_->rowCount() <= kFirstPage) {
        ExportTo(path);
        Tell(tr("%1 links exported to %2").arg(QLocale().toString(model_->rowCount()), path));
        return;
    }
    // Kept now, because the table may gain or lose rows while the worker writes those it was
    // given.
    const int rows = model_->rowCount();
    // A plain `this` is enough: the closure that calls this function first checks that the window
    // still exists.
    ExportInBackground(path, [this, rows, path](const QString& failure) {
        if (failure.isEmpty())
            Tell(tr("%1 links exported to %2").arg(QLocale().toString(rows), path));
        else
            toolkit::ShowErrorBox(failure.toStdString());
    });
}

// Copies every shown row and builds the whole text in memory on the calling thread, which is why
// Export uses it only up to kFirstPage rows.
void HistoryWindow::ExportTo(const QString& path) const
{
    std::vector<engine::HistoryEntry> entries;
    entries.reserve(std::size_t(model_->rowCount()));
    for (int row = 0; row < model_->rowCount(); ++row)
        entries.push_back(model_->Entry(row));
    WriteExport(path, CsvRows(entries, true));
}

// Takes the ids of the rows now, then lets a worker read the entries in batches and write the
// file. The worker returns a closure that ends the work and calls `done` with an empty text on
// success or the reason for failure.
void HistoryWindow::ExportInBackground(const QString& path, std::function<void(const QString& failure)> done)
{
    std::vector<std::int64_t> ids(std::size_t(model_->rowCount()));
    for (std::size_t row = 0; row < ids.size(); ++row)
        ids[row] = model_->IdAt(int(row));
    *exportStop_ = true; // one export at a time: a new one replaces the last
    // A new flag rather than the old one reset: the replaced export still holds its own, which
    // stays true and makes it stop.
    exportStop_ = std::make_shared<std::atomic<bool>>(false);
    StartWork(Work::Export);
    prgWork->setRange(0, int(ids.size()));
    QPointer<HistoryWindow> self(this);
    // Progress goes to the window itself: what is posted to it is dropped with it, and the window joins
    // this work before it goes.
    HistoryWindow* window = this;
    // The worker gets copies of all it reads: the history's path, the ids and its stop flag. It
    // touches the window's widgets only through queued calls and the returned closure.
    exporter_.Run([self, window, stop = exportStop_, historyPath = context_.history->Path(),
                   ids = std::move(ids), path, done = std::move(done)]() -> std::function<void()> {
        QString failure;
        try {
            // A connection of the export's own: the window's stays the loop's.
            engine::History history(historyPath);
            // The header is written once here; the batches below ask for rows alone.
            std::string csv = CsvRows({}, true);
            constexpr std::size_t kBatch = 2000;
            // With 4500 ids the batches start at 0, 2000 and 4000, the last holding 500, and the
            // bar moves to 2000, 4000 and 4500. The stop flag is looked at between batches, so a
            // stop waits for the batch in hand.
            for (std::size_t at = 0; at < ids.size() && !*stop; at += kBatch) {
                const std::vector<std::int64_t> batch(ids.begin() + std::ptrdiff_t(at),
                                                      ids.begin() +
                                                          std::ptrdiff_t(std::min(ids.size(), at + kBatch)));
                csv += CsvRows(history.Entries(batch), false);
                const int written = int(std::min(ids.size(), at + kBatch));
                QMetaObject::invokeMethod(
                    window,
                    [window, written] {
                        // A queued call may arrive after the window has turned to other work,
                        // whose progress this bar would then show wrongly.
                        if (window->work_ == Work::Export)
                            window->prgWork->setValue(written);
                    },
                    Qt::QueuedConnection);
            }
            // The file is touched only here, after all batches are read, so a stop during the
            // reading leaves an earlier file of that name alone.
            if (!*stop)
                WriteExport(path, csv);
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
        const bool stopped = *stop;
        return [self, done, failure, stopped] {
            if (!self)
                return;
            self->EndWork();
            if (stopped)
                self->Tell(tr("The export was stopped; nothing was written."));
            else if (done)
                done(failure);
        };
    });
}

// Queues one request for each row whose service counts clicks and marks the row pending. Each
// answer stores the count, updates the table and takes the link out of counting_.
void HistoryWindow::Count(const std::vector<int>& rows)
{
    if (!context_.account)
        return;
    int asked = 0;
    for (int row : rows) {
        const engine::HistoryEntry& entry = model_->Entry(row);
        // Each link is counted through the account that made it; one whose account is gone, by none.
        const std::optional<engine::Account> account =
            context_.accountOf ? context_.accountOf(entry, nullptr) : context_.account();
        if (!account)
            continue;
        const bool queued =
            counter_.Queue(entry, *account, [this](std::int64_t id, const engine::HistoryEntry& c) {
                // A failure to store is only logged: the count still reaches the table, and the
                // link still leaves counting_, or the progress would never finish.
                try {
                    context_.history->SetClicks(id, c);
                } catch (const std::exception& e) {
                    qWarning("history: %s", e.what());
                }
                model_->Update(c);
                counting_.erase(id);
                ShowCounting();
            });
        if (queued) {
            model_->SetPending(entry.id, true);
            // Only a link not already waiting raises the total, so asking twice for the same one
            // does not leave the bar short of its end.
            if (counting_.insert(entry.id).second)
                ++countingOf_;
            ++asked;
        }
    }
    if (asked == 0)
        Tell(tr("The chosen links' service counts no clicks."));
    ShowCounting();
}

// Derives everything from two values: countingOf_, the links asked about in this round, and
// counting_, those still waiting. With 10 asked and 4 waiting the bar stands at 6 of 10.
void HistoryWindow::ShowCounting()
{
    // A thousand links take the better part of a minute: how far it got, and a way to stop.
    const bool counting = !counting_.empty();
    prgClicks->setVisible(counting);
    btnStopClicks->setVisible(counting);
    if (!counting) {
        // The round is over. Without this the next one would start from the old total and show
        // links as done that were never part of it.
        countingOf_ = 0;
        return;
    }
    prgClicks->setRange(0, countingOf_);
    prgClicks->setValue(countingOf_ - int(counting_.size()));
    prgClicks->setFormat(tr("Clicks: %1 of %2").arg(countingOf_ - int(counting_.size())).arg(countingOf_));
}

// Ends the round early. The requests are aborted first, then the pending marks are removed from
// the rows that got no answer.
void HistoryWindow::StopCounting()
{
    counter_.Abort();
    for (const std::int64_t id : counting_)
        model_->SetPending(id, false);
    // Told before counting_ is cleared, as the figure comes from its size: 50 asked with 20
    // waiting reads 30 of 50.
    Tell(tr("Stopped: %1 of %2 links' clicks were asked about.")
             .arg(countingOf_ - int(counting_.size()))
             .arg(countingOf_));
    counting_.clear();
    ShowCounting();
}

void HistoryWindow::CountSelected()
{
    Count(SelectedRows());
}

void HistoryWindow::CountAll()
{
    // A request a link: the first rows shown, not a whole account's worth at once.
    std::vector<int> rows(std::size_t(std::min(model_->rowCount(), kMostRows)));
    // Row numbers from 0 up, at most kMostRows of them, in the order the table shows.
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i] = int(i);
    Count(rows);
}

} // namespace app
