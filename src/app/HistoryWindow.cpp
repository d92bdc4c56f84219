// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/HistoryWindow.h"

#include "app/HistoryTexts.h"
#include "app/untQr.h"
#include "desktop/Clipboard.h"
#include "desktop/Shell.h"
#include "engine/Expander.h"
#include "engine/services/LinkService.h"
#include "system/SysUtils.h"
#include "toolkit/Application.h"
#include "toolkit/Dialogs.h"
#include "toolkit/Forms.h"

#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

namespace app
{

using texts::Text;
using texts::When;

namespace
{

// A short link as the strip shows it: its host gives way before its code does.
class LinkDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // Shortens only what is painted. The model's text stays whole, so copying and tooltips give
    // the full link.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        // The base class fills in the text and the font the fitting needs, so it comes first.
        QStyledItemDelegate::initStyleOption(option, index);
        // The cell's text margins, as the style keeps them either side.
        const int margin = option->widget ? option->widget->style()->pixelMetric(QStyle::PM_FocusFrameHMargin,
                                                                                 nullptr, option->widget) +
                                                1
                                          : 4;
        // With a cell 200 pixels wide and a margin of 4, the link gets 192 pixels.
        option->text = toolkit::FitLink(option->text, option->fontMetrics, option->rect.width() - 2 * margin);
        // Should the fitted text still be too wide, the style cuts it at its start, so that the
        // end with the link's code stays visible.
        option->textElideMode = Qt::ElideLeft;
    }
};

} // namespace

// counter_ and manager_ are built from context_, so the class has to declare context_ before them:
// members are initialised in the order of their declaration, not of this list. Both get the same
// catalogue, the built-in one when the context brings none.
HistoryWindow::HistoryWindow(Context context, QWidget* parent)
    : QWidget(parent, Qt::Window), context_(std::move(context)),
      counter_(context_.apiBase, sys::HttpClient::Limits{},
               context_.catalog ? *context_.catalog : engine::services::BuiltInCatalog()),
      manager_(context_.apiBase, sys::HttpClient::Limits{},
               context_.catalog ? *context_.catalog : engine::services::BuiltInCatalog())
{
    setWindowTitle(tr("History — Snipwell"));
    setAccessibleName(tr("History"));

    // The order counts. MakeTable puts an event filter on the search box MakeFilters makes, LayOut
    // places the widgets of all three, and ConnectActions needs the table's model and selection
    // model. As it comes after MakeTable, the table's first sorting does not set off a Reload.
    MakeFilters();
    MakeTable();
    MakeButtons();
    LayOut();
    ConnectActions();
    grdLinks->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grdLinks, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { ShowMenuAt(at); });
    auto* find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, [this] {
        edtSearch->setFocus();
        edtSearch->selectAll();
    });

    // Wide enough for every column with room for the long link, within the screen.
    const QScreen* screen = QGuiApplication::primaryScreen();
    // On a screen with 1920 pixels available the window is at most 1728 wide. With characters
    // averaging 7 pixels it asks for 1190 and gets that.
    const int most = screen ? screen->availableGeometry().width() * 9 / 10 : 1200;
    resize(std::min(int(fontMetrics().averageCharWidth() * 170), most), int(fontMetrics().height() * 30));
    // Comes after all the widgets are made and connected, since it fills both boxes and the table
    // and switches the buttons. It also comes after the resize, because FitColumns measures
    // against the window's width.
    Reload();
    edtSearch->setFocus();
}

// The first item of each box carries an empty value, which Narrow, ScanAll and Scanned read as "no
// filter". They keep that item and replace the ones after it.
void HistoryWindow::MakeFilters()
{
    edtSearch = new QLineEdit(this);
    edtSearch->setPlaceholderText(tr("Search the links, keywords, titles and tags"));
    edtSearch->setAccessibleName(tr("Search"));
    edtSearch->setClearButtonEnabled(true);
    cmbTag = new QComboBox(this);
    cmbTag->setAccessibleName(tr("Tag"));
    cmbTag->setToolTip(tr("Show only the links with this tag"));
    cmbTag->addItem(tr("All tags"), QString());
    cmbAccount = new QComboBox(this);
    cmbAccount->setAccessibleName(tr("Account"));
    cmbAccount->setToolTip(tr("Show only the links of this account"));
    cmbAccount->addItem(tr("All accounts"), QString());
}

