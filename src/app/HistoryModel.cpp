// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/HistoryModel.h"

#include "app/HistoryTexts.h"
#include "engine/services/LinkService.h"
#include "toolkit/Application.h"
#include "toolkit/Dialogs.h"
#include "toolkit/Forms.h"

#include <QFont>
#include <algorithm>

namespace app
{

using texts::Text;
using texts::When;

namespace
{

// Sorts "—" (no counts) below never asked, and both below any count.
std::int64_t ClicksKey(const engine::HistoryEntry& e)
{
    // Ascending, a link whose service counts no clicks gets -2 and so comes before one counted 0
    // times, which comes before one counted 5 times.
    return engine::ClickCounter::Counts(e) ? e.clicks : -2;
}

} // namespace

// The held entries start afresh with exactly these rows, so AllHeld is true afterwards and the
// rows can be sorted here. The reset makes a view drop its current row and selection; the caller
// has to choose a row again. Links being asked about stay marked, since pending_ is not cleared.
void HistoryModel::SetEntries(std::vector<engine::HistoryEntry> entries)
{
    beginResetModel();
    ids_.clear();
    held_.clear();
    heldOrder_.clear();
    for (engine::HistoryEntry& e : entries) {
        // The id is read before the entry is moved from.
        ids_.push_back(e.id);
        Keep(std::move(e));
    }
    endResetModel();
    // The search gives newest first; another order the user chose stays.
    if ((sortColumn_ != colWhen || sortOrder_ != Qt::DescendingOrder) && AllHeld())
        sort(sortColumn_, sortOrder_);
}

// Only ids change here; entries already held stay held, and Held reads the others when a view asks
// for them.
void HistoryModel::SetIds(std::vector<std::int64_t> ids)
{
    // The sizes are compared first because std::equal reads as many ids from the new list as the
    // old one has. With rows 9, 7 shown, the list 9, 7, 4, 2 extends them and rows 2 to 3 are
    // inserted; 9, 4, 7 does not and goes through Relayout.
    const bool extends = ids.size() >= ids_.size() && std::equal(ids_.begin(), ids_.end(), ids.begin());
    if (extends) {
        if (ids.size() == ids_.size())
            return;
        beginInsertRows({}, int(ids_.size()), int(ids.size()) - 1);
        ids_ = std::move(ids);
        endInsertRows();
        return;
    }
    Relayout([&] { ids_ = std::move(ids); });
}

void HistoryModel::Relayout(const std::function<void()>& change)
{
    // Rows the view keeps (the current one, the selection) follow their links where they still are.
    emit layoutAboutToBeChanged();
    // The ids are noted before the change, because a row number means another link afterwards. An
    // index whose link is no longer among the rows becomes invalid, and the view then lets go of
    // it.
    const QModelIndexList before = persistentIndexList();
    std::vector<std::int64_t> kept;
    for (const QModelIndex& i : before)
        kept.push_back(ids_[std::size_t(i.row())]);
    change();
    QModelIndexList after;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const int row = RowOf(kept[i]);
        after << (row >= 0 ? index(row, before[int(i)].column()) : QModelIndex());
    }
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

// True for no rows at all, so an empty model takes the sorting path of sort().
bool HistoryModel::AllHeld() const
{
    return std::all_of(ids_.begin(), ids_.end(), [this](std::int64_t id) { return held_.count(id) > 0; });
}

// Const because the entries are a cache that Held fills while a view reads. An id is queued in
// heldOrder_ only when it is new to held_, so the two name the same ids once each, which the
// letting go in Held relies on.
void HistoryModel::Keep(engine::HistoryEntry entry) const
{
    const std::int64_t id = entry.id;
    if (held_.insert_or_assign(id, std::move(entry)).second)
        heldOrder_.push_back(id);
}

// The reference lasts only until a later call that reads rows lets the entry go, so use it at once
// or copy it, as Entry does. A row out of range, or one not held while no fetch is set, gives a
// shared empty entry.
const engine::HistoryEntry& HistoryModel::Held(int row) const
{
    static const engine::HistoryEntry gone{};
    if (row < 0 || std::size_t(row) >= ids_.size())
        return gone;
    const std::int64_t id = ids_[std::size_t(row)];
    if (const auto it = held_.find(id); it != held_.end())
        return it->second;
    if (!fetch_)
        return gone;
    // The rows from this one on, a view's worth, in one go: the view asks for them next. A row asked
    // for from below (scrolling up) takes the rows above it instead.
    const bool upwards = std::size_t(row) + 1 < ids_.size() && held_.count(ids_[std::size_t(row) + 1]) > 0;
    // With a page of 20 and nothing held nearby, row 100 reads rows 100 to 119. Row 99 asked for
    // while row 100 is held reads rows 80 to 99.
    const std::size_t first = upwards ? std::size_t(std::max(0, row - page_ + 1)) : std::size_t(row);
    std::vector<std::int64_t> wanted;
    for (std::size_t i = first; i < std::min(ids_.size(), first + std::size_t(page_)); ++i)
        if (!held_.count(ids_[i]))
            wanted.push_back(ids_[i]);
    // Let go of the oldest held beyond the limit, never of the page about to be read.
    while (held_.size() + wanted.size() > kMostKept && !heldOrder_.empty()) {
        // None of the wanted ids is held, so none of them can be dropped here. With 4090 held and
        // 20 wanted, 14 go and the total ends at 4096.
        held_.erase(heldOrder_.front());
        heldOrder_.pop_front();
    }
    std::vector<engine::HistoryEntry> entries;
    try {
        // A view calls this while painting, and Qt does not support exceptions passing through its
        // event handling, so a failed read is logged and leaves `entries` empty.
        entries = fetch_(wanted);
    } catch (const std::exception& e) {
        qWarning("history: rows not read: %s", e.what());
    }
    read_ += entries.size();
    for (engine::HistoryEntry& e : entries)
        Keep(std::move(e));
    if (const auto it = held_.find(id); it != held_.end())
        return it->second;
    // Removed meanwhile: an empty row until the next search.
    engine::HistoryEntry missing;
    // The empty entry carries the row's id and is kept, so painting the row again does not ask the
    // history each time. This also covers a read that failed.
    missing.id = id;
    Keep(std::move(missing));
    return held_.at(id);
}

// Walks the ids from the top, so the cost grows with the row. Relayout does this once for each
// index the view keeps.
int HistoryModel::RowOf(std::int64_t id) const
{
    for (std::size_t i = 0; i < ids_.size(); ++i)
        if (ids_[i] == id)
            return int(i);
    return -1;
}

// The link is no longer pending whether or not it has a row; its entry is kept only if it has one.
// The signal covers the whole row, as more than the count may have changed, such as the long link.
void HistoryModel::Update(const engine::HistoryEntry& counted)
{
    pending_.erase(counted.id);
    if (const int row = RowOf(counted.id); row >= 0) {
        Keep(counted);
        emit dataChanged(index(row, 0), index(row, kColumns - 1));
    }
}

// Pending links are remembered by id, so the mark survives a new search or another order.
void HistoryModel::SetPending(std::int64_t id, bool pending)
{
    if (pending)
        pending_.insert(id);
    else
        pending_.erase(id);
    if (const int row = RowOf(id); row >= 0)
        emit dataChanged(index(row, colClicks), index(row, colClicks));
}

// The order of the cases decides: while a link is being asked about, the "…" hides its old count
// or failure, and a failure hides the last count.
QString HistoryModel::ClicksText(const engine::HistoryEntry& e) const
{
    if (!engine::ClickCounter::Counts(e))
        return tr("n/a", "clicks of a service that counts none");
    if (pending_.count(e.id))
        return QString::fromUtf8("…");
    if (!e.clicksError.empty())
        return tr("failed: %1").arg(Text(e.clicksError));
    // Never counted: told apart from a count of none.
    return e.clicks < 0 ? QString::fromUtf8("—") : QString::number(e.clicks);
}

// A table's cells have no children, so a valid parent has no rows; columnCount follows the same
// rule.
int HistoryModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(ids_.size());
}

int HistoryModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

QVariant HistoryModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(ids_.size()))
        return {};
    const engine::HistoryEntry& e = Held(index.row());
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        switch (index.column()) {
        case colWhen:
            return When(e.when);
        case colShort:
            return Text(e.shortLink);
        case colLong:
            return Text(e.longLink);
        case colTitle:
            return Text(e.title);
        case colService:
            return ServiceText(e);
        case colTags: {
            QStringList tags;
            for (const std::string& tag : e.tags)
                tags << Text(tag);
            return tags.join(", ");
        }
        case colClicks:
            return ClicksText(e);
        }
    }
    if (role == Qt::FontRole && e.fromServer) {
        QFont font;
        font.setItalic(true);
        return font;
    }
    // Titles and links come from elsewhere, and Qt shows a tooltip that looks like HTML as rich
    // text, hence PlainTip.
    if (role == Qt::ToolTipRole)
        return toolkit::PlainTip(ToolTip(index, e));
    if (role == Qt::TextAlignmentRole && index.column() == colClicks)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

// The signal renews the caption only. Cells already shown are not announced as changed, so set the
// names before the entries, as HistoryWindow::Reload does.
void HistoryModel::SetAccountNames(std::function<std::string(const engine::HistoryEntry&)> names)
{
    accountName_ = std::move(names);
    emit headerDataChanged(Qt::Horizontal, colService, colService);
}

