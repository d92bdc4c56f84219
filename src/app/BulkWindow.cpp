// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/BulkWindow.h"

#include "desktop/Clipboard.h"
#include "system/AtomicFile.h"
#include "system/SysUtils.h"
#include "toolkit/Application.h"
#include "toolkit/Dialogs.h"
#include "toolkit/Forms.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QTableView>
#include <ctime>

namespace app
{

namespace
{

QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

// How long a run still takes, as a person says it.
QString TimeLeft(std::int64_t ms)
{
    if (ms < 0)
        return {};
    const std::int64_t seconds = (ms + 999) / 1000;
    if (seconds < 60)
        return BulkWindow::tr("about %1 s left").arg(seconds);
    return BulkWindow::tr("about %1 min left").arg((seconds + 59) / 60);
}

// Rows are checked a slice at a time, each at most this long, so the window answers throughout.
constexpr int kCheckSliceMs = 15;

} // namespace

void BulkModel::Reset()
{
    beginResetModel();
    endResetModel();
}

void BulkModel::RowChanged(std::size_t row)
{
    emit dataChanged(index(int(row), 0), index(int(row), kColumns - 1));
}

void BulkModel::AllChanged()
{
    if (!rows_.empty())
        emit dataChanged(index(0, 0), index(int(rows_.size()) - 1, kColumns - 1));
}

int BulkModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

int BulkModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

QString BulkModel::StatusText(const engine::BulkRow& row)
{
    using State = engine::BulkRow::State;
    switch (row.state) {
    case State::Ready:
        return row.note.empty() ? tr("Ready") : tr("Ready (%1)").arg(Text(row.note));
    case State::Sending:
        return tr("Sending…");
    case State::Made:
        if (!row.problem.empty())
            return Text(row.problem);
        return row.note.empty() ? tr("Made") : tr("Made (%1)").arg(Text(row.note));
    case State::Refused:
    case State::Duplicate:
    case State::Failed:
        break;
    }
    return Text(row.problem);
}

QVariant BulkModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || std::size_t(index.row()) >= rows_.size())
        return {};
    const engine::BulkRow& row = rows_[std::size_t(index.row())];
    using State = engine::BulkRow::State;
    if (role == Qt::ForegroundRole && index.column() == colStatus &&
        (row.state == State::Refused || row.state == State::Failed))
        return QColor(Qt::darkRed);
    if (role == Qt::ToolTipRole && index.column() == colStatus)
        return toolkit::PlainTip(StatusText(row));
    if (role == Qt::ToolTipRole && index.column() == colLink)
        return toolkit::PlainTip(Text(row.link));
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    switch (index.column()) {
    case colLink:
        // A line break in a cell would hide the rest of the row.
        return role == Qt::EditRole ? Text(row.link) : Text(sys::Displayable(row.link.substr(0, 2000)));
    case colKeyword:
        return Text(row.keyword);
    case colTitle:
        return Text(role == Qt::EditRole ? row.title : sys::Displayable(row.title));
    case colTags:
        return Text(row.tags);
    case colExpiry:
        return Text(row.expiry);
    case colAccount:
        return Text(row.account);
    case colShort:
        return Text(engine::ShortLinkOf(rows_, std::size_t(index.row())));
    case colStatus:
        return StatusText(row);
    default:
        return {};
    }
}

QVariant BulkModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    switch (section) {
    case colLink:
        return tr("Long link");
    case colKeyword:
        return tr("Keyword");
    case colTitle:
        return tr("Title");
    case colTags:
        return tr("Tags");
    case colExpiry:
        return tr("Expires");
    case colAccount:
        return tr("Account");
    case colShort:
        return tr("Short link");
    case colStatus:
        return tr("Status");
    default:
        return {};
    }
}

Qt::ItemFlags BulkModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (!index.isValid() || std::size_t(index.row()) >= rows_.size())
        return flags;
    const engine::BulkRow& row = rows_[std::size_t(index.row())];
    if (editable_ && index.column() <= colAccount && row.state != engine::BulkRow::State::Made &&
        row.state != engine::BulkRow::State::Sending)
        flags |= Qt::ItemIsEditable;
    return flags;
}