void HistoryWindow::MakeTable()
{
    model_ = new HistoryModel(this);
    model_->SetCatalog(context_.catalog);
    // The history's pointer is copied into the function, so the history must outlive the model.
    // Without a history no entries come back.
    model_->SetFetch([history = context_.history](const std::vector<std::int64_t>& ids) {
        return history ? history->Entries(ids) : std::vector<engine::HistoryEntry>();
    });
    grdLinks = new QTableView(this);
    grdLinks->setModel(model_);
    grdLinks->setAccessibleName(tr("Links made"));
    grdLinks->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdLinks->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grdLinks->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab moves on to the next widget instead of from cell to cell, so the keyboard can leave the
    // table.
    grdLinks->setTabKeyNavigation(false);
    grdLinks->setWordWrap(false);
    // An empty table says why it is empty, where the rows would be.
    lblEmpty = new QLabel(grdLinks->viewport());
    lblEmpty->setTextFormat(Qt::PlainText);
    lblEmpty->setAlignment(Qt::AlignCenter);
    lblEmpty->setWordWrap(true);
    lblEmpty->setEnabled(false); // in the disabled colour, as a hint
    lblEmpty->hide();
    // The label lies in the viewport without a layout, so eventFilter fits it to the viewport on
    // each resize, and sets the model's page size there too.
    grdLinks->viewport()->installEventFilter(this);
    // A short link too long for its column keeps its host and its code, losing the middle.
    grdLinks->setItemDelegateForColumn(HistoryModel::colShort, new LinkDelegate(grdLinks));
    grdLinks->setSortingEnabled(true);
    grdLinks->sortByColumn(HistoryModel::colWhen, Qt::DescendingOrder);
    grdLinks->verticalHeader()->hide();
    // Thousands of rows: every row the same height, nothing measured row by row.
    grdLinks->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // eventFilter divides the viewport's height by this size to tell the model how many rows to
    // read at once.
    grdLinks->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    QHeaderView* header = grdLinks->horizontalHeader();
    // This sets the mode of all columns, so the long link's own mode has to come after it.
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setSectionResizeMode(HistoryModel::colLong, QHeaderView::Stretch);
    // The sample has the shape of the times texts::When makes, and 16 pixels are added for the
    // cell's margins.
    header->resizeSection(HistoryModel::colWhen, fontMetrics().horizontalAdvance("8888-88-88 88:88") + 16);
    // Each column starts at its caption (and the sort arrow) or a few words; FitColumns widens the short
    // links' and the services' to what the rows hold, and the long link takes what is left.
    const auto headed = [this](int column) {
        return fontMetrics().horizontalAdvance(model_->headerData(column, Qt::Horizontal).toString()) + 28;
    };
    header->resizeSection(HistoryModel::colTitle,
                          std::max(headed(HistoryModel::colTitle), fontMetrics().averageCharWidth() * 14));
    header->resizeSection(HistoryModel::colService, headed(HistoryModel::colService));
    header->resizeSection(HistoryModel::colTags,
                          std::max(headed(HistoryModel::colTags), fontMetrics().averageCharWidth() * 10));
    header->resizeSection(HistoryModel::colClicks, std::max(headed(HistoryModel::colClicks),
                                                            fontMetrics().horizontalAdvance("888888") + 16));
    // eventFilter handles the keys of the table and of the search box before these widgets see
    // them.
    grdLinks->installEventFilter(this);
    edtSearch->installEventFilter(this);
}

void HistoryWindow::MakeButtons()
{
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
    btnAllClicks = button(tr("Refresh clicks"),
                          tr("Ask the services how often the links shown were opened (the first 1,000)"));
    btnDelete = button(tr("Remove from history"),
                       tr("Forget the chosen links here; they keep working on their server (Delete)"));
    btnUndo = button(tr("Undo"), tr("Bring back the links just removed from the history (Ctrl+Z)"));
    // Shown by DeleteSelected and hidden again by UndoRemoval, so it is there only while there is
    // something to bring back.
    btnUndo->hide();
    btnExport = button(tr("Export CSV…"), tr("Save the links shown as a CSV file"));
    btnEdit =
        button(tr("Edit…"), tr("Change the chosen link on its server: its long link, keyword, title, tags, "
                               "expiry, as far as its service allows"));
    btnDeleteRemote =
        button(tr("Delete on server…"),
               tr("Delete the chosen link on its server, so that it stops working; asks first"));
    btnSync = button(tr("Get links from the server"),
                     tr("Bring the account's links made elsewhere (the web client, another machine) into the "
                        "history"));
    prgSync = new QProgressBar(this);
    prgSync->setAccessibleName(tr("Links brought from the server"));
    prgSync->hide();
    btnCancelSync = button(tr("Cancel"), tr("Stop bringing links from the server; those brought stay"));
    btnCancelSync->hide();
    // This bar and its Stop button serve both the export and the indexing; StartWork sets their
    // texts for the one that runs.
    prgWork = new QProgressBar(this);
    prgWork->hide();
    btnCancelWork = button(tr("Stop"), tr("Stop the export; nothing is written"));
    btnCancelWork->hide();
    prgClicks = new QProgressBar(this);
    prgClicks->setAccessibleName(tr("Links whose clicks were asked about"));
    prgClicks->hide();
    btnStopClicks = button(
        tr("Stop"), tr("Stop asking about clicks; the counts already in stay, the rest are not asked"));
    btnStopClicks->hide();
    chtClicks = new ClicksChart(this);
    lblStatus = new QLabel(this);
    // It quotes servers' answers.
    lblStatus->setTextFormat(Qt::PlainText);
    lblStatus->setAccessibleName(tr("Status"));
}

