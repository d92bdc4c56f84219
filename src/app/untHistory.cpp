#include "app/untHistory.h"

#include "app/untQr.h"
#include "desktop/Clipboard.h"
#include "desktop/Shell.h"
#include "engine/services/LinkService.h"
#include "system/AtomicFile.h"
#include "system/SysUtils.h"
#include "toolkit/Application.h"
#include "toolkit/Dialogs.h"

#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

namespace app
{

namespace
{

class MiddleElidingDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->textElideMode = Qt::ElideMiddle;
    }
};

} // namespace

namespace
{

QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

QString When(std::int64_t when)
{
    return QDateTime::fromSecsSinceEpoch(when).toString("yyyy-MM-dd HH:mm");
}

// Sorts "—" (no counts) below never asked, and both below any count.
std::int64_t ClicksKey(const engine::HistoryEntry& e)
{
    return engine::ClickCounter::Counts(e) ? e.clicks : -2;
}

} // namespace

void THistoryModel::SetEntries(std::vector<engine::HistoryEntry> entries)
{
    beginResetModel();
    entries_ = std::move(entries);
    endResetModel();
    // The search gives newest first; another order the user chose stays.
    if (sortColumn_ != colWhen || sortOrder_ != Qt::DescendingOrder)
        sort(sortColumn_, sortOrder_);
}

int THistoryModel::RowOf(std::int64_t id) const
{
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].id == id)
            return int(i);
    return -1;
}

void THistoryModel::Update(const engine::HistoryEntry& counted)
{
    pending_.erase(counted.id);
    if (const int row = RowOf(counted.id); row >= 0) {
        entries_[std::size_t(row)] = counted;
        emit dataChanged(index(row, 0), index(row, kColumns - 1));
    }
}

void THistoryModel::SetPending(std::int64_t id, bool pending)
{
    if (pending)
        pending_.insert(id);
    else
        pending_.erase(id);
    if (const int row = RowOf(id); row >= 0)
        emit dataChanged(index(row, colClicks), index(row, colClicks));
}

QString THistoryModel::ClicksText(const engine::HistoryEntry& e) const
{
    if (!engine::ClickCounter::Counts(e))
        return QString::fromUtf8("—");
    if (pending_.count(e.id))
        return QString::fromUtf8("…");
    if (!e.clicksError.empty())
        return tr("failed: %1").arg(Text(e.clicksError));
    return e.clicks < 0 ? QString() : QString::number(e.clicks);
}

int THistoryModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(entries_.size());
}

int THistoryModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

QVariant THistoryModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(entries_.size()))
        return {};
    const engine::HistoryEntry& e = entries_[std::size_t(index.row())];
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        switch (index.column()) {
        case colWhen:
            return When(e.when);
        case colShort:
            return Text(e.shortLink);
        case colLong:
            return Text(e.longLink);
        case colService: {
            const engine::services::Catalog::Entry info =
                (catalog_ ? *catalog_ : engine::services::BuiltInCatalog()).Find(e.service);
            return info ? QString::fromUtf8(info->name.data(), qsizetype(info->name.size()))
                        : Text(e.service);
        }
        case colClicks:
            return ClicksText(e);
        }
    }
    if (role == Qt::ToolTipRole) {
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
            return Text(e.server.empty() ? e.service : e.service + " at " + e.server);
        case colClicks:
            if (!engine::ClickCounter::Counts(e))
                return tr("This service counts no clicks");
            if (!e.clicksError.empty())
                return Text(e.clicksError);
            if (e.clicksWhen > 0)
                return tr("As of %1").arg(When(e.clicksWhen));
            return tr("Not asked yet: \"Refresh clicks\" asks the service");
        default:
            return data(index, Qt::DisplayRole);
        }
    }
    if (role == Qt::TextAlignmentRole && index.column() == colClicks)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant THistoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case colWhen:
        return tr("When");
    case colShort:
        return tr("Short link");
    case colLong:
        return tr("Long link");
    case colService:
        return tr("Service");
    case colClicks:
        return tr("Clicks");
    }
    return {};
}

