// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/BulkList.h"
#include "engine/BulkRun.h"
#include "engine/Core.h"
#include "system/OffLoop.h"

#include <QAbstractTableModel>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableView;

namespace app
{

// The rows of a list, as the bulk window shows and edits them: the cells the user gave, then the
// short link and the row's status. Cells of a row not yet made can be edited; each edit is checked
// again at once.
class BulkModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column {
        colLink,
        colKeyword,
        colTitle,
        colTags,
        colExpiry,
        colAccount,
        colShort,
        colStatus,
        kColumns
    };

    explicit BulkModel(std::vector<engine::BulkRow>& rows, QObject* parent = nullptr)
        : QAbstractTableModel(parent), rows_(rows)
    {
    }
    // Rows changed under the model (added, dropped, checked): it shows them again.
    void Reset();
    void RowChanged(std::size_t row);
    void AllChanged();
    // While a run is under way nothing is edited.
    void SetEditable(bool editable) { editable_ = editable; }
    // Says that the cell at `index` was edited, for the window to check it.
    std::function<void(std::size_t row)> edited;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // What the status column says of `row`.
    static QString StatusText(const engine::BulkRow& row);

private:
    std::vector<engine::BulkRow>& rows_;
    bool editable_ = true;
};

// "Shorten many — Snipwell": a list of links pasted, dropped or opened, checked row by row before
// anything is sent, shortened with "Shorten all", then copied or exported. It runs its own engine core
// over the same settings and history as the strip, so a long run leaves the strip and the tray free
// and its history batches are its own. Closing it while a run is under way asks first; closed, it keeps
// its rows for the next time it is shown this session, and its place and size for the next session.
class BulkWindow : public QWidget
{
    Q_OBJECT
public:
    struct Context {
        // Where its own core (it sends beside the strip's requests, not after them) finds the settings.
        engine::Core::Environment environment;
        // Links were kept in the history (the strip's menu and the history window show them).
        std::function<void()> historyChanged{};

        // The window beside the program's one core, whose settings and history it shares.
        static Context Of(const engine::Core& core);
    };
    explicit BulkWindow(Context context, QWidget* parent = nullptr);
    ~BulkWindow() override;

    // Adds the rows of the list in `path` (or of pasted `text`) after those there are, and checks them.
    // A list that cannot be read is said in the status line and a box; nothing is added then.
    void OpenFile(const QString& path);
    void AddText(const QString& text);
    void ShortenAll();
    void RetryFailed();
    void Cancel();
    void DropSelectedRows();
    void CopyShortLinks();
    // Writes the results, as JSON for a name ending in .json, else as CSV; false after a box said why not.
    bool ExportTo(const QString& path);

    const std::vector<engine::BulkRow>& Rows() const { return rows_; }
    QString StatusText() const;
    bool Running() const { return run_ && run_->Running(); }
    // Reading or checking rows: nothing can be sent until they are all checked.
    bool Checking() const { return reader_.Running() || checkTimer_.isActive(); }

    QTableView* grdRows;
    QComboBox* cmbAccount;
    QLabel* lblStatus;
    QProgressBar* barProgress;
    QPushButton* btnOpen;
    QPushButton* btnPaste;
    QPushButton* btnDrop;
    QPushButton* btnShorten;
    QPushButton* btnCancel;
    QPushButton* btnRetry;
    QPushButton* btnCopy;
    QPushButton* btnExport;
    QPushButton* btnClose;

signals:
    // A run ended (finished or cancelled), or the rows' checks are all done.
    void runFinished();
    void checked();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Reads the list off the event loop (a big one takes a noticeable while), then adds its rows.
    void Read(std::function<engine::BulkInput()> read, const QString& from);
    void Add(engine::BulkInput input, const QString& from);
    // Checks rows from `from` on, a slice at a time so that the window answers throughout.
    void CheckFrom(std::size_t from);
    void CheckSlice();
    void Recheck();
    void Arrange();
    void ShowProgress();
    void Changed(std::size_t row);
    void Refresh();
    void Finished();
    void Open();
    void Export();
    std::string ChosenAccount() const;
    // Fills the Account box with the accounts as pref.xml holds them now, keeping the one chosen.
    void FillAccounts();
    QString SummaryText() const;
    QString GeometryFile() const;

    Context context_;
    engine::Core core_;
    std::vector<engine::BulkRow> rows_;
    std::unique_ptr<engine::BulkRun> run_;
    sys::OffLoop reader_;
    QTimer checkTimer_;
    // What a run changed is shown at most every kRefreshMs: repainting the table and relaying out the
    // status line for each link would take longer than sending it.
    static constexpr int kRefreshMs = 100;
    QTimer refresh_;
    std::size_t changedFrom_ = SIZE_MAX;
    std::size_t changedTo_ = 0;
    std::size_t checkNext_ = 0;
    QString notices_;

    BulkModel* model_;
};

} // namespace app