// The rows from top to bottom are the filters, the table, the actions on the history, the actions
// on the server, the chart and the status line. The table alone takes spare height.
void HistoryWindow::LayOut()
{
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {btnCopy, btnOpen, btnQr, btnDelete, btnUndo})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(prgWork);
    buttons->addWidget(btnCancelWork);
    buttons->addWidget(prgClicks);
    buttons->addWidget(btnStopClicks);
    buttons->addWidget(btnAllClicks);
    buttons->addWidget(btnExport);
    auto* server = new QHBoxLayout;
    for (QPushButton* b : {btnEdit, btnDeleteRemote})
        server->addWidget(b);
    server->addStretch();
    server->addWidget(prgSync);
    server->addWidget(btnCancelSync);
    server->addWidget(btnSync);
    auto* search = new QHBoxLayout;
    search->addWidget(edtSearch, 1);
    search->addWidget(cmbTag);
    search->addWidget(cmbAccount);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(search);
    layout->addWidget(grdLinks, 1);
    layout->addLayout(buttons);
    layout->addLayout(server);
    layout->addWidget(chtClicks);
    layout->addWidget(lblStatus);

    setTabOrder(edtSearch, grdLinks);
    setTabOrder(grdLinks, btnCopy);
    setTabOrder(btnCopy, btnOpen);
    setTabOrder(btnOpen, btnQr);
    setTabOrder(btnQr, btnDelete);
    // setTabOrder moves its second widget to just after its first. The chain above went from the
    // search box to the table; these three calls put the tag and account boxes between them, and
    // the rest of the chain stays behind the table.
    setTabOrder(edtSearch, cmbTag);
    setTabOrder(cmbTag, cmbAccount);
    setTabOrder(cmbAccount, grdLinks);
    setTabOrder(btnDelete, btnAllClicks);
    setTabOrder(btnAllClicks, btnExport);
    setTabOrder(btnExport, btnEdit);
    setTabOrder(btnEdit, btnDeleteRemote);
    setTabOrder(btnDeleteRemote, btnSync);
}

void HistoryWindow::ConnectActions()
{
    toolkit::Connect(edtSearch, &QLineEdit::textChanged, this, &HistoryWindow::Reload);
    toolkit::Connect(btnCopy, &QPushButton::clicked, this, &HistoryWindow::CopySelected);
    toolkit::Connect(btnOpen, &QPushButton::clicked, this, &HistoryWindow::OpenSelected);
    toolkit::Connect(btnQr, &QPushButton::clicked, this, &HistoryWindow::ShowQr);
    toolkit::Connect(btnAllClicks, &QPushButton::clicked, this, &HistoryWindow::CountAll);
    toolkit::Connect(btnDelete, &QPushButton::clicked, this, &HistoryWindow::DeleteSelected);
    toolkit::Connect(btnUndo, &QPushButton::clicked, this, &HistoryWindow::UndoRemoval);
    auto* undo = new QShortcut(QKeySequence::Undo, this);
    toolkit::Connect(undo, &QShortcut::activated, this, &HistoryWindow::UndoRemoval);
    toolkit::Connect(btnExport, &QPushButton::clicked, this, &HistoryWindow::Export);
    toolkit::Connect(btnEdit, &QPushButton::clicked, this, &HistoryWindow::EditSelected);
    toolkit::Connect(btnDeleteRemote, &QPushButton::clicked, this, &HistoryWindow::DeleteOnServer);
    toolkit::Connect(btnSync, &QPushButton::clicked, this, &HistoryWindow::GetFromServer);
    connect(btnCancelSync, &QPushButton::clicked, this, [this] { syncStopped_ = true; });
    connect(btnCancelWork, &QPushButton::clicked, this, [this] { CancelWork(); });
    toolkit::Connect(btnStopClicks, &QPushButton::clicked, this, &HistoryWindow::StopCounting);
    // Reload stops and restarts this timer, so ScanAll runs once, when the last change is
    // kScanPauseMs old.
    scanTimer_.setSingleShot(true);
    scanTimer_.setInterval(kScanPauseMs);
    toolkit::Connect(&scanTimer_, &QTimer::timeout, this, &HistoryWindow::ScanAll);
    // A header clicked: rows not all held are sorted by the history, as it finds them again.
    connect(model_, &HistoryModel::orderChanged, this, [this] {
        // While the scan is still to come the model may hold all the rows it has, but they are
        // only the first page. Sorting them is not enough then, and the search has to run again in
        // the new order.
        if (!complete_ || !model_->AllHeld())
            toolkit::HandleExceptions([this] { Reload(); });
    });
    // Choosing another tag or account searches anew. Code that refills the boxes has to block
    // their signals, or it would land in Reload again.
    toolkit::Connect(cmbTag, &QComboBox::currentIndexChanged, this, &HistoryWindow::Reload);
    toolkit::Connect(cmbAccount, &QComboBox::currentIndexChanged, this, &HistoryWindow::Reload);
    toolkit::Connect(grdLinks, &QTableView::doubleClicked, this, &HistoryWindow::CopySelected);
    // The selection model came with setModel in MakeTable. Giving the table another model would
    // make a new one without this connection.
    toolkit::Connect(grdLinks->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                     &HistoryWindow::ShowChosen);
    // A changed entry, such as a new count or a long link just found, may be the chosen one, so
    // the chart and the buttons are brought up to date.
    toolkit::Connect(model_, &QAbstractItemModel::dataChanged, this, &HistoryWindow::ShowChosen);
}

// The menu lives on the stack: exec returns only once it is closed, and a chosen action has run by
// then.
void HistoryWindow::ShowMenuAt(const QPoint& at)
{
    QMenu menu(this);
    toolkit::Connect(menu.addAction(tr("Copy")), &QAction::triggered, this, &HistoryWindow::CopySelected);
    toolkit::Connect(menu.addAction(tr("Open")), &QAction::triggered, this, &HistoryWindow::OpenSelected);
    toolkit::Connect(menu.addAction(tr("QR code")), &QAction::triggered, this, &HistoryWindow::ShowQr);
    toolkit::Connect(menu.addAction(tr("Refresh clicks of the chosen links")), &QAction::triggered, this,
                     &HistoryWindow::CountSelected);
    toolkit::Connect(menu.addAction(tr("Edit…")), &QAction::triggered, this, &HistoryWindow::EditSelected);
    toolkit::Connect(menu.addAction(tr("Remove from history only")), &QAction::triggered, this,
                     &HistoryWindow::DeleteSelected);
    toolkit::Connect(menu.addAction(tr("Delete on server…")), &QAction::triggered, this,
                     &HistoryWindow::DeleteOnServer);
    // Only where the history does not know the long link (a server's list that left it out).
    const std::vector<int> rows = SelectedRows();
    if (rows.size() == 1 && model_->Entry(rows.front()).longLink.empty()) {
        QAction* expand = menu.addAction(tr("Where does it lead?"));
        expand->setObjectName("actExpand");
        toolkit::Connect(expand, &QAction::triggered, this, &HistoryWindow::ExpandSelected);
    }
    // The position comes in the viewport's coordinates, not the table's, whose header lies above
    // the viewport.
    menu.exec(grdLinks->viewport()->mapToGlobal(at));
}