void THistoryModel::sort(int column, Qt::SortOrder order)
{
    sortColumn_ = column;
    sortOrder_ = order;
    emit layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    std::vector<std::int64_t> ids;
    for (const QModelIndex& i : before)
        ids.push_back(entries_[std::size_t(i.row())].id);
    auto key = [column](const engine::HistoryEntry& e) -> std::tuple<std::int64_t, std::string> {
        switch (column) {
        case colShort:
            return {0, e.shortLink};
        case colLong:
            return {0, e.longLink};
        case colService:
            return {0, e.service};
        case colClicks:
            return {ClicksKey(e), {}};
        default:
            return {e.when, {}};
        }
    };
    std::stable_sort(entries_.begin(), entries_.end(), [&](const auto& a, const auto& b) {
        const auto ka = key(a), kb = key(b);
        if (ka != kb)
            return order == Qt::AscendingOrder ? ka < kb : kb < ka;
        return order == Qt::AscendingOrder ? a.id < b.id : b.id < a.id;
    });
    QModelIndexList after;
    for (std::size_t i = 0; i < ids.size(); ++i)
        after << index(RowOf(ids[i]), before[int(i)].column());
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

TClicksChart::TClicksChart(QWidget* parent) : QWidget(parent)
{
    setMinimumHeight(88);
    setAccessibleName(tr("Clicks of the last 30 days"));
}

void TClicksChart::SetDays(std::vector<std::int64_t> daily, const QString& note, QDate last)
{
    daily_ = std::move(daily);
    note_ = note;
    last_ = last.isValid() ? last : QDateTime::currentDateTimeUtc().date();
    QStringList numbers;
    for (std::int64_t day : daily_)
        numbers << QString::number(day);
    const QStringList axis = AxisLabels();
    setAccessibleDescription(
        daily_.empty()
            ? note_
            : tr("%1 to %2, oldest first: %3").arg(axis.value(0), axis.value(2), numbers.join(", ")));
    setToolTip(accessibleDescription());
    update();
}

QStringList TClicksChart::AxisLabels() const
{
    if (daily_.empty())
        return {};
    const qint64 span = qint64(daily_.size()) - 1;
    const QLocale locale;
    const auto day = [&](qint64 back) {
        return locale.toString(last_.addDays(-back), locale.dateFormat(QLocale::ShortFormat));
    };
    return {day(span), day(span - span / 2), day(0)};
}

void TClicksChart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect area = rect().adjusted(4, 4, -4, -4);
    if (daily_.empty()) {
        painter.setPen(palette().color(QPalette::Disabled, QPalette::WindowText));
        painter.drawText(area, Qt::AlignCenter, note_);
        return;
    }
    const std::int64_t most = std::max<std::int64_t>(1, *std::max_element(daily_.begin(), daily_.end()));
    const QString top = QString::number(most);
    const int label = fontMetrics().horizontalAdvance(top) + 6;
    // The dates take a line of their own under the bars.
    const QRect bars = area.adjusted(label, fontMetrics().height() / 2, 0, -fontMetrics().height() - 2);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRect(area.left(), area.top(), label - 4, fontMetrics().height()), Qt::AlignRight, top);
    painter.drawText(
        QRect(area.left(), bars.bottom() - fontMetrics().height() / 2, label - 4, fontMetrics().height()),
        Qt::AlignRight, "0");
    painter.drawLine(bars.bottomLeft(), bars.bottomRight());
    const double step = double(bars.width()) / double(daily_.size());
    // The first, middle and last bars' dates, each under its bar as far as the edges allow.
    const QStringList axis = AxisLabels();
    const int dateTop = bars.bottom() + 2;
    const std::size_t middle = (daily_.size() - 1) / 2;
    painter.drawText(QRect(bars.left(), dateTop, bars.width(), fontMetrics().height()), Qt::AlignLeft,
                     axis.value(0));
    painter.drawText(QRect(bars.left(), dateTop, bars.width(), fontMetrics().height()), Qt::AlignRight,
                     axis.value(2));
    const int centre = bars.left() + int(step * (double(middle) + 0.5));
    const int middleWidth = fontMetrics().horizontalAdvance(axis.value(1));
    if (middleWidth * 3 + 24 < bars.width())
        painter.drawText(QRect(centre - middleWidth / 2, dateTop, middleWidth, fontMetrics().height()),
                         Qt::AlignHCenter, axis.value(1));
    for (std::size_t i = 0; i < daily_.size(); ++i) {
        const int height = int(double(bars.height()) * double(daily_[i]) / double(most));
        const QRectF bar(bars.left() + step * double(i) + 1, bars.bottom() - height, std::max(1.0, step - 2),
                         height);
        painter.fillRect(bar, i + 1 == daily_.size() ? palette().color(QPalette::Link)
                                                     : palette().color(QPalette::Highlight));
    }
}