bool BulkModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
        return false;
    engine::BulkRow& row = rows_[std::size_t(index.row())];
    const std::string text = sys::Trim(value.toString().toStdString());
    std::string* cells[] = {&row.link, &row.keyword, &row.title, &row.tags, &row.expiry, &row.account};
    std::string& cell = *cells[index.column()];
    if (cell == text)
        return false;
    cell = text;
    // The row's own text was at fault (too long, a quote not closed): the link typed anew mends it.
    if (index.column() == colLink)
        row.unreadable.clear();
    if (edited)
        edited(std::size_t(index.row()));
    return true;
}

BulkWindow::Context BulkWindow::Context::Of(const engine::Core& core)
{
    Context context;
    context.environment = core.GetEnvironment();
    return context;
}

BulkWindow::BulkWindow(Context context, QWidget* parent)
    : QWidget(parent, Qt::Window), context_(std::move(context)), core_(context_.environment)
{
    setWindowTitle(tr("Shorten many — Snipwell"));
    setAccessibleName(tr("Shorten many"));
    setAcceptDrops(true);
    try {
        for (const engine::Notice& notice : core_.Load())
            notices_ += Text(notice.text) + "\n";
    } catch (const std::exception& e) {
        // The strip said so at its start; here the rows' checks say what cannot be sent.
        qWarning("bulk: %s", e.what());
        notices_ = Text(e.what());
    }

    btnOpen = new QPushButton(tr("&Open…"), this);
    btnOpen->setToolTip(tr("Add the links of a text, CSV or TSV file"));
    btnPaste = new QPushButton(tr("&Paste"), this);
    btnPaste->setToolTip(tr("Add the links on the clipboard, one a line (Ctrl+V)"));
    btnDrop = new QPushButton(tr("&Drop rows"), this);
    btnDrop->setToolTip(tr("Leave the selected rows out of the list (Delete)"));
    auto* lblAccount = new QLabel(tr("A&ccount:"), this);
    cmbAccount = new QComboBox(this);
    cmbAccount->setAccessibleName(tr("Account for rows that name none"));
    lblAccount->setBuddy(cmbAccount);

    model_ = new BulkModel(rows_, this);
    model_->edited = [this](std::size_t row) {
        engine::CheckRows(rows_, core_, row, row + 1, std::time(nullptr), ChosenAccount());
        engine::MarkRepeats(rows_);
        model_->AllChanged();
        Arrange();
    };
    grdRows = new QTableView(this);
    grdRows->setModel(model_);
    grdRows->setAccessibleName(tr("Links to shorten"));
    grdRows->setAccessibleDescription(tr("Paste, drop or open a list; edit a cell to mend a row"));
    grdRows->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdRows->setWordWrap(false);
    grdRows->setTabKeyNavigation(false);
    // A hundred thousand rows scroll as smoothly as ten: every row is as high as the font.
    grdRows->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grdRows->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    QHeaderView* header = grdRows->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setSectionResizeMode(BulkModel::colStatus, QHeaderView::Stretch);
    header->resizeSection(BulkModel::colLink, fontMetrics().averageCharWidth() * 40);
    header->resizeSection(BulkModel::colShort, fontMetrics().averageCharWidth() * 26);

    lblStatus = new QLabel(this);
    lblStatus->setWordWrap(true);
    lblStatus->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    lblStatus->setFocusPolicy(Qt::TabFocus);
    lblStatus->setAccessibleName(tr("Status"));
    barProgress = new QProgressBar(this);
    barProgress->setAccessibleName(tr("Progress"));
    barProgress->setTextVisible(true);

    btnShorten = new QPushButton(tr("Shorten &all"), this);
    btnShorten->setDefault(true);
    btnCancel = new QPushButton(tr("S&top"), this);
    btnCancel->setToolTip(tr("Stop after the link under way; every result so far is kept"));
    btnRetry = new QPushButton(tr("&Retry failed"), this);
    btnCopy = new QPushButton(tr("Cop&y short links"), this);
    btnExport = new QPushButton(tr("&Export…"), this);
    btnExport->setToolTip(tr("Save the results as CSV or JSON"));
    btnClose = new QPushButton(tr("Close"), this);
    for (QPushButton* b :
         {btnOpen, btnPaste, btnDrop, btnShorten, btnCancel, btnRetry, btnCopy, btnExport, btnClose})
        b->setAccessibleName(b->text().remove('&'));

    auto* top = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{btnOpen, btnPaste, btnDrop})
        top->addWidget(w);
    top->addStretch();
    top->addWidget(lblAccount);
    top->addWidget(cmbAccount);
    auto* bottom = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{btnShorten, btnCancel, btnRetry, btnCopy, btnExport})
        bottom->addWidget(w);
    bottom->addStretch();
    bottom->addWidget(btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(grdRows, 1);
    layout->addWidget(lblStatus);
    layout->addWidget(barProgress);
    layout->addLayout(bottom);
    setTabOrder(btnOpen, btnPaste);
    setTabOrder(btnPaste, btnDrop);
    setTabOrder(btnDrop, cmbAccount);
    setTabOrder(cmbAccount, grdRows);
    setTabOrder(grdRows, lblStatus);
    setTabOrder(lblStatus, btnShorten);

    FillAccounts();

    toolkit::Connect(btnOpen, &QPushButton::clicked, this, &BulkWindow::Open);
    toolkit::Connect(btnPaste, &QPushButton::clicked, this,
                     [this] { AddText(Text(desktop::ClipboardText())); });
    toolkit::Connect(btnDrop, &QPushButton::clicked, this, &BulkWindow::DropSelectedRows);
    toolkit::Connect(btnShorten, &QPushButton::clicked, this, &BulkWindow::ShortenAll);
    toolkit::Connect(btnCancel, &QPushButton::clicked, this, &BulkWindow::Cancel);
    toolkit::Connect(btnRetry, &QPushButton::clicked, this, &BulkWindow::RetryFailed);
    toolkit::Connect(btnCopy, &QPushButton::clicked, this, &BulkWindow::CopyShortLinks);
    toolkit::Connect(btnExport, &QPushButton::clicked, this, &BulkWindow::Export);
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
    toolkit::Connect(cmbAccount, &QComboBox::currentIndexChanged, this, &BulkWindow::Recheck);
    // Anywhere in the window, as its hint says; a box being edited keeps Ctrl+V for itself.
    auto* paste = new QShortcut(QKeySequence::Paste, this, nullptr, nullptr, Qt::WindowShortcut);
    connect(paste, &QShortcut::activated, btnPaste, &QPushButton::click);
    // The list is what the window is for: the keys go to it from the start.
    grdRows->setFocus();

    refresh_.setSingleShot(true);
    refresh_.setInterval(kRefreshMs);
    toolkit::Connect(&refresh_, &QTimer::timeout, this, &BulkWindow::Refresh);
    checkTimer_.setSingleShot(true);
    checkTimer_.setInterval(0);
    toolkit::Connect(&checkTimer_, &QTimer::timeout, this, &BulkWindow::CheckSlice);

    resize(fontMetrics().averageCharWidth() * 130, fontMetrics().height() * 30);
    QSettings kept(GeometryFile(), QSettings::IniFormat);
    restoreGeometry(kept.value("bulk/geometry").toByteArray());
    Arrange();
}