// Raises the flag that Stop raises for an export, so that an export still running when the window
// goes is told to stop as well.
HistoryWindow::~HistoryWindow()
{
    *exportStop_ = true;
}

// Fills `box` with the values the links in `found` have, sorted and each once, then drops from
// `found` the links without the chosen value. With "work" chosen and only "home" among the links
// found, the box offers both and `found` ends up empty.
void HistoryWindow::Narrow(QComboBox* box, std::vector<engine::HistoryEntry>& found,
                           const std::function<QStringList(const engine::HistoryEntry&)>& valuesOf)
{
    const QString chosen = box->currentData().toString();
    std::set<QString> values;
    for (const engine::HistoryEntry& e : found)
        for (const QString& value : valuesOf(e))
            values.insert(value);
    // The chosen value stays on offer even if no link found has it. Otherwise typing in the search
    // box could silently take the filter off.
    if (!chosen.isEmpty())
        values.insert(chosen);
    // Removing and adding items changes the current index, which would call Reload from within
    // Reload.
    const QSignalBlocker quiet(box);
    while (box->count() > 1)
        box->removeItem(1);
    for (const QString& value : values)
        box->addItem(value, value);
    // With nothing chosen, the empty value finds the first item. A value that is not found gives
    // -1, which also becomes the first item.
    box->setCurrentIndex(std::max(0, box->findData(chosen)));
    if (!chosen.isEmpty())
        std::erase_if(found, [&](const engine::HistoryEntry& e) { return !valuesOf(e).contains(chosen); });
}

void HistoryWindow::ExpandSelected()
{
    const std::vector<int> rows = SelectedRows();
    if (rows.size() != 1 || !context_.account)
        return;
    // A copy, because the rows may be sorted or replaced before the answer comes. From here on the
    // link is known by its id, not by its row.
    const engine::HistoryEntry entry = model_->Entry(rows.front());
    model_->SetPending(entry.id, true);
    Tell(tr("Asking where %1 leads…").arg(Text(entry.shortLink)));
    expansions_.Start(entry.shortLink, context_.account(), [this, entry](const engine::Expansion& expansion) {
        toolkit::HandleExceptions([&] { Expanded(entry, expansion); });
    });
}

// The link stops being pending whatever the answer was, or its clicks cell would go on showing
// "…". A failure changes neither the history nor the row.
void HistoryWindow::Expanded(engine::HistoryEntry entry, const engine::Expansion& expansion)
{
    model_->SetPending(entry.id, false);
    if (!expansion.ok) {
        Tell(Text(expansion.error));
        return;
    }
    entry.longLink = expansion.target;
    if (context_.history)
        context_.history->Update(entry.id, entry);
    // Does nothing to the rows if a search has left the link out meanwhile; the history has the
    // long link by then.
    model_->Update(entry);
    Tell(tr("%1 leads to %2").arg(Text(entry.shortLink), Text(expansion.target)) +
         (expansion.note.empty() ? QString() : " (" + Text(expansion.note) + ")"));
}

void HistoryWindow::Tell(const QString& text)
{
    lblStatus->setText(text);
}

// The functions keep a reference to `core` and the context points into it, so the core must
// outlive the window.
HistoryWindow::Context HistoryWindow::Context::Of(engine::Core& core)
{
    Context context;
    context.history = &core.GetHistory();
    context.account = [&core] { return core.GetAccount(); };
    // Hands out a copy of the account, so the caller does not depend on how long the core keeps
    // its own. Nothing comes back when the core finds no account for the entry.
    context.accountOf = [&core](const engine::HistoryEntry& entry,
                                std::string* why) -> std::optional<engine::Account> {
        if (const engine::Account* made = core.AccountOf(entry, why))
            return *made;
        return std::nullopt;
    };
    context.keeping = [&core] { return core.GetAccount().keepHistory; };
    // Reload calls this each time, so an account added or removed shows with the next search. With
    // fewer than two accounts it returns no function, and the column names services. An empty name
    // for a link makes ServiceText say that its account is gone.
    context.accountNames = [&core]() -> std::function<std::string(const engine::HistoryEntry&)> {
        core.RefreshAccounts();
        if (core.Accounts().size() < 2)
            return nullptr;
        return [&core](const engine::HistoryEntry& entry) {
            const engine::Account* made = core.AccountOf(entry);
            return made ? core.NameOf(*made) : std::string();
        };
    };
    context.apiBase = core.ApiBase();
    context.catalog = &core.Catalog();
    return context;
}

// The change of text sets off Reload. The text already in the box changes nothing, so no new
// search runs.
void HistoryWindow::Search(const QString& text)
{
    edtSearch->setText(text);
}