THistoryWindow::THistoryWindow(Context context, QWidget* parent)
    : QWidget(parent, Qt::Window), context_(std::move(context)),
      counter_(context_.apiBase, sys::HttpClient::Limits{},
               context_.catalog ? *context_.catalog : engine::services::BuiltInCatalog())
{
    setWindowTitle(tr("History — Snipwell"));
    setAccessibleName(tr("History"));

    edtSearch = new QLineEdit(this);
    edtSearch->setPlaceholderText(tr("Search the links, keywords and titles"));
    edtSearch->setAccessibleName(tr("Search"));
    edtSearch->setClearButtonEnabled(true);
    model_ = new THistoryModel(this);
    model_->SetCatalog(context_.catalog);
    grdLinks = new QTableView(this);
    grdLinks->setModel(model_);
    grdLinks->setAccessibleName(tr("Links made"));
    grdLinks->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdLinks->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grdLinks->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdLinks->setTabKeyNavigation(false);
    grdLinks->setWordWrap(false);
    // An empty table says why it is empty, where the rows would be.
    lblEmpty = new QLabel(grdLinks->viewport());
    lblEmpty->setAlignment(Qt::AlignCenter);
    lblEmpty->setWordWrap(true);
    lblEmpty->setEnabled(false); // in the disabled colour, as a hint
    lblEmpty->hide();
    grdLinks->viewport()->installEventFilter(this);
    // A short link too long for its column keeps its host and its code, losing the middle.
    grdLinks->setItemDelegateForColumn(THistoryModel::colShort, new MiddleElidingDelegate(grdLinks));
    grdLinks->setSortingEnabled(true);
    grdLinks->sortByColumn(THistoryModel::colWhen, Qt::DescendingOrder);
    grdLinks->verticalHeader()->hide();
    // Thousands of rows: every row the same height, nothing measured row by row.
    grdLinks->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grdLinks->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    QHeaderView* header = grdLinks->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setSectionResizeMode(THistoryModel::colLong, QHeaderView::Stretch);
    header->resizeSection(THistoryModel::colWhen, fontMetrics().horizontalAdvance("8888-88-88 88:88") + 16);
    header->resizeSection(THistoryModel::colShort,
                          fontMetrics().horizontalAdvance("https://sho.rt/abcdefgh") + 16);
    header->resizeSection(THistoryModel::colService,
                          fontMetrics().horizontalAdvance("Bitly (access token)") + 16);
    header->resizeSection(THistoryModel::colClicks, fontMetrics().horizontalAdvance("Clicks 8888888") + 16);
    grdLinks->installEventFilter(this);
    edtSearch->installEventFilter(this);

    auto button = [this](const QString& caption, const QString& tip) {
        auto* b = new QPushButton(caption, this);
        b->setToolTip(tip);
        b->setAccessibleName(caption);
        b->setAccessibleDescription(tip);
        b->setAutoDefault(false);
        return b;
    };
    btnCopy = button(tr("Copy"), tr("Copy the short link (Enter, double-click)"));
    btnOpen = button(tr("Open"), tr("Open the long link in the browser"));
    btnQr = button(tr("QR code"), tr("Show the short link as a QR code"));
    btnClicks = button(tr("Count clicks"), tr("Ask the service how often the chosen links were clicked"));
    btnAllClicks = button(tr("Refresh clicks"), tr("Ask the service about every link shown"));
    btnDelete = button(tr("Delete"), tr("Remove the chosen links from the history (Delete)"));
    btnExport = button(tr("Export CSV…"), tr("Save the links shown as a CSV file"));
    chtClicks = new TClicksChart(this);
    lblStatus = new QLabel(this);
    lblStatus->setTextFormat(Qt::PlainText);
    lblStatus->setAccessibleName(tr("Status"));

    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {btnCopy, btnOpen, btnQr, btnClicks, btnDelete})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(btnAllClicks);
    buttons->addWidget(btnExport);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(edtSearch);
    layout->addWidget(grdLinks, 1);
    layout->addLayout(buttons);
    layout->addWidget(chtClicks);
    layout->addWidget(lblStatus);

    setTabOrder(edtSearch, grdLinks);
    setTabOrder(grdLinks, btnCopy);
    setTabOrder(btnCopy, btnOpen);
    setTabOrder(btnOpen, btnQr);
    setTabOrder(btnQr, btnClicks);
    setTabOrder(btnClicks, btnDelete);
    setTabOrder(btnDelete, btnAllClicks);
    setTabOrder(btnAllClicks, btnExport);

    connect(edtSearch, &QLineEdit::textChanged, this, toolkit::Guarded(this, &THistoryWindow::Reload));
    connect(btnCopy, &QPushButton::clicked, this, toolkit::Guarded(this, &THistoryWindow::CopySelected));
    connect(btnOpen, &QPushButton::clicked, this, toolkit::Guarded(this, &THistoryWindow::OpenSelected));
    connect(btnQr, &QPushButton::clicked, this, toolkit::Guarded(this, &THistoryWindow::ShowQr));
    connect(btnClicks, &QPushButton::clicked, this, toolkit::Guarded(this, &THistoryWindow::CountSelected));
    connect(btnAllClicks, &QPushButton::clicked, this, toolkit::Guarded(this, &THistoryWindow::CountAll));
    connect(btnDelete, &QPushButton::clicked, this, toolkit::Guarded(this, &THistoryWindow::DeleteSelected));
    connect(btnExport, &QPushButton::clicked, this, toolkit::Guarded(this, &THistoryWindow::Export));
    connect(grdLinks, &QTableView::doubleClicked, this,
            toolkit::Guarded(this, &THistoryWindow::CopySelected));
    connect(grdLinks->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            toolkit::Guarded(this, &THistoryWindow::ShowChosen));
    connect(model_, &QAbstractItemModel::dataChanged, this,
            toolkit::Guarded(this, &THistoryWindow::ShowChosen));
    grdLinks->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grdLinks, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(this);
        connect(menu.addAction(tr("Copy")), &QAction::triggered, this,
                toolkit::Guarded(this, &THistoryWindow::CopySelected));
        connect(menu.addAction(tr("Open")), &QAction::triggered, this,
                toolkit::Guarded(this, &THistoryWindow::OpenSelected));
        connect(menu.addAction(tr("QR code")), &QAction::triggered, this,
                toolkit::Guarded(this, &THistoryWindow::ShowQr));
        connect(menu.addAction(tr("Count clicks")), &QAction::triggered, this,
                toolkit::Guarded(this, &THistoryWindow::CountSelected));
        connect(menu.addAction(tr("Delete")), &QAction::triggered, this,
                toolkit::Guarded(this, &THistoryWindow::DeleteSelected));
        menu.exec(grdLinks->viewport()->mapToGlobal(at));
    });
    auto* find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, [this] {
        edtSearch->setFocus();
        edtSearch->selectAll();
    });

    resize(int(fontMetrics().averageCharWidth() * 120), int(fontMetrics().height() * 30));
    Reload();
    edtSearch->setFocus();
}

