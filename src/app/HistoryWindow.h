// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/ClicksChart.h"
#include "app/HistoryModel.h"
#include "engine/Account.h"
#include "engine/ClickCounter.h"
#include "engine/Core.h"
#include "engine/Expander.h"
#include "engine/History.h"
#include "engine/HistoryScanner.h"
#include "engine/LinkManager.h"
#include "system/OffLoop.h"

#include <QTimer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableView;

namespace app
{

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

        // The window on the program's one core: its history, its accounts and its catalog. A test
        // gives only what it needs.
        static Context Of(engine::Core& core);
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
    // Searches for `text` as if the user had typed it.
    void Search(const QString& text);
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
    // The constructor's steps: the search box and its filters, the table, the buttons, where each goes,
    // and what each does.
    void MakeFilters();
    void MakeTable();
    void MakeButtons();
    void LayOut();
    void ConnectActions();
    // The table's context menu, at `at` in the table's viewport.
    void ShowMenuAt(const QPoint& at);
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