BulkWindow::~BulkWindow()
{
    // The run writes its last batch to the history before the core goes.
    run_.reset();
}

QString BulkWindow::GeometryFile() const
{
    return QFileInfo(Text(core_.Settings().Path())).dir().filePath("windows.ini");
}

std::string BulkWindow::ChosenAccount() const
{
    return cmbAccount->currentData().toString().toStdString();
}

void BulkWindow::OpenFile(const QString& path)
{
    Read([file = QFile::encodeName(path).toStdString()] { return engine::ReadBulkFile(file); },
         QFileInfo(path).fileName());
}

void BulkWindow::AddText(const QString& text)
{
    Read([bytes = text.toUtf8()] { return engine::ReadBulk(bytes); }, {});
}

void BulkWindow::Read(std::function<engine::BulkInput()> read, const QString& from)
{
    if (Running() || reader_.Running())
        return;
    lblStatus->setText(tr("Reading the list…"));
    reader_.Run([this, read = std::move(read), from]() -> std::function<void()> {
        auto input = std::make_shared<engine::BulkInput>(read());
        return [this, input, from] { toolkit::HandleExceptions([&] { Add(std::move(*input), from); }); };
    });
    Arrange();
}

void BulkWindow::Add(engine::BulkInput input, const QString& from)
{
    if (Running())
        return;
    if (!input.error.empty()) {
        lblStatus->setText(Text(input.error));
        toolkit::ShowMessage(input.error);
        return;
    }
    if (input.rows.empty()) {
        lblStatus->setText(tr("No link was found there."));
        return;
    }
    if (rows_.size() + input.rows.size() > engine::kBulkMostRows) {
        const std::string why = tr("The window holds at most %1 rows: shorten these first, or drop some")
                                    .arg(QLocale().toString(qulonglong(engine::kBulkMostRows)))
                                    .toStdString();
        lblStatus->setText(Text(why));
        toolkit::ShowMessage(why);
        return;
    }
    const std::size_t first = rows_.size();
    // The first list is taken whole: moving a hundred thousand rows one by one holds the window up.
    if (rows_.empty())
        rows_.swap(input.rows);
    else
        rows_.insert(rows_.end(), std::make_move_iterator(input.rows.begin()),
                     std::make_move_iterator(input.rows.end()));
    notices_.clear();
    for (const std::string& notice : input.notices)
        notices_ += Text(notice) + (from.isEmpty() ? "" : " (" + from + ")") + "\n";
    model_->Reset();
    CheckFrom(first);
}