THistoryWindow::~THistoryWindow() = default;

void THistoryWindow::Tell(const QString& text)
{
    lblStatus->setText(text);
}

void THistoryWindow::Reload()
{
    const std::int64_t current =
        grdLinks->currentIndex().isValid() ? model_->Entry(grdLinks->currentIndex().row()).id : 0;
    std::vector<engine::HistoryEntry> found;
    QString status;
    // Looking never makes a history file.
    if (context_.history && QFile::exists(Text(context_.history->Path()))) {
        try {
            found = context_.history->Search(edtSearch->text().toStdString(), kMostRows + 1, kShortScan);
            if (!context_.history->Notice().empty())
                status = Text(context_.history->Notice()) + " ";
        } catch (const std::exception& e) {
            status = tr("The history cannot be read: %1 ").arg(e.what());
        }
    }
    const bool more = found.size() > std::size_t(kMostRows);
    if (more)
        found.resize(std::size_t(kMostRows));
    const std::size_t shown = found.size();
    model_->SetEntries(std::move(found));
    if (more)
        status += tr("The newest %1 matching links are shown; type more to narrow them down.")
                      .arg(QLocale().toString(kMostRows));
    else if (shown == 0)
        status += edtSearch->text().isEmpty() ? tr("No links kept yet.") : tr("No link matches.");
    else
        status += shown == 1 ? tr("1 link.") : tr("%1 links.").arg(QLocale().toString(qulonglong(shown)));
    lblEmpty->setText(edtSearch->text().isEmpty() ? tr("No links yet — links you make appear here")
                                                  : tr("No link matches the search"));
    lblEmpty->setGeometry(grdLinks->viewport()->rect());
    lblEmpty->setVisible(shown == 0);
    if (engine::History::IsShortSearch(edtSearch->text().toStdString()))
        status += " " + tr("One or two characters look among the newest %1 links; three search them all.")
                            .arg(QLocale().toString(kShortScan));
    if (context_.keeping && !context_.keeping())
        status += " " + tr("\"Keep a history\" is off in Pref: new links are not kept.");
    Tell(status.trimmed());
    const int row = current ? model_->RowOf(current) : -1;
    if (model_->rowCount() > 0)
        grdLinks->setCurrentIndex(model_->index(row >= 0 ? row : 0, THistoryModel::colShort));
    ShowChosen();
}