// A service the catalogue does not know is shown by its stored id. The window's account box uses
// this very text as its filter value, so links whose texts are equal count as one account there.
QString HistoryModel::ServiceText(const engine::HistoryEntry& e) const
{
    const engine::services::Catalog::Entry info =
        (catalog_ ? *catalog_ : engine::services::BuiltInCatalog()).Find(e.service);
    QString service =
        info ? QString::fromUtf8(info->name.data(), qsizetype(info->name.size())) : Text(e.service);
    if (!accountName_)
        return service;
    const std::string name = accountName_(e);
    return name.empty() ? tr("%1 (its account is gone)").arg(service) : Text(name);
}

QString HistoryModel::ToolTip(const QModelIndex& index, const engine::HistoryEntry& e) const
{
    switch (index.column()) {
    case colLong: {
        QString tip = Text(e.longLink);
        if (!e.title.empty())
            tip += "\n" + tr("Title: %1").arg(Text(e.title));
        if (!e.keyword.empty())
            tip += "\n" + tr("Keyword: %1").arg(Text(e.keyword));
        return tip;
    }
    case colService:
        return e.server.empty() ? Text(e.service) : tr("%1 at %2").arg(Text(e.service), Text(e.server));
    case colShort:
        if (e.fromServer)
            return tr("%1\nBrought from the server's list of the account's links").arg(Text(e.shortLink));
        return Text(e.shortLink);
    case colWhen:
        if (e.expires > 0)
            return tr("Made %1; stops working %2").arg(When(e.when), When(e.expires));
        return When(e.when);
    case colClicks:
        if (!engine::ClickCounter::Counts(e))
            return tr("This service counts no clicks");
        if (!e.clicksError.empty())
            return Text(e.clicksError);
        if (e.clicksWhen > 0)
            return tr("As of %1").arg(When(e.clicksWhen));
        return tr("Not counted yet: \"Refresh clicks\" asks the service");
    default:
        // It has to ask for the display role: asking for the tooltip role would come back here
        // without end.
        return data(index, Qt::DisplayRole).toString();
    }
}

QVariant HistoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::ToolTipRole && section == colClicks)
        return tr("How often each link was opened, as its service last counted: — not counted yet, n/a a "
                  "service that counts none");
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case colWhen:
        return tr("When");
    case colShort:
        return tr("Short link");
    case colLong:
        return tr("Long link");
    case colTitle:
        return tr("Title");
    case colService:
        return accountName_ ? tr("Account") : tr("Service");
    case colTags:
        return tr("Tags");
    case colClicks:
        return tr("Clicks");
    }
    return {};
}

void HistoryModel::sort(int column, Qt::SortOrder order)
{
    // Worked out before the new order is stored. SetEntries sorts again in the unchanged order,
    // which therefore emits nothing; otherwise the window's Reload, which answers orderChanged,
    // would call itself over and over.
    const bool changed = column != sortColumn_ || order != sortOrder_;
    sortColumn_ = column;
    sortOrder_ = order;
    // More rows than are held: the history sorts them (orderChanged), as it finds them.
    if (!AllHeld()) {
        if (changed)
            emit orderChanged();
        return;
    }
    // A column fills one half of the pair and leaves the other the same for all rows, so numbers
    // compare as numbers and texts as texts. Texts compare byte by byte, "Z" before "a". Tags sort
    // by the first tag alone, and services by their stored id, then by account.
    auto key = [column](const engine::HistoryEntry& e) -> std::tuple<std::int64_t, std::string> {
        switch (column) {
        case colShort:
            return {0, e.shortLink};
        case colLong:
            return {0, e.longLink};
        case colTitle:
            return {0, e.title};
        case colService:
            return {0, e.service + "\n" + e.account};
        case colTags:
            return {0, e.tags.empty() ? std::string() : e.tags.front()};
        case colClicks:
            return {ClicksKey(e), {}};
        default:
            return {e.when, {}};
        }
    };
    Relayout([&] {
        // Reads held_ directly, which AllHeld above allows: going through Held could let entries
        // go in the middle of the sort. Equal keys fall back to the id, in the same direction: ids
        // 3 and 8 with one title come as 3, 8 ascending and 8, 3 descending.
        std::stable_sort(ids_.begin(), ids_.end(), [&](std::int64_t ia, std::int64_t ib) {
            const engine::HistoryEntry& a = held_.at(ia);
            const engine::HistoryEntry& b = held_.at(ib);
            const auto ka = key(a), kb = key(b);
            if (ka != kb)
                return order == Qt::AscendingOrder ? ka < kb : kb < ka;
            return order == Qt::AscendingOrder ? a.id < b.id : b.id < a.id;
        });
    });
    if (changed)
        emit orderChanged();
}

} // namespace app