void BulkWindow::CheckFrom(std::size_t from)
{
    checkNext_ = std::min(checkNext_, from);
    if (!checkTimer_.isActive())
        checkNext_ = from;
    checkTimer_.start();
    Arrange();
}

void BulkWindow::CheckSlice()
{
    QElapsedTimer slice;
    slice.start();
    const std::int64_t now = std::time(nullptr);
    const std::string account = ChosenAccount();
    while (checkNext_ < rows_.size() && slice.elapsed() < kCheckSliceMs) {
        const std::size_t to = std::min(rows_.size(), checkNext_ + 64);
        engine::CheckRows(rows_, core_, checkNext_, to, now, account);
        checkNext_ = to;
    }
    if (checkNext_ < rows_.size()) {
        lblStatus->setText(tr("Checking the links: %1 of %2…")
                               .arg(QLocale().toString(qulonglong(checkNext_)))
                               .arg(QLocale().toString(qulonglong(rows_.size()))));
        checkTimer_.start();
        return;
    }
    engine::MarkRepeats(rows_);
    model_->AllChanged();
    Arrange();
    emit checked();
}

void BulkWindow::Recheck()
{
    if (!Running())
        CheckFrom(0);
}

QString BulkWindow::SummaryText() const
{
    std::size_t ready = 0, refused = 0, duplicates = 0, made = 0, failed = 0;
    for (const engine::BulkRow& row : rows_) {
        using State = engine::BulkRow::State;
        ready += row.state == State::Ready;
        refused += row.state == State::Refused;
        duplicates += row.state == State::Duplicate;
        made += row.state == State::Made;
        failed += row.state == State::Failed;
    }
    const QLocale locale;
    QStringList parts;
    if (made)
        parts << tr("made: %1").arg(locale.toString(qulonglong(made)));
    if (failed)
        parts << tr("failed: %1").arg(locale.toString(qulonglong(failed)));
    if (ready)
        parts << tr("ready: %1").arg(locale.toString(qulonglong(ready)));
    if (refused)
        parts << tr("cannot be sent as they are: %1").arg(locale.toString(qulonglong(refused)));
    if (duplicates)
        parts << tr("repeating an earlier row: %1").arg(locale.toString(qulonglong(duplicates)));
    return tr("Rows: %1 — %2.").arg(locale.toString(qulonglong(rows_.size())), parts.join(", "));
}

QString BulkWindow::StatusText() const
{
    return lblStatus->text();
}

void BulkWindow::Arrange()
{
    const bool running = Running();
    const bool checking = Checking();
    const auto any = [this](engine::BulkRow::State state) {
        return std::any_of(rows_.begin(), rows_.end(),
                           [state](const engine::BulkRow& row) { return row.state == state; });
    };
    model_->SetEditable(!running);
    btnOpen->setEnabled(!running);
    btnPaste->setEnabled(!running);
    btnDrop->setEnabled(!running && !checking && !rows_.empty());
    cmbAccount->setEnabled(!running && cmbAccount->count() > 2);
    btnShorten->setEnabled(!running && !checking && any(engine::BulkRow::State::Ready));
    btnCancel->setEnabled(running);
    btnRetry->setEnabled(!running && !checking && any(engine::BulkRow::State::Failed));
    const bool anyMade = std::any_of(rows_.begin(), rows_.end(),
                                     [](const engine::BulkRow& row) { return !row.shortLink.empty(); });
    btnCopy->setEnabled(!running && anyMade);
    btnExport->setEnabled(!running && !rows_.empty());
    if (running) {
        ShowProgress();
        return;
    }
    barProgress->setVisible(false);
    if (!checking)
        lblStatus->setText(rows_.empty()
                               ? tr("Paste links (Ctrl+V), drop a file here, or open a text, CSV or "
                                    "TSV file: one link a line, or columns for the link, keyword, "
                                    "title, tags, expiry and account.")
                               : notices_ + SummaryText());
}