void HistoryWindow::Reload()
{
    // The current link is remembered by id, with 0 for none, because SetEntries resets the model
    // and the table forgets its current row.
    const std::int64_t current =
        grdLinks->currentIndex().isValid() ? model_->IdAt(grdLinks->currentIndex().row()) : 0;
    // A scan still running is for the earlier text, filter or order, and its rows must not replace
    // those found now.
    if (scanner_)
        scanner_->DropScan();
    const std::string text = edtSearch->text().toStdString();
    std::vector<engine::HistoryEntry> found;
    QString status;
    bool more = false;
    std::int64_t waiting = 0;
    // Looking never makes a history file.
    const bool there = context_.history && QFile::exists(Text(context_.history->Path()));
    if (there) {
        try {
            // The first page at once, whatever the history's size: the newest links that match (among
            // the newest kShortScan for a text of one or two characters). The rest come off the loop.
            bool cut = false;
            // One link more than the page shows is asked for: getting it proves that there are
            // more, without counting them. `cut` reports a search that ended before it had looked
            // at everything.
            found = context_.history->Search(text, kFirstPage + 1, kShortScan,
                                             engine::History::Waiting::Leave, &cut, kFirstPageBudget);
            waiting = context_.history->WaitingForIndex();
            // Settled before the boxes narrow `found`. Afterwards the list may be shorter than a
            // page although the history has further matches.
            more =
                found.size() > std::size_t(kFirstPage) || cut || waiting > engine::History::kIndexOnTheSpot;
            if (!context_.history->Notice().empty())
                status = Text(context_.history->Notice()) + " ";
        } catch (const std::exception& e) {
            status = tr("The history cannot be read: %1 ").arg(e.what());
        }
    }
    // The tags of the links found are offered, and with several accounts their accounts (the service
    // column names them then); the one chosen in each box, if any, keeps only its links.
    Narrow(cmbTag, found, [](const engine::HistoryEntry& e) {
        QStringList tags;
        for (const std::string& tag : e.tags)
            tags << Text(tag);
        return tags;
    });
    cmbTag->setEnabled(cmbTag->count() > 1);
    // Has to come before the account box and the rows are filled, since ServiceText gives the
    // texts of both and depends on these names.
    model_->SetAccountNames(context_.accountNames ? context_.accountNames() : nullptr);
    cmbAccount->setVisible(model_->ShowsAccounts());
    if (model_->ShowsAccounts())
        Narrow(cmbAccount, found,
               [this](const engine::HistoryEntry& e) { return QStringList{model_->ServiceText(e)}; });
    // The extra link has done its work and is not shown.
    if (found.size() > std::size_t(kFirstPage))
        found.resize(std::size_t(kFirstPage));
    model_->SetEntries(std::move(found));
    // ShowStatus reads statusPrefix_ and complete_, so both are set before it is called. The
    // prefix is stored because Scanned writes the status again later.
    statusPrefix_ = status;
    complete_ = !more;
    FitColumns();
    ShowStatus();
    const int row = current ? model_->RowOf(current) : -1;
    if (model_->rowCount() > 0)
        grdLinks->setCurrentIndex(model_->index(row >= 0 ? row : 0, HistoryModel::colShort));
    // A link chosen further down than the first page is chosen again once the rest is there.
    wantedCurrent_ = row < 0 && more ? current : 0;
    // Called directly as well as through the selection: without any rows no current row is set,
    // and the buttons and the chart would otherwise still speak of the old one.
    ShowChosen();
    // The rest once typing pauses: a scan each keystroke would be dropped by the next, and would only
    // compete with the window for the machine meanwhile.
    scanTimer_.stop();
    if (there && more)
        scanTimer_.start();
    // The search above left the waiting links out of the index. Few of them are no reason to start
    // a run for them.
    if (there && waiting > engine::History::kIndexOnTheSpot)
        CatchUpIndex();
}

// The timer starts this, and Reload starts the timer only when the history and its file are there,
// so context_.history is used without a check.
void HistoryWindow::ScanAll()
{
    if (!scanner_)
        scanner_ = std::make_unique<engine::HistoryScanner>(context_.history->Path());
    engine::History::Scan scan;
    scan.text = edtSearch->text().toStdString();
    // The tag goes into the scan, but the account does not: the account box holds the wording of
    // ServiceText, which the history does not know. Scanned sorts the accounts out.
    scan.tag = cmbTag->currentData().toString().toStdString();
    // Indexed by HistoryModel::Column, so the two lists must stay in the same order. Column 3,
    // colTitle, gives Order::Title.
    static constexpr engine::History::Order kOrders[] = {
        engine::History::Order::When,  engine::History::Order::Short,   engine::History::Order::Long,
        engine::History::Order::Title, engine::History::Order::Service, engine::History::Order::Tags,
        engine::History::Order::Clicks};
    scan.order = kOrders[std::clamp(model_->SortColumn(), 0, int(std::size(kOrders)) - 1)];
    scan.ascending = model_->SortOrder() == Qt::AscendingOrder;
    // The answer may come after the window is gone. The pointer is null then, and the answer is
    // dropped.
    QPointer<HistoryWindow> self(this);
    scanner_->Scan(
        std::move(scan),
        [self](engine::History::Scanned scanned) {
            if (self)
                toolkit::HandleExceptions([&] { self->Scanned(std::move(scanned)); });
        },
        [self](const std::string& failure) {
            if (self)
                self->Tell(tr("The history cannot be read: %1").arg(Text(failure)));
        });
}

