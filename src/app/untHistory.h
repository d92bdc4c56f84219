// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/Account.h"
#include "engine/ClickCounter.h"
#include "engine/Expander.h"
#include "engine/History.h"
#include "engine/HistoryScanner.h"
#include "engine/LinkManager.h"
#include "system/OffLoop.h"

#include <QAbstractTableModel>
#include <QDate>
#include <QDialog>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableView;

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

// The clicks of the last 30 days of one link, as bars (oldest left, today right).
class ClicksChart : public QWidget
{
    Q_OBJECT
public:
    explicit ClicksChart(QWidget* parent = nullptr);
    // `daily`: 30 numbers, or none, and then `note` says why there are no bars. `last` is the UTC
    // day of the last bar, which the date axis counts back from.
    void SetDays(std::vector<std::int64_t> daily, const QString& note, QDate last = {});
    const std::vector<std::int64_t>& Days() const { return daily_; }
    // The dates under the axis: the first bar's, the middle one's and the last one's.
    QStringList AxisLabels() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<std::int64_t> daily_;
    QString note_;
    QDate last_;
};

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

// Every link made, searchable as the user types: copy (Enter, double-click), open, QR code, clicks,
// delete (Delete; more than one asks first), CSV export; a tag filter; and, through the account that
// made a link, editing and deleting it on its server and bringing the account's links made elsewhere
// into the history. Keyboard only works throughout.
class HistoryWindow : public QWidget
{
    Q_OBJECT
public:
    struct Context {
        engine::History* history = nullptr;       // the program's, opened at the first search
        std::function<engine::Account()> account; // the default account as Pref has it now (sync)
        // The account that made a link, through which alone it is counted, edited or deleted; nothing,
        // with why in words, when there is none. Without it, the default account.
        std::function<std::optional<engine::Account>(const engine::HistoryEntry&, std::string* why)>
            accountOf;
        std::function<bool()> keeping; // whether new links are being kept
        // With several accounts, the name of the account that made a link ("" for one that is gone);
        // not set while there is one account.
        std::function<std::function<std::string(const engine::HistoryEntry&)>()> accountNames;
        std::string apiBase; // the build's SNIPWELL_API_BASE
        // The services, for their names and requests; the built-in ones when not given.
        const engine::services::Catalog* catalog = nullptr;
    };
    // The rows read at once, newest first, as a search is typed; the rest of the matches come off the
    // event loop (HistoryScanner), however many there are.
    static constexpr int kFirstPage = 256;
    // The most rows "Refresh clicks" asks about: the first of those shown.
    static constexpr int kMostRows = 1000;
    // One or two characters look among the newest links only for the first page; the rest follow.
    static constexpr int kShortScan = 5000;
    // How long typing pauses before the rest of the matches are looked for.
    static constexpr int kScanPauseMs = 60;
    // The longest the first page may hold the loop: a search that needs more (a phrase that nearly every
    // one of millions of links holds) leaves the whole answer to the scan.
    static constexpr std::chrono::milliseconds kFirstPageBudget{25};

    explicit HistoryWindow(Context context, QWidget* parent = nullptr);
    ~HistoryWindow() override;

    QLineEdit* edtSearch;
    QComboBox* cmbTag;     // "All tags", then the tags of the links found
    QComboBox* cmbAccount; // "All accounts", then those of the links found; shown with several accounts
    QTableView* grdLinks;
    QPushButton* btnCopy;
    QPushButton* btnOpen;
    QPushButton* btnQr;
    QPushButton* btnAllClicks; // every shown row's clicks
    QPushButton* btnDelete;    // "Remove from history": forgets the chosen rows here, with Undo
    QPushButton* btnUndo;      // shown after a removal, until it is undone
    QPushButton* btnExport;
    QPushButton* btnEdit;         // "Edit…": the chosen link on its server
    QPushButton* btnDeleteRemote; // "Delete on server…": asks, naming the link
    QPushButton* btnSync;         // "Get links from the server"
    QProgressBar* prgSync;        // shown while the links come
    QPushButton* btnCancelSync;   // shown while the links come
    QProgressBar* prgWork;        // an export, or links made searchable, while it runs
    QPushButton* btnCancelWork;   // stops it
    QProgressBar* prgClicks;      // links whose clicks are still being asked about
    QPushButton* btnStopClicks;   // drops those not asked about yet
    ClicksChart* chtClicks;
    QLabel* lblStatus;
    QLabel* lblEmpty; // over the table while it has no rows
    HistoryModel* Model() const { return model_; }