void BulkWindow::ShortenAll()
{
    if (Running() || Checking())
        return;
    std::vector<std::size_t> all(rows_.size());
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = i;
    if (!run_)
        run_ = std::make_unique<engine::BulkRun>(
            core_, rows_,
            engine::BulkRun::Events{
                .rowChanged = [this](std::size_t row) { Changed(row); },
                .progress = [this] { Changed(SIZE_MAX); },
                .recorded =
                    [this](const engine::Core::Recorded& recorded) {
                        if (!recorded.failure.empty())
                            lblStatus->setText(
                                tr("The links are made, but the history could not keep them: %1")
                                    .arg(Text(recorded.failure)));
                        if (recorded.kept && context_.historyChanged)
                            context_.historyChanged();
                    },
                .finished =
                    [this] { QTimer::singleShot(0, this, toolkit::Guarded(this, &BulkWindow::Finished)); },
            });
    run_->SetAccount(ChosenAccount());
    run_->Start(all);
    Arrange();
}

void BulkWindow::RetryFailed()
{
    if (Running() || !run_)
        return;
    run_->SetAccount(ChosenAccount());
    run_->Start(run_->Failed());
    Arrange();
}

void BulkWindow::Cancel()
{
    if (run_)
        run_->Cancel();
}

void BulkWindow::Changed(std::size_t row)
{
    if (row != SIZE_MAX) {
        changedFrom_ = std::min(changedFrom_, row);
        changedTo_ = std::max(changedTo_, row);
    }
    if (!refresh_.isActive())
        refresh_.start();
}

void BulkWindow::Refresh()
{
    if (changedFrom_ <= changedTo_ && changedTo_ < rows_.size())
        emit model_->dataChanged(model_->index(int(changedFrom_), 0),
                                 model_->index(int(changedTo_), BulkModel::kColumns - 1));
    changedFrom_ = SIZE_MAX;
    changedTo_ = 0;
    if (Running())
        ShowProgress();
}

void BulkWindow::ShowProgress()
{
    if (!run_)
        return;
    const engine::BulkRun::Counts& counts = run_->GetCounts();
    barProgress->setVisible(true);
    barProgress->setRange(0, int(std::max<std::size_t>(counts.total, 1)));
    barProgress->setValue(int(counts.done));
    const QLocale locale;
    QString text =
        tr("Shortening: %1 of %2 — %3 made, %4 failed")
            .arg(locale.toString(qulonglong(counts.done)), locale.toString(qulonglong(counts.total)),
                 locale.toString(qulonglong(counts.made)), locale.toString(qulonglong(counts.failed)));
    if (counts.pausedSeconds >= 0)
        text += " — " + tr("paused: the service asks for a break of %1 s (too many requests at once)")
                            .arg(counts.pausedSeconds);
    else if (counts.done > 0)
        text += " — " + TimeLeft(counts.msLeft);
    lblStatus->setText(text);
}

void BulkWindow::Finished()
{
    refresh_.stop();
    changedFrom_ = SIZE_MAX;
    changedTo_ = 0;
    const engine::BulkRun::Counts counts = run_->GetCounts();
    model_->AllChanged();
    Arrange();
    const QLocale locale;
    QString said =
        counts.done < counts.total
            ? tr("Stopped: %1 made, %2 failed, %3 not sent.")
                  .arg(locale.toString(qulonglong(counts.made)), locale.toString(qulonglong(counts.failed)),
                       locale.toString(qulonglong(counts.total - counts.done)))
            : tr("Done: %1 made, %2 failed.")
                  .arg(locale.toString(qulonglong(counts.made)), locale.toString(qulonglong(counts.failed)));
    if (counts.failed > 0)
        said += " " + tr("Retry failed sends those again.");
    lblStatus->setText(said + " " + SummaryText());
    emit runFinished();
}

void BulkWindow::DropSelectedRows()
{
    // Rows dropped while the checks are under way would move unchecked rows behind the checks' place.
    if (Running() || Checking())
        return;
    std::vector<int> chosen;
    for (const QModelIndex& index : grdRows->selectionModel()->selectedRows())
        chosen.push_back(index.row());
    if (chosen.empty())
        return;
    std::sort(chosen.begin(), chosen.end());
    std::vector<bool> drop(rows_.size(), false);
    for (const int row : chosen)
        drop[std::size_t(row)] = true;
    std::size_t at = 0;
    std::erase_if(rows_, [&drop, &at](const engine::BulkRow&) { return drop[at++]; });
    model_->Reset();
    engine::MarkRepeats(rows_);
    model_->AllChanged();
    Arrange();
}