// Puts the complete result in place of the first page. It brings ids, not entries; the model reads
// the entries of the rows that come into view.
void HistoryWindow::Scanned(engine::History::Scanned scanned)
{
    // Every tag of the links the text matched, and every account of those the tag leaves.
    {
        // Refilled in the same way as in Narrow, but from the tags of the whole scan. The ids need
        // no narrowing here, since the scan was given the tag.
        const QString chosen = cmbTag->currentData().toString();
        const QSignalBlocker quiet(cmbTag);
        while (cmbTag->count() > 1)
            cmbTag->removeItem(1);
        std::set<QString> tags;
        for (const std::string& tag : scanned.tags)
            tags.insert(Text(tag));
        if (!chosen.isEmpty())
            tags.insert(chosen);
        for (const QString& tag : tags)
            cmbTag->addItem(tag, tag);
        cmbTag->setCurrentIndex(std::max(0, cmbTag->findData(chosen)));
        cmbTag->setEnabled(cmbTag->count() > 1);
    }
    if (model_->ShowsAccounts()) {
        std::vector<QString> names;
        // ServiceText takes an entry, so each owner is put into one with just these fields. The
        // name is worked out once for an owner, not once for a link.
        for (const engine::History::Owner& owner : scanned.owners) {
            engine::HistoryEntry e;
            e.account = owner.account;
            e.service = owner.service;
            e.server = owner.server;
            names.push_back(model_->ServiceText(e));
        }
        const QString chosen = cmbAccount->currentData().toString();
        {
            const QSignalBlocker quiet(cmbAccount);
            while (cmbAccount->count() > 1)
                cmbAccount->removeItem(1);
            std::set<QString> offered(names.begin(), names.end());
            if (!chosen.isEmpty())
                offered.insert(chosen);
            for (const QString& name : offered)
                cmbAccount->addItem(name, name);
            cmbAccount->setCurrentIndex(std::max(0, cmbAccount->findData(chosen)));
        }
        // owner[i] is the place in `owners`, and so in `names`, of the link ids[i]. With the ids
        // 9, 7, 4, the owners 0, 1, 0 and the first name chosen, 9 and 4 are kept.
        if (!chosen.isEmpty()) {
            std::vector<std::int64_t> kept;
            for (std::size_t i = 0; i < scanned.ids.size(); ++i)
                if (names[scanned.owner[i]] == chosen)
                    kept.push_back(scanned.ids[i]);
            scanned.ids = std::move(kept);
        }
    }
    // Comes after the account has narrowed the ids. If the rows on screen are the first of them,
    // the rest is added below and nothing moves.
    model_->SetIds(std::move(scanned.ids));
    complete_ = true;
    FitColumns();
    ShowStatus();
    // Reload sets this when the chosen link was not on the first page. The table scrolls only in
    // this case, so that the rows otherwise stay where the user has them.
    if (const int row = wantedCurrent_ ? model_->RowOf(wantedCurrent_) : -1; row >= 0) {
        grdLinks->setCurrentIndex(model_->index(row, HistoryModel::colShort));
        grdLinks->scrollTo(grdLinks->currentIndex());
    }
    // Used once, so that a later result does not pull the user back to this link.
    wantedCurrent_ = 0;
    // The current row may have gone with its link when the ids were replaced.
    if (!grdLinks->currentIndex().isValid() && model_->rowCount() > 0)
        grdLinks->setCurrentIndex(model_->index(0, HistoryModel::colShort));
    ShowChosen();
}

void HistoryWindow::CatchUpIndex()
{
    // Links kept in bulk (a sync, a list) wait for the search index: it catches up off the loop, and
    // the search sees them as it does. Reload has counted them.
    if (indexWaiting_)
        return;
    if (!scanner_)
        scanner_ = std::make_unique<engine::HistoryScanner>(context_.history->Path());
    // Keeps a second run from starting, since Reload comes here with each search while links wait,
    // and lets ShowStatus mention the wait.
    indexWaiting_ = true;
    StartWork(Work::Index);
    QPointer<HistoryWindow> self(this);
    scanner_->CatchUp(
        [self](std::int64_t done, std::int64_t total) {
            // An export may have taken over the bar meanwhile, and progress of the index must not
            // overwrite its figures.
            if (!self || self->work_ != Work::Index)
                return;
            // The bar counts in int, so both figures are capped at 2 to the power of 30; the text
            // below gives them in full.
            self->prgWork->setRange(0, int(std::min<std::int64_t>(total, 1 << 30)));
            self->prgWork->setValue(int(std::min<std::int64_t>(done, 1 << 30)));
            self->Tell(tr("Making %1 links searchable: %2 done…")
                           .arg(QLocale().toString(qlonglong(total)), QLocale().toString(qlonglong(done))));
        },
        [self](bool complete) {
            if (!self)
                return;
            // Cleared before Reload runs, so that Reload can start another run for links that have
            // come in meanwhile.
            self->indexWaiting_ = false;
            if (self->work_ == Work::Index)
                self->EndWork();
            // A run that was stopped must not reload: Reload would find the links still waiting
            // and start the index again at once.
            if (complete)
                self->Reload();
            else
                self->ShowStatus();
        });
}

// work_ says whose the shared bar and Stop button are: CancelWork stops that work, and index
// progress is shown only while it says Index.
void HistoryWindow::StartWork(Work work)
{
    work_ = work;
    // A range of 0 to 0 makes the bar show that it is busy, until the first progress brings a
    // total.
    prgWork->setRange(0, 0);
    prgWork->setValue(0);
    prgWork->setAccessibleName(work == Work::Index ? tr("Links made searchable") : tr("Links exported"));
    prgWork->show();
    btnCancelWork->setToolTip(work == Work::Index
                                  ? tr("Stop making the links searchable for now; the search still finds "
                                       "the newest of them")
                                  : tr("Stop the export; nothing is written"));
    btnCancelWork->show();
}