std::vector<int> THistoryWindow::SelectedRows() const
{
    std::vector<int> rows;
    for (const QModelIndex& index : grdLinks->selectionModel()->selectedRows())
        rows.push_back(index.row());
    if (rows.empty() && grdLinks->currentIndex().isValid())
        rows.push_back(grdLinks->currentIndex().row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

void THistoryWindow::CopySelected()
{
    const std::vector<int> rows = SelectedRows();
    if (rows.empty())
        return;
    // Several chosen: one short link a line, in the shown order.
    std::string text;
    for (int row : rows)
        text += (text.empty() ? "" : "\n") + model_->Entry(row).shortLink;
    desktop::SetClipboardText(text);
    Tell(rows.size() == 1 ? tr("Copied %1").arg(Text(text)) : tr("Copied %1 short links.").arg(rows.size()));
}

void THistoryWindow::OpenSelected()
{
    for (int row : SelectedRows()) {
        const std::string& link = model_->Entry(row).longLink;
        // Only a web address goes to the browser: a kept text is never run or opened as a file.
        const QUrl url(Text(link), QUrl::StrictMode);
        if (url.isValid() && (url.scheme() == "http" || url.scheme() == "https"))
            desktop::ShellOpen(link);
        else
            Tell(tr("Not a web address, not opened: %1").arg(Text(sys::Printable(link))));
    }
}

void THistoryWindow::ShowQr()
{
    const std::vector<int> rows = SelectedRows();
    if (rows.empty())
        return;
    auto* window = new TQrWindow(model_->Entry(rows.front()).shortLink, this);
    window->show();
    window->activateWindow();
}

void THistoryWindow::Count(const std::vector<int>& rows)
{
    if (!context_.account)
        return;
    const engine::Account account = context_.account();
    int asked = 0;
    for (int row : rows) {
        const engine::HistoryEntry& entry = model_->Entry(row);
        const bool queued =
            counter_.Queue(entry, account, [this](std::int64_t id, const engine::HistoryEntry& c) {
                try {
                    context_.history->SetClicks(id, c);
                } catch (const std::exception& e) {
                    qWarning("history: %s", e.what());
                }
                model_->Update(c);
            });
        if (queued) {
            model_->SetPending(entry.id, true);
            ++asked;
        }
    }
    if (asked == 0)
        Tell(tr("The chosen links' service counts no clicks."));
}

void THistoryWindow::CountSelected()
{
    Count(SelectedRows());
}

void THistoryWindow::CountAll()
{
    std::vector<int> rows(std::size_t(model_->rowCount()));
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i] = int(i);
    Count(rows);
}

void THistoryWindow::DeleteSelected()
{
    const std::vector<int> rows = SelectedRows();
    if (rows.empty() || !context_.history)
        return;
    if (rows.size() > 1 &&
        !toolkit::Confirm(tr("Delete %1 links from the history?").arg(rows.size()).toStdString()))
        return;
    std::vector<std::int64_t> ids;
    ids.reserve(rows.size());
    for (int row : rows)
        ids.push_back(model_->Entry(row).id);
    context_.history->Remove(ids);
    const int next = rows.front();
    Reload();
    if (model_->rowCount() > 0)
        grdLinks->setCurrentIndex(
            model_->index(std::min(next, model_->rowCount() - 1), THistoryModel::colShort));
    Tell(ids.size() == 1 ? tr("1 link deleted.") : tr("%1 links deleted.").arg(ids.size()));
}

void THistoryWindow::Export()
{
    QString path = QFileDialog::getSaveFileName(this, tr("Export the links shown"), "snipwell-history.csv",
                                                tr("CSV file (*.csv)"));
    if (path.isEmpty())
        return;
    if (!path.endsWith(".csv", Qt::CaseInsensitive))
        path += ".csv";
    ExportTo(path);
    Tell(tr("%1 links exported to %2").arg(model_->rowCount()).arg(path));
}

void THistoryWindow::ExportTo(const QString& path) const
{
    auto field = [](std::string text) {
        // A spreadsheet runs a cell that starts like a formula; a link or title someone else chose
        // must stay text there.
        if (!text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos)
            text.insert(0, "'");
        if (text.find_first_of(",\"\r\n") == std::string::npos)
            return text;
        std::string quoted = "\"";
        for (char c : text)
            quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        return quoted + '"';
    };
    std::string csv = "when,short,long,service,server,keyword,title,domain,clicks\r\n";
    for (const engine::HistoryEntry& e : model_->Entries()) {
        const std::string when =
            QDateTime::fromSecsSinceEpoch(e.when, Qt::UTC).toString(Qt::ISODate).toStdString();
        const std::string clicks =
            engine::ClickCounter::Counts(e) && e.clicks >= 0 ? std::to_string(e.clicks) : "";
        for (const std::string* value :
             {&when, &e.shortLink, &e.longLink, &e.service, &e.server, &e.keyword, &e.title, &e.domain})
            csv += field(*value) + ",";
        csv += clicks + "\r\n";
    }
    // Written whole or not at all, never through a planted link nor over another user's file.
    try {
        sys::ReplaceFile(QFile::encodeName(path).toStdString(), csv, 0666, false, sys::FinalLink::Refuse);
    } catch (const std::exception& e) {
        throw sys::Exception("Cannot write " + path.toStdString() + ": " + e.what());
    }
}

void THistoryWindow::ShowChosen()
{
    const QModelIndex current = grdLinks->currentIndex();
    const bool any = current.isValid();
    for (QPushButton* b : {btnCopy, btnOpen, btnQr, btnClicks, btnDelete})
        b->setEnabled(any);
    btnExport->setEnabled(model_->rowCount() > 0);
    btnAllClicks->setEnabled(model_->rowCount() > 0);
    if (!any) {
        chtClicks->SetDays({}, {});
        return;
    }
    const engine::HistoryEntry& e = model_->Entry(current.row());
    if (!engine::ClickCounter::Counts(e))
        chtClicks->SetDays({}, tr("This service counts no clicks."));
    else if (e.daily.size() == 30)
        chtClicks->SetDays(
            e.daily, {},
            QDateTime::fromSecsSinceEpoch(e.clicksWhen > 0 ? e.clicksWhen : e.when, Qt::UTC).date());
    else if (e.clicks >= 0)
        chtClicks->SetDays({}, tr("The service gives no clicks by day."));
    else
        chtClicks->SetDays({}, tr("\"Count clicks\" asks the service about this link."));
}

void THistoryWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool THistoryWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == grdLinks->viewport() && event->type() == QEvent::Resize)
        lblEmpty->setGeometry(grdLinks->viewport()->rect());
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (watched == grdLinks) {
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            toolkit::HandleExceptions([this] { CopySelected(); });
            return true;
        }
        if (key->key() == Qt::Key_Delete) {
            toolkit::HandleExceptions([this] { DeleteSelected(); });
            return true;
        }
        if (key->matches(QKeySequence::Copy)) {
            toolkit::HandleExceptions([this] { CopySelected(); });
            return true;
        }
    } else if (watched == edtSearch) {
        // From the search box straight into the results.
        if (key->key() == Qt::Key_Down || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            grdLinks->setFocus();
            if (!grdLinks->currentIndex().isValid() && model_->rowCount() > 0)
                grdLinks->setCurrentIndex(model_->index(0, THistoryModel::colShort));
            return true;
        }
        if (key->key() == Qt::Key_Escape && !edtSearch->text().isEmpty()) {
            edtSearch->clear();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace app