void BulkWindow::FillAccounts()
{
    // The window is kept when closed, and accounts come and go meanwhile (Pref, the command line).
    core_.RefreshAccounts();
    const QString chosen = cmbAccount->currentData().toString();
    cmbAccount->blockSignals(true);
    cmbAccount->clear();
    cmbAccount->addItem(tr("(by rule, or the default)"), QString());
    for (const engine::Account* account : core_.Accounts())
        cmbAccount->addItem(Text(core_.NameOf(*account)), Text(core_.NameOf(*account)));
    cmbAccount->setCurrentIndex(std::max(0, cmbAccount->findData(chosen)));
    cmbAccount->blockSignals(false);
    cmbAccount->setEnabled(!Running() && cmbAccount->count() > 2);
    // The chosen account is gone: the rows are checked for the one that takes its place.
    if (cmbAccount->currentData().toString() != chosen && !rows_.empty())
        Recheck();
}

void BulkWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!Running())
        toolkit::HandleExceptions([this] { FillAccounts(); });
}

void BulkWindow::CopyShortLinks()
{
    const std::string links = engine::BulkShortLinks(rows_);
    if (links.empty())
        return;
    desktop::SetClipboardText(links);
    lblStatus->setText(tr("The short links are on the clipboard, one a line, in the list's order."));
}

void BulkWindow::Open()
{
    const QString path =
        QFileDialog::getOpenFileName(this, tr("Open a list of links"), QString(),
                                     tr("Lists of links (*.txt *.csv *.tsv *.tab);;All files (*)"));
    if (!path.isEmpty())
        OpenFile(path);
}

void BulkWindow::Export()
{
    QString filter;
    QString path = QFileDialog::getSaveFileName(this, tr("Export the results"), "snipwell-links.csv",
                                                tr("CSV file (*.csv);;JSON file (*.json)"), &filter);
    if (path.isEmpty())
        return;
    const bool json = filter.contains("*.json") || path.endsWith(".json", Qt::CaseInsensitive);
    if (!path.endsWith(json ? ".json" : ".csv", Qt::CaseInsensitive))
        path += json ? ".json" : ".csv";
    if (ExportTo(path))
        lblStatus->setText(tr("The results are in %1.").arg(path));
}

bool BulkWindow::ExportTo(const QString& path)
{
    const std::string bytes =
        path.endsWith(".json", Qt::CaseInsensitive) ? engine::BulkJson(rows_) : engine::BulkCsv(rows_);
    // Written whole or not at all, never through a planted link nor over another user's file.
    try {
        sys::ReplaceFile(QFile::encodeName(path).toStdString(), bytes, sys::Access::Usual, false,
                         sys::FinalLink::Refuse);
    } catch (const std::exception& e) {
        toolkit::ShowMessage(
            tr("The results could not be written to %1: %2").arg(path, Text(e.what())).toStdString());
        return false;
    }
    return true;
}

void BulkWindow::closeEvent(QCloseEvent* event)
{
    if (Running() && !toolkit::ConfirmAction(tr("Links are being shortened. Stop after the link under way, "
                                                "and close?")
                                                 .toStdString(),
                                             tr("Stop and close").toStdString())) {
        event->ignore();
        return;
    }
    Cancel();
    QSettings kept(GeometryFile(), QSettings::IniFormat);
    kept.setValue("bulk/geometry", saveGeometry());
    QWidget::closeEvent(event);
}

void BulkWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (!Running() && (event->mimeData()->hasUrls() || event->mimeData()->hasText()))
        event->acceptProposedAction();
}

void BulkWindow::dropEvent(QDropEvent* event)
{
    const QMimeData* mime = event->mimeData();
    bool files = false;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile()) {
            files = true;
            OpenFile(url.toLocalFile());
        }
    if (!files && mime->hasText())
        AddText(mime->text());
    event->acceptProposedAction();
}

void BulkWindow::keyPressEvent(QKeyEvent* event)
{
    // While a cell is edited its editor has the focus, and Delete is the editor's.
    if (event->key() == Qt::Key_Delete && grdRows->hasFocus()) {
        DropSelectedRows();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape && Running()) {
        Cancel();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace app