// With work_ at None, index progress that arrives late is ignored and CancelWork does nothing.
void HistoryWindow::EndWork()
{
    work_ = Work::None;
    prgWork->hide();
    btnCancelWork->hide();
}

// Only asks the work to stop. For the index, the bar goes away when the run reports that it has
// ended, which calls EndWork.
void HistoryWindow::CancelWork()
{
    if (work_ == Work::Index && scanner_)
        scanner_->StopCatchUp();
    if (work_ == Work::Export)
        *exportStop_ = true;
}

void HistoryWindow::ShowStatus()
{
    const std::size_t shown = std::size_t(model_->rowCount());
    QString status = statusPrefix_;
    // "No link matches" may be said only after the scan: an empty first page can mean that the
    // matches are older than the links looked at so far.
    if (!complete_ && shown == 0)
        status += tr("Looking through the links…");
    else if (!complete_)
        status += tr("The newest %1 matching links are shown; looking through the rest…")
                      .arg(QLocale().toString(qulonglong(shown)));
    else if (shown == 0)
        status += edtSearch->text().isEmpty() ? tr("No links kept yet.") : tr("No link matches.");
    else
        status += shown == 1 ? tr("1 link.") : tr("%1 links.").arg(QLocale().toString(qulonglong(shown)));
    lblEmpty->setText(edtSearch->text().isEmpty() ? tr("No links yet — links you make appear here")
                                                  : tr("No link matches the search"));
    // Placed here too, since the label has no layout and the viewport may not have been resized
    // since it was made.
    lblEmpty->setGeometry(grdLinks->viewport()->rect());
    lblEmpty->setVisible(shown == 0 && complete_);
    if (indexWaiting_)
        status += " " + tr("Links kept in bulk are being made searchable; the search finds all of them "
                           "once that is done.");
    if (context_.keeping && !context_.keeping())
        status += " " + tr("\"Keep a history\" is off in Pref: new links are not kept.");
    // The pieces carry their own spaces, the prefix at its end and the notes at their start, so
    // what is left over at the ends is trimmed.
    Tell(status.trimmed());
}

