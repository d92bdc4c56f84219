// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/ClickCounter.h"
#include "engine/History.h"
#include "engine/services/LinkService.h"

#include <QAbstractTableModel>
#include <algorithm>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace app
{

// The links of the history as table rows: when, short link, long link, service, tags, clicks. A link
// brought from the server's list shows in italics. The rows are ids, any number of them (a million
// links is 8 MB); a row's entry is read from the history when the row is first shown, a page at a
// time, and at most kMostKept entries are held, so scrolling reads only the rows it shows.
class HistoryModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { colWhen, colShort, colLong, colTitle, colService, colTags, colClicks, kColumns };
    static constexpr int kPage = 64;
    static constexpr std::size_t kMostKept = 4096;

    using QAbstractTableModel::QAbstractTableModel;
    // Reads the entries of rows not held (History::Entries, which leaves out an id no longer there).
    using Fetch = std::function<std::vector<engine::HistoryEntry>(const std::vector<std::int64_t>& ids)>;
    void SetFetch(Fetch fetch) { fetch_ = std::move(fetch); }
    // How many rows are read at once, from the first one shown that is not held: what the view shows
    // at a time (the window says so as it is resized), so that a jump reads the rows it lands on.
    void SetPage(int rows) { page_ = std::clamp(rows, 1, kPage); }
    // The rows are these entries, sorted as the user chose.
    void SetEntries(std::vector<engine::HistoryEntry> entries);
    // The rows are `ids`, in that order. When the rows shown are the first of them, the rest are added
    // below (nothing shown moves); otherwise they are replaced.
    void SetIds(std::vector<std::int64_t> ids);
    // The entry of `row`, read when it is not held.
    engine::HistoryEntry Entry(int row) const { return Held(row); }
    std::int64_t IdAt(int row) const { return ids_[std::size_t(row)]; }
    // The row of entry `id`, or -1.
    int RowOf(std::int64_t id) const;
    // How many entries the rows shown have read from the history so far, in all.
    std::size_t EntriesRead() const { return read_; }
    // The order the user chose by the headers; orderChanged asks for rows in it when not all are held.
    int SortColumn() const { return sortColumn_; }
    Qt::SortOrder SortOrder() const { return sortOrder_; }
    // Whether every row's entry is held (the rows can be sorted here).
    bool AllHeld() const;
    void Update(const engine::HistoryEntry& counted);
    void SetPending(std::int64_t id, bool pending);
    // Where the services' names are looked up; the built-in ones until set. It must outlive the model.
    void SetCatalog(const engine::services::Catalog* catalog) { catalog_ = catalog; }
    // With several accounts, the service column names each link's account instead ("" for none of
    // them: the column says the service then).
    void SetAccountNames(std::function<std::string(const engine::HistoryEntry&)> names);
    bool ShowsAccounts() const { return static_cast<bool>(accountName_); }
    // What the service column says of `e`.
    QString ServiceText(const engine::HistoryEntry& e) const;

    // What the clicks cell says: the count, "—" for a service that counts none, "" before the first
    // ask, "…" while asking, and a short failure text.
    QString ClicksText(const engine::HistoryEntry& entry) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // The tooltip of `e`'s cell at `index`, as plain text.
    QString ToolTip(const QModelIndex& index, const engine::HistoryEntry& e) const;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

signals:
    void orderChanged();

private:
    const engine::HistoryEntry& Held(int row) const;
    // Runs `change` to the rows' order, the view's current row and selection following their links.
    void Relayout(const std::function<void()>& change);
    void Keep(engine::HistoryEntry entry) const;

    std::vector<std::int64_t> ids_;
    Fetch fetch_;
    mutable std::unordered_map<std::int64_t, engine::HistoryEntry> held_;
    mutable std::deque<std::int64_t> heldOrder_; // oldest first, for letting go
    mutable std::size_t read_ = 0;
    int page_ = kPage;
    const engine::services::Catalog* catalog_ = nullptr;
    std::function<std::string(const engine::HistoryEntry&)> accountName_;
    std::set<std::int64_t> pending_;
    int sortColumn_ = colWhen;
    Qt::SortOrder sortOrder_ = Qt::DescendingOrder;
};

} // namespace app