    // Runs the search box's text again (a link made meanwhile shows up).
    void Reload();
    void CopySelected();
    void OpenSelected();
    void ShowQr();
    void CountSelected();
    void CountAll();
    void DeleteSelected();
    void EditSelected();
    void DeleteOnServer();
    // Asks where the chosen link leads (its long link is not known) and keeps the answer.
    void ExpandSelected();
    void GetFromServer();
    void Export();
    // The shown rows, in the shown order, as CSV (RFC 4180, UTF-8) at `path`; throws with the reason.
    void ExportTo(const QString& path) const;
    // The same off the event loop, with progress and Cancel (the button, or closing the window);
    // `done` gets "" or why not.
    void ExportInBackground(const QString& path, std::function<void(const QString& failure)> done = {});
    // Whether the rows shown are all the search matches (the rest may still be on their way).
    bool Complete() const { return complete_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Escape closes the window (a search box with text is cleared first).
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Offers in `box` (its first item: all) the values `valuesOf` gives the links `found`, and keeps in
    // `found` only the links holding the value chosen there, if any.
    void Narrow(QComboBox* box, std::vector<engine::HistoryEntry>& found,
                const std::function<QStringList(const engine::HistoryEntry&)>& valuesOf);
    std::vector<int> SelectedRows() const;
    // The chosen link when the account that made it can be asked about it (`account` set to that
    // account); otherwise the status line says why and nothing is sent.
    std::optional<engine::HistoryEntry> ManagedEntry(engine::Account& account);
    const engine::services::Catalog& Catalog() const;
    void Count(const std::vector<int>& rows);
    void ShowChosen();
    // The short links' and the services' columns as wide as the rows shown need (within reason); the
    // long link takes the rest.
    void FitColumns();
    void Tell(const QString& text);
    void Expanded(engine::HistoryEntry entry, const engine::Expansion& expansion);
    // Brings back the rows the last removal took.
    void UndoRemoval();
    // Every match of the search, in the chosen order, off the loop; Scanned takes them.
    void ScanAll();
    void Scanned(engine::History::Scanned scanned);
    // The search index catching up with links kept in bulk, off the loop.
    void CatchUpIndex();
    enum class Work { None, Index, Export };
    void StartWork(Work work);
    void EndWork();
    void CancelWork();
    void ShowStatus();

    Context context_;
    engine::BackgroundExpansions expansions_{context_.apiBase};
    HistoryModel* model_;
    engine::ClickCounter counter_;
    std::set<std::int64_t> counting_; // the links queued and not answered yet
    int countingOf_ = 0;              // how many were queued since the queue was last empty
    void ShowCounting();
    void StopCounting();
    engine::LinkManager manager_;
    bool syncStopped_ = false;
    std::vector<engine::HistoryEntry> removed_; // what Undo brings back
    std::unique_ptr<engine::HistoryScanner> scanner_;
    QTimer scanTimer_;
    bool complete_ = true;
    std::int64_t wantedCurrent_ = 0; // the link chosen before a Reload, found again by the scan
    bool indexWaiting_ = false;
    QString statusPrefix_; // the history's own notice or failure, before the count
    Work work_ = Work::None;
    std::shared_ptr<std::atomic<bool>> exportStop_ = std::make_shared<std::atomic<bool>>(false);
    sys::OffLoop exporter_; // last: joined before the rest goes
};

} // namespace app