// The rows the actions work on, from the top down: rows clicked in the order 5, 2 come back as 2,
// 5. With nothing selected the current row counts, and without one the list is empty.
std::vector<int> HistoryWindow::SelectedRows() const
{
    std::vector<int> rows;
    for (const QModelIndex& index : grdLinks->selectionModel()->selectedRows())
        rows.push_back(index.row());
    if (rows.empty() && grdLinks->currentIndex().isValid())
        rows.push_back(grdLinks->currentIndex().row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Takes the links from the entries and not from the cells, which may show them shortened. With
// nothing chosen the clipboard keeps what it has.
void HistoryWindow::CopySelected()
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

void HistoryWindow::OpenSelected()
{
    // Each chosen link is judged on its own, so one that is refused does not keep the others from
    // opening.
    for (int row : SelectedRows()) {
        const std::string link = model_->Entry(row).longLink;
        // Only a web address goes to the browser: a kept text is never run or opened as a file.
        if (engine::services::IsWebAddress(link))
            desktop::ShellOpen(link);
        else
            Tell(tr("Not a web address, not opened: %1").arg(Text(sys::Printable(link))));
    }
}

void HistoryWindow::ShowQr()
{
    const std::vector<int> rows = SelectedRows();
    if (rows.empty())
        return;
    // With several links chosen, the topmost one gets the code.
    auto* window = new QrWindow(model_->Entry(rows.front()).shortLink, this);
    toolkit::PlaceBeside(window, this);
    window->show();
    window->activateWindow();
}

void HistoryWindow::DeleteSelected()
{
    const std::vector<int> rows = SelectedRows();
    if (rows.empty() || !context_.history)
        return;
    // A single link goes without a question. Undo covers the latest removal only, as a new one
    // replaces the list kept for it.
    if (rows.size() > 1 &&
        !toolkit::Confirm(tr("Remove %1 links from the history?").arg(rows.size()).toStdString()))
        return;
    std::vector<std::int64_t> ids;
    std::vector<engine::HistoryEntry> removed;
    ids.reserve(rows.size());
    // The entries are copied before the removal: afterwards the history can no longer give one
    // that the model does not hold.
    for (int row : rows) {
        ids.push_back(model_->Entry(row).id);
        removed.push_back(model_->Entry(row));
    }
    context_.history->Remove(ids);
    // Kept for Undo, oldest first, so that they come back in the order they were made.
    removed_.assign(removed.rbegin(), removed.rend());
    btnUndo->show();
    // The link that moves up into the first removed place becomes current. With row 9 removed as
    // the last of ten, nine rows are left and row 8 is taken.
    const int next = rows.front();
    Reload();
    if (model_->rowCount() > 0)
        grdLinks->setCurrentIndex(
            model_->index(std::min(next, model_->rowCount() - 1), HistoryModel::colShort));
    // Comes after Reload, which writes a status of its own.
    Tell(ids.size() == 1
             ? tr("1 link removed from the history; it still works on its server.")
             : tr("%1 links removed from the history; they still work on their server.").arg(ids.size()));
}

void HistoryWindow::UndoRemoval()
{
    if (removed_.empty() || !context_.history)
        return;
    // If this throws, the lines below do not run: the links stay in removed_ and the button stays,
    // so Undo can be tried again.
    context_.history->AddAll(removed_);
    const std::size_t count = removed_.size();
    removed_.clear();
    btnUndo->hide();
    Reload();
    Tell(count == 1 ? tr("1 link is back in the history.")
                    : tr("%1 links are back in the history.").arg(count));
}

void HistoryWindow::FitColumns()
{
    // Only ever wider: a search that narrows the rows leaves the columns, and what the user widened, be.
    const QFontMetrics metrics = grdLinks->fontMetrics();
    QHeaderView* header = grdLinks->horizontalHeader();
    // The first call comes from the constructor, before the table is laid out, when its viewport
    // may still be narrower than it will be. The window's own width stands in for it then.
    const int room = std::max(grdLinks->viewport()->width(), width());
    const auto fit = [&](int column, int most) {
        int widest = metrics.horizontalAdvance(model_->headerData(column, Qt::Horizontal).toString());
        // The first page is what the user sees first; the rest would only be read to be measured.
        for (int row = 0; row < std::min(model_->rowCount(), kFirstPage); ++row)
            widest =
                std::max(widest, metrics.horizontalAdvance(model_->index(row, column).data().toString()));
        // With 1000 pixels of room, the short links get at most 400 and the services at most 200.
        // A widest text of 150 pixels asks for 166, and a column already 180 wide stays as it is.
        const int wanted = std::min(widest + 16, most);
        if (wanted > header->sectionSize(column))
            header->resizeSection(column, wanted);
    };
    fit(HistoryModel::colShort, room * 2 / 5);
    fit(HistoryModel::colService, room / 5);
}

void HistoryWindow::ShowChosen()
{
    const QModelIndex current = grdLinks->currentIndex();
    const bool any = current.isValid();
    for (QPushButton* b : {btnCopy, btnOpen, btnQr, btnDelete, btnEdit, btnDeleteRemote})
        b->setEnabled(any);
    // These two work on the links shown, not on the chosen one, so they depend on there being rows
    // at all.
    btnExport->setEnabled(model_->rowCount() > 0);
    btnAllClicks->setEnabled(model_->rowCount() > 0);
    // Without a chosen link the chart is emptied, so that it does not go on showing the days of a
    // link that is gone.
    if (!any) {
        chtClicks->SetDays({}, {});
        return;
    }
    // Entry returns a copy, which this reference keeps alive to the end of the function, even if
    // the model lets its own go.
    const engine::HistoryEntry& e = model_->Entry(current.row());
    // The first case that fits decides, so a failed count is reported even when older days are
    // known. The days are drawn only if there are exactly 30, dated in UTC by the time of the
    // count, or by the link's own time if no count has a time.
    if (!engine::ClickCounter::Counts(e))
        chtClicks->SetDays({}, tr("This service counts no clicks."));
    else if (!e.clicksError.empty())
        chtClicks->SetDays({}, tr("The clicks could not be counted: %1").arg(Text(e.clicksError)));
    else if (e.daily.size() == 30)
        chtClicks->SetDays(
            e.daily, {},
            QDateTime::fromSecsSinceEpoch(e.clicksWhen > 0 ? e.clicksWhen : e.when, Qt::UTC).date());
    else if (e.clicksWhen > 0)
        chtClicks->SetDays({}, tr("The service gives no clicks by day."));
    else
        chtClicks->SetDays({}, tr("Not counted yet: \"Refresh clicks\" asks the service."));
}

void HistoryWindow::keyPressEvent(QKeyEvent* event)
{
    // Escape gets here from the search box only when that is empty; with text in it, eventFilter
    // clears the text first. A second Escape then closes the window.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Watches the table's viewport for its size, and the table and the search box for their keys.
// Returning true keeps a key from the widget; what is not handled here goes on as usual.
bool HistoryWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == grdLinks->viewport() && event->type() == QEvent::Resize) {
        lblEmpty->setGeometry(grdLinks->viewport()->rect());
        // A viewport 600 pixels high with rows of 22 gives 27 whole rows, and 2 more for those cut
        // off at the top and bottom make 29. SetPage keeps the number between 1 and kPage.
        model_->SetPage(grdLinks->viewport()->height() /
                            std::max(1, grdLinks->verticalHeader()->defaultSectionSize()) +
                        2);
    }
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (watched == grdLinks) {
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // The action runs inside HandleExceptions because an exception must not leave an event
            // handler of Qt.
            toolkit::HandleExceptions([this] { CopySelected(); });
            return true;
        }
        if (key->key() == Qt::Key_Delete) {
            toolkit::HandleExceptions([this] { DeleteSelected(); });
            return true;
        }
        // Left to itself, the table would copy the text of the current cell instead of the short
        // links.
        if (key->matches(QKeySequence::Copy)) {
            toolkit::HandleExceptions([this] { CopySelected(); });
            return true;
        }
    } else if (watched == edtSearch) {
        // From the search box straight into the results.
        if (key->key() == Qt::Key_Down || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Return in the search box only moves to the table; a second one there copies the
            // link.
            grdLinks->setFocus();
            if (!grdLinks->currentIndex().isValid() && model_->rowCount() > 0)
                grdLinks->setCurrentIndex(model_->index(0, HistoryModel::colShort));
            return true;
        }
        // With an empty box the key is passed on, and keyPressEvent closes the window.
        if (key->key() == Qt::Key_Escape && !edtSearch->text().isEmpty()) {
            edtSearch->clear();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace app
