// SPDX-License-Identifier: GPL-3.0-or-later
// The history window in this process on a real X display (desktop-session.sh): links made through the
// window and the real command line, search, keyboard, copy on the real clipboard, delete with a real
// question box, CSV export, click counts from a loopback Shlink, the QR window, and Pref's clearing.
#include "TestFiles.h"
#include "TestServer.h"
#include "TestSupport.h"
#include "app/HistoryWindow.h"
#include "app/LinkEditDialog.h"
#include "app/untOptions.h"
#include "app/untQr.h"
#include "desktop/Shell.h"
#include "engine/History.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>
#include <ctime>
#include <fstream>

#ifndef SNIPWELL_LOOPBACK_BINARY
#error "SNIPWELL_LOOPBACK_BINARY must name the program built for the loopback tests"
#endif

namespace
{

using testsupport::WhenModal;

void Press(QWidget* box, QMessageBox::StandardButton which)
{
    auto* message = qobject_cast<QMessageBox*>(box);
    QVERIFY(message);
    message->button(which)->click();
}

QStringList Column(app::HistoryWindow* h, int column)
{
    QStringList texts;
    for (int row = 0; row < h->Model()->rowCount(); ++row)
        texts << h->Model()->index(row, column).data().toString();
    return texts;
}

std::string Today()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S+00:00", &utc);
    return text;
}

QString Decode(const QString& png)
{
    QProcess zbar;
    zbar.start("zbarimg", {"-q", "--raw", png});
    if (!zbar.waitForFinished(30000))
        return "zbarimg (zbar-tools) did not run";
    return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
}

} // namespace

class TestHistoryWindow : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void linksMadeAreListedSearchedCopiedDeletedAndExported();
    void clicksShowInTheRowAndTheChart();
    void aLongClickRefreshShowsHowFarAndStops();
    void tabGoesRowByRow();
    void qrCodeReadsBackFromFileAndClipboard_data();
    void qrCodeReadsBackFromFileAndClipboard();
    void clearingFromPrefAsksFirst();
    void linksAreManagedOnTheirServer();
    void aLinkWithoutItsTargetIsExpanded();
    void aServersMarkupIsShownAsText();
    void eachLinkShowsItsAccount();
    void thousandsOfLinksAreAllShownAndReadAsShown();

private:
    void MakeLink(const std::string& longLink, const std::string& shortLink);

    TestServer server_;
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<app::TfrmMain> window_;
};

void TestHistoryWindow::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    std::ofstream(dir_->filePath("pref.xml").toStdString())
        << testsupport::PrefFor("shlink", server_.BaseAddress(), "", "shlink-key");
    server_.ForgetAnswersFor();
    server_.ClearTargets();
    window_ = testsupport::MakeWindow(dir_->path(), server_.BaseAddress());
}

void TestHistoryWindow::cleanup()
{
    window_.reset();
    dir_.reset();
}

void TestHistoryWindow::MakeLink(const std::string& longLink, const std::string& shortLink)
{
    server_.SetAnswerFor(longLink, testsupport::SuccessFor("shlink", shortLink));
    QCOMPARE(testsupport::Shorten(*window_, longLink), shortLink);
}

void TestHistoryWindow::linksMadeAreListedSearchedCopiedDeletedAndExported()
{
    MakeLink("https://example.com/newsletter-2026", "https://s.example/news");
    MakeLink("https://example.com/spring-sale", "https://s.example/sale");
    // The command line, a process of its own, writes to the same file while the window has it open.
    const QString exe = dir_->filePath("snipwell");
    QVERIFY(QFile::copy(QStringLiteral(SNIPWELL_LOOPBACK_BINARY), exe));
    server_.SetAnswerFor("cli-made", testsupport::SuccessFor("shlink", "https://s.example/cli"));
    QCOMPARE(testsupport::Run(exe, {"shorten", "https://example.com/cli-made,\"quoted\""}).trimmed(),
             QByteArray("https://s.example/cli"));

    window_->ShowHistory();
    app::HistoryWindow* h = window_->HistoryWindow();
    QVERIFY(h);
    QVERIFY(QTest::qWaitForWindowExposed(h));
    // Newest first, every way of making a link.
    QCOMPARE(Column(h, app::HistoryModel::colShort),
             (QStringList{"https://s.example/cli", "https://s.example/sale", "https://s.example/news"}));
    QCOMPARE(Column(h, app::HistoryModel::colService).first(), QString("Shlink"));
    // Short links are read whole at the window's first size; the long link has the widest column.
    const QFontMetrics metrics = h->grdLinks->fontMetrics();
    QVERIFY(h->grdLinks->columnWidth(app::HistoryModel::colShort) >
            metrics.horizontalAdvance("https://s.example/news"));
    for (int column :
         {app::HistoryModel::colShort, app::HistoryModel::colService, app::HistoryModel::colTitle})
        QVERIFY2(h->grdLinks->columnWidth(app::HistoryModel::colLong) > h->grdLinks->columnWidth(column),
                 qPrintable(h->Model()->headerData(column, Qt::Horizontal).toString()));
    QVERIFY(!h->lblEmpty->isVisible());
    // Every control a screen reader reaches has a name.
    for (QWidget* w : h->findChildren<QWidget*>())
        if (w->isVisible() && w->focusPolicy() != Qt::NoFocus && w->parentWidget() == h)
            QVERIFY2(!w->accessibleName().isEmpty(), w->metaObject()->className());

    // Search as you type, then keyboard only: into the table, Enter copies to the real clipboard.
    h->activateWindow();
    QTRY_VERIFY(h->edtSearch->hasFocus());
    QTest::keyClicks(h->edtSearch, "SPRING");
    QCOMPARE(Column(h, app::HistoryModel::colShort), QStringList{"https://s.example/sale"});
    QTest::keyClick(h->edtSearch, Qt::Key_Down);
    QVERIFY(h->grdLinks->hasFocus());
    QTest::keyClick(h->grdLinks, Qt::Key_Return);
    QTRY_COMPARE(testsupport::XClipboard(), QByteArray("https://s.example/sale"));
    QTest::keyClick(h->edtSearch, Qt::Key_Escape); // clears the search, the window stays
    QVERIFY(h->isVisible());
    QCOMPARE(h->Model()->rowCount(), 3);
    // A link made while the window is open shows up.
    MakeLink("https://example.com/later", "https://s.example/later");
    QCOMPARE(h->Model()->rowCount(), 4);

    // CSV of the rows shown, quoted where a field needs it.
    h->edtSearch->setText("example.com/");
    const QString csv = dir_->filePath("out.csv");
    h->ExportTo(csv);
    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    QCOMPARE(lines.size(), 6); // the header, four links, the end of the last line
    QCOMPARE(lines[0], QByteArray("when,short,long,service,server,keyword,title,domain,clicks,tags\r"));
    QVERIFY2(lines[2].contains(",\"https://example.com/cli-made,\"\"quoted\"\"\",shlink,"), lines[2]);
    // A cell a spreadsheet would run as a formula is written as text.
    file.close();
    MakeLink("=SUM(1+1)*cmd", "https://s.example/formula");
    h->edtSearch->setText("SUM(");
    h->ExportTo(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray formula = file.readAll();
    file.close();
    QVERIFY2(formula.contains(",'=SUM(1+1)*cmd,"), formula.constData());
    h->grdLinks->setFocus();
    h->grdLinks->selectRow(0);
    QTest::keyClick(h->grdLinks, Qt::Key_Delete);
    h->edtSearch->clear();

    // Delete: one goes at once; several ask first, and "No" keeps them.
    h->edtSearch->clear();
    h->grdLinks->setFocus();
    h->grdLinks->selectRow(0);
    QTest::keyClick(h->grdLinks, Qt::Key_Delete);
    QCOMPARE(h->Model()->rowCount(), 3);
    h->grdLinks->selectAll();
    WhenModal([](QWidget* box) { Press(box, QMessageBox::No); });
    QTest::keyClick(h->grdLinks, Qt::Key_Delete);
    QCOMPARE(h->Model()->rowCount(), 3);
    h->grdLinks->clearSelection();
    h->grdLinks->selectRow(0);
    h->grdLinks->selectionModel()->select(h->Model()->index(2, 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    WhenModal([](QWidget* box) { Press(box, QMessageBox::Yes); });
    QTest::keyClick(h->grdLinks, Qt::Key_Delete);
    QCOMPARE(Column(h, app::HistoryModel::colShort), QStringList{"https://s.example/sale"});
    // Gone from the file too, which the command line reads.
    QCOMPARE(QString::fromUtf8(testsupport::Run(exe, {"history", "--print"})).count('\n'), 1);
    // Removing only forgets them here, and Undo brings them back, to the file as well.
    QVERIFY2(h->lblStatus->text().contains("still work on their server"), qPrintable(h->lblStatus->text()));
    QVERIFY(h->btnUndo->isVisible());
    h->btnUndo->click();
    QCOMPARE(h->Model()->rowCount(), 3);
    QVERIFY(!h->btnUndo->isVisible());
    QCOMPARE(QString::fromUtf8(testsupport::Run(exe, {"history", "--print"})).count('\n'), 3);
    h->grdLinks->clearSelection();
    for (int row = 0; row < h->Model()->rowCount(); ++row)
        if (h->Model()->Entry(row).shortLink != "https://s.example/sale")
            h->grdLinks->selectionModel()->select(h->Model()->index(row, 0),
                                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
    WhenModal([](QWidget* box) { Press(box, QMessageBox::Yes); });
    QTest::keyClick(h->grdLinks, Qt::Key_Delete);
    QCOMPARE(Column(h, app::HistoryModel::colShort), QStringList{"https://s.example/sale"});

    // Open hands a web address to the browser, and nothing else: a kept text is never run or opened.
    std::vector<std::string> opened;
    desktop::SetShellOpenHook([&opened](const std::string& address) { opened.push_back(address); });
    engine::History(dir_->filePath("history.sqlite").toStdString())
        .Add({0, 0, "javascript:alert(1)", "https://s.example/js", "shlink"});
    h->Reload();
    h->grdLinks->selectRow(0);
    h->btnOpen->click();
    h->grdLinks->selectRow(1);
    h->btnOpen->click();
    desktop::SetShellOpenHook(nullptr);
    QCOMPARE(opened, std::vector<std::string>{"https://example.com/spring-sale"});
    QVERIFY2(h->lblStatus->text().contains("Not a web address"), qPrintable(h->lblStatus->text()));
    h->grdLinks->selectRow(0);
    QTest::keyClick(h->grdLinks, Qt::Key_Delete);

    // Escape closes the window; the strip goes on.
    QTest::keyClick(h->grdLinks, Qt::Key_Escape);
    QTRY_VERIFY(!window_->HistoryWindow());
}

void TestHistoryWindow::aLongClickRefreshShowsHowFarAndStops()
{
    // Forty links of a server that takes a while over each answer.
    {
        engine::History history(dir_->filePath("history.sqlite").toStdString());
        std::vector<engine::HistoryEntry> links;
        for (int i = 0; i < 40; ++i)
            links.push_back({0, 1000 + i, "https://example.com/" + std::to_string(i),
                             server_.BaseAddress() + "/c" + std::to_string(i), "shlink",
                             server_.BaseAddress()});
        history.AddAll(links);
    }
    TestServer::Answer slow = TestServer::Json(R"({"visitsSummary":{"total":1}})");
    slow.delay = std::chrono::milliseconds(200);
    server_.SetAnswer(slow);
    window_->ShowHistory();
    app::HistoryWindow* h = window_->HistoryWindow();
    QTRY_COMPARE(h->grdLinks->model()->rowCount(), 40);
    QVERIFY(!h->prgClicks->isVisible());
    h->btnAllClicks->click();
    QVERIFY(h->prgClicks->isVisible() && h->btnStopClicks->isVisible());
    QCOMPARE(h->prgClicks->maximum(), 40);
    QTRY_VERIFY_WITH_TIMEOUT(h->prgClicks->value() >= 2, 30000);
    h->btnStopClicks->click();
    QVERIFY(!h->prgClicks->isVisible() && !h->btnStopClicks->isVisible());
    QVERIFY2(h->lblStatus->text().startsWith("Stopped"), qPrintable(h->lblStatus->text()));
    // Nothing more is asked once stopped.
    const std::size_t asked = server_.RequestCount();
    QTest::qWait(600);
    QCOMPARE(server_.RequestCount(), asked);
    QVERIFY(asked < 80);
}

void TestHistoryWindow::tabGoesRowByRow()
{
    window_->ShowHistory();
    app::HistoryWindow* h = window_->HistoryWindow();
    // The order Tab takes among the window's parts: the search row, the table, then each row of buttons
    // left to right, the first row before the second.
    const QList<QWidget*> wanted{
        h->edtSearch, h->cmbTag,       h->cmbAccount, h->grdLinks, h->btnCopy,         h->btnOpen, h->btnQr,
        h->btnDelete, h->btnAllClicks, h->btnExport,  h->btnEdit,  h->btnDeleteRemote, h->btnSync};
    QList<QWidget*> order;
    QWidget* at = h->edtSearch;
    for (int steps = 0; steps < 200 && order.size() < wanted.size(); ++steps, at = at->nextInFocusChain())
        if (wanted.contains(at) && !order.contains(at))
            order << at;
    QStringList names;
    for (QWidget* w : order)
        names << w->accessibleName();
    QVERIFY2(order == wanted, qPrintable(names.join(" > ")));
}

void TestHistoryWindow::clicksShowInTheRowAndTheChart()
{
    MakeLink("https://example.com/counted", "https://s.example/counted");
    MakeLink("https://example.com/gone", "https://s.example/gone");
    // A link of a service that counts nothing, kept by an older session.
    engine::History(dir_->filePath("history.sqlite").toStdString())
        .Add({0, 1, "https://example.com/isgd", "https://is.gd/x", "isgd"});
    server_.SetAnswerFor("short-urls/counted", TestServer::Json(R"({"visitsSummary":{"total":5}})"));
    server_.SetAnswerFor("short-urls/counted/visits",
                         TestServer::Json(R"({"visits":{"data":[{"date":")" + Today() + R"("},{"date":")" +
                                          Today() +
                                          R"("}],"pagination":{"currentPage":1,"pagesCount":1}}})"));
    server_.SetAnswerFor(
        "short-urls/gone",
        TestServer::Json(
            R"({"title":"Short URL not found","detail":"No URL found with short code \"gone\""})", 404));
    testsupport::BoxRecorder boxes;
    window_->ShowHistory();
    app::HistoryWindow* h = window_->HistoryWindow();
    // Never counted, told apart from a service that counts none.
    QCOMPARE(Column(h, app::HistoryModel::colClicks),
             (QStringList{QString::fromUtf8("—"), QString::fromUtf8("—"), "n/a"}));
    h->grdLinks->selectRow(1);
    QCOMPARE(h->chtClicks->accessibleDescription(),
             QString("Not counted yet: \"Refresh clicks\" asks the service."));
    h->btnAllClicks->click();
    QTRY_COMPARE_WITH_TIMEOUT(Column(h, app::HistoryModel::colClicks).at(1), QString("5"), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(Column(h, app::HistoryModel::colClicks).at(0).startsWith("failed: No URL found"),
                             20000);
    QCOMPARE(Column(h, app::HistoryModel::colClicks).at(2), QString("n/a"));
    QVERIFY2(boxes.empty(), boxes.empty() ? "" : boxes.front().c_str()); // a failure stays in its row
    // Its chart says why there are no bars, not that the service keeps none by day.
    h->grdLinks->selectRow(0);
    QVERIFY2(
        h->chtClicks->accessibleDescription().startsWith("The clicks could not be counted: No URL found"),
        qPrintable(h->chtClicks->accessibleDescription()));
    // Sorted by clicks from the header: most first, then the failure and "n/a" (counts none).
    QTest::mouseClick(
        h->grdLinks->horizontalHeader()->viewport(), Qt::LeftButton, {},
        QPoint(h->grdLinks->horizontalHeader()->sectionViewportPosition(app::HistoryModel::colClicks) + 5,
               5));
    if (h->grdLinks->horizontalHeader()->sortIndicatorOrder() == Qt::AscendingOrder)
        h->grdLinks->sortByColumn(app::HistoryModel::colClicks, Qt::DescendingOrder);
    QCOMPARE(Column(h, app::HistoryModel::colClicks).first(), QString("5"));
    QCOMPARE(Column(h, app::HistoryModel::colClicks).last(), QString("n/a"));
    h->grdLinks->sortByColumn(app::HistoryModel::colWhen, Qt::DescendingOrder);
    h->grdLinks->selectRow(1);
    QCOMPARE(h->chtClicks->Days().size(), 30u);
    QCOMPARE(h->chtClicks->Days().back(), std::int64_t(2));
    // The date axis ends with the day the clicks were counted (today, UTC) and starts 29 days before.
    const QDate today = QDateTime::currentDateTimeUtc().date();
    const QLocale locale;
    QCOMPARE(h->chtClicks->AxisLabels(),
             (QStringList{locale.toString(today.addDays(-29), locale.dateFormat(QLocale::ShortFormat)),
                          locale.toString(today.addDays(-15), locale.dateFormat(QLocale::ShortFormat)),
                          locale.toString(today, locale.dateFormat(QLocale::ShortFormat))}));
    QVERIFY(h->chtClicks->accessibleDescription().startsWith(h->chtClicks->AxisLabels().first() + " to "));
    // Kept: the next window shows them without asking again.
    h->close();
    QTRY_VERIFY(!window_->HistoryWindow());
    const std::size_t asked = server_.RequestCount();
    window_->ShowHistory();
    QCOMPARE(Column(window_->HistoryWindow(), app::HistoryModel::colClicks).at(1), QString("5"));
    QCOMPARE(server_.RequestCount(), asked);
}

void TestHistoryWindow::qrCodeReadsBackFromFileAndClipboard_data()
{
    QTest::addColumn<QString>("link");
    QTest::newRow("short") << "https://s.example/a";
    QTest::newRow("a long keyword") << "https://s.example/" + QString("k").repeated(300);
    QTest::newRow("not ASCII") << QString::fromUtf8("https://пример.рф/ссылка");
}

void TestHistoryWindow::qrCodeReadsBackFromFileAndClipboard()
{
    QFETCH(QString, link);
    auto* qr = new app::QrWindow(link.toStdString());
    qr->show();
    QVERIFY(QTest::qWaitForWindowExposed(qr));
    QCOMPARE(qr->lblLink->text(), link);
    const QString png = dir_->filePath("code.png");
    qr->SaveTo(png);
    QCOMPARE(Decode(png), link);
    const QString svg = dir_->filePath("code.svg");
    qr->SaveTo(svg);
    QFile file(svg);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("<svg"));
    // "Copy image": what another program pastes from the clipboard is a PNG that reads back.
    QVERIFY(qr->lblStatus->text().isEmpty());
    qr->btnCopyImage->click();
    QCOMPARE(qr->lblStatus->text(), QString("Copied"));
    const QByteArray pasted = testsupport::XClipboard("image/png");
    QFile out(dir_->filePath("pasted.png"));
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(pasted);
    out.close();
    QCOMPARE(Decode(out.fileName()), link);
    // Escape closes it, as any small window of its kind.
    QPointer<app::QrWindow> watched(qr);
    QTest::keyClick(qr, Qt::Key_Escape);
    QTRY_VERIFY(watched.isNull());
}

void TestHistoryWindow::clearingFromPrefAsksFirst()
{
    MakeLink("https://example.com/one", "https://s.example/one");
    window_->ShowHistory();
    QCOMPARE(window_->HistoryWindow()->Model()->rowCount(), 1);
    bool cleared = false;
    WhenModal([&](QWidget* pref) {
        auto* options = qobject_cast<app::TfrmOptions*>(pref);
        QVERIFY(options);
        // "No" first: nothing changes.
        WhenModal([](QWidget* box) { Press(box, QMessageBox::No); });
        options->btnClearHistory->click();
        QVERIFY(options->btnClearHistory->isEnabled());
        WhenModal([](QWidget* box) { Press(box, QMessageBox::Yes); });
        options->btnClearHistory->click();
        cleared = !options->btnClearHistory->isEnabled();
        options->btnOK->click();
    });
    window_->Button1Click();
    QVERIFY(cleared);
    QCOMPARE(window_->HistoryWindow()->Model()->rowCount(), 0);
    QVERIFY(engine::History(dir_->filePath("history.sqlite").toStdString()).Search("").empty());
    // The empty table says why it is empty, where the rows would be.
    QTRY_VERIFY(window_->HistoryWindow()->lblEmpty->isVisible());
    QCOMPARE(window_->HistoryWindow()->lblEmpty->text(),
             QString::fromUtf8("No links yet — links you make appear here"));
}

void TestHistoryWindow::linksAreManagedOnTheirServer()
{
    MakeLink("https://example.com/a", "https://s.example/a");
    // A link made with another server: its key is not this account's.
    engine::History(dir_->filePath("history.sqlite").toStdString())
        .Add({0, 2, "https://example.com/o", "https://o.example/o", "shlink", "https://o.example"});
    window_->ShowHistory();
    app::HistoryWindow* h = window_->HistoryWindow();
    QVERIFY(h);
    const auto rowOf = [h](const QString& shortLink) {
        return int(Column(h, app::HistoryModel::colShort).indexOf(shortLink));
    };
    const auto choose = [h, rowOf](const QString& shortLink) {
        h->grdLinks->setCurrentIndex(h->Model()->index(rowOf(shortLink), app::HistoryModel::colShort));
    };

    // The account's links made elsewhere, two pages of them; the one made here is not added twice.
    auto link = [](const char* code, const char* tags) {
        return std::string(R"({"shortUrl":"https://s.example/)") + code + R"(","shortCode":")" + code +
               R"(","longUrl":"https://example.com/)" + code + R"(","title":null,"tags":)" + tags +
               R"(,"dateCreated":"2026-11-01T10:00:00+00:00","visitsSummary":{"total":7},"meta":{}})";
    };
    server_.SetAnswerFor(
        "short-urls?page=1",
        TestServer::Json(R"({"shortUrls":{"data":[)" + link("a", "[]") + "," + link("web", R"(["promo"])") +
                         R"(],"pagination":{"currentPage":1,"pagesCount":2,"totalItems":3}}})"));
    server_.SetAnswerFor(
        "short-urls?page=2",
        TestServer::Json(R"({"shortUrls":{"data":[)" + link("web2", R"(["promo","x"])") +
                         R"(],"pagination":{"currentPage":2,"pagesCount":2,"totalItems":3}}})"));
    h->btnSync->click();
    QVERIFY(h->btnCancelSync->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(h->btnSync->isEnabled(), 20000);
    QCOMPARE(h->lblStatus->text(),
             QString("2 links brought from the server; 1 were in the history already."));
    QVERIFY(!h->prgSync->isVisible());
    QCOMPARE(h->Model()->index(rowOf("https://s.example/web2"), app::HistoryModel::colTags).data().toString(),
             QString("promo, x"));
    // The export holds the tags as the column shows them.
    h->ExportTo(dir_->filePath("tags.csv"));
    QFile exported(dir_->filePath("tags.csv"));
    QVERIFY(exported.open(QIODevice::ReadOnly));
    const QByteArray rows = exported.readAll();
    QVERIFY2(rows.contains("https://example.com/web2,shlink,") && rows.contains(",\"promo, x\"\r\n"),
             rows.constData());
    QVERIFY(h->Model()->index(rowOf("https://s.example/web"), 0).data(Qt::FontRole).value<QFont>().italic());
    QVERIFY(!h->Model()->index(rowOf("https://s.example/a"), 0).data(Qt::FontRole).value<QFont>().italic());
    // A second run adds nothing.
    h->btnSync->click();
    QTRY_VERIFY_WITH_TIMEOUT(h->btnSync->isEnabled(), 20000);
    QVERIFY2(h->lblStatus->text().startsWith("0 links brought"), qPrintable(h->lblStatus->text()));

    // The tag filter keeps the links with the chosen tag.
    h->cmbTag->setCurrentIndex(h->cmbTag->findData("x"));
    QCOMPARE(Column(h, app::HistoryModel::colShort), QStringList{"https://s.example/web2"});
    h->cmbTag->setCurrentIndex(0);

    // Edit…: what Shlink cannot change is disabled and says why; the rest goes in one PATCH.
    server_.SetAnswerFor("New title",
                         TestServer::Json(R"({"shortUrl":"https://s.example/a","shortCode":"a",)"
                                          R"("longUrl":"https://example.com/a","title":"New title",)"
                                          R"("tags":["t1","t2"],"meta":{}})"));
    server_.SetAnswerFor(
        "Refused",
        TestServer::Json(R"({"title":"Invalid data","detail":"Provided data is not valid"})", 400));
    QString keywordTip;
    for (const char* title : {"New title", "Refused"}) {
        choose("https://s.example/a");
        server_.ClearTargets();
        WhenModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<app::LinkEditDialog*>(modal);
            QVERIFY(dialog);
            keywordTip = dialog->edtKeyword->isEnabled() ? "enabled" : dialog->edtKeyword->toolTip();
            dialog->edtTitle->setText(title);
            dialog->edtTags->setText("t1, t2");
            dialog->btnOK->click();
        });
        h->btnEdit->click();
        QTRY_VERIFY_WITH_TIMEOUT(!h->lblStatus->text().startsWith("Changing"), 20000);
        QCOMPARE(server_.Requests().size(), 1u);
        QCOMPARE(server_.Requests()[0].method + " " + server_.Requests()[0].target,
                 std::string("PATCH /rest/v3/short-urls/a"));
    }
    QCOMPARE(keywordTip, QString("Shlink cannot change a link's keyword"));
    // The refused one left the row as the server has it: the first edit's.
    QCOMPARE(h->lblStatus->text(), QString::fromUtf8("Not changed: Error: Provided data is not valid"));
    QCOMPARE(h->Model()->index(rowOf("https://s.example/a"), app::HistoryModel::colTags).data().toString(),
             QString("t1, t2"));
    QVERIFY(h->Model()
                ->index(rowOf("https://s.example/a"), app::HistoryModel::colLong)
                .data(Qt::ToolTipRole)
                .toString()
                .contains("Title: New title"));

    // A link of another server is neither edited nor deleted: nothing is sent.
    server_.ClearTargets();
    choose("https://o.example/o");
    h->btnEdit->click();
    QVERIFY2(h->lblStatus->text().contains("another service or server"), qPrintable(h->lblStatus->text()));
    h->btnDeleteRemote->click();
    QCOMPARE(server_.RequestCount(), 0u);

    // Delete on server: the question names the link; the row goes once the server has deleted it.
    server_.SetAnswerFor("short-urls/a", TestServer::Json("", 204));
    choose("https://s.example/a");
    QString question;
    WhenModal([&](QWidget* box) {
        auto* message = qobject_cast<QMessageBox*>(box);
        question = message->text();
        // The buttons say what they do; Cancel is the default, for a stray Enter.
        QCOMPARE(message->defaultButton(), message->button(QMessageBox::Cancel));
        for (QAbstractButton* button : message->buttons())
            if (button->text() == "Delete on server")
                button->click();
    });
    h->btnDeleteRemote->click();
    QTRY_VERIFY_WITH_TIMEOUT(rowOf("https://s.example/a") < 0, 20000);
    QVERIFY2(question.contains("https://s.example/a") && question.contains("Shlink"), qPrintable(question));
    QCOMPARE(server_.Requests().back().method, std::string("DELETE"));
    QCOMPARE(h->lblStatus->text(), QString("Deleted on the server: https://s.example/a"));
}

void TestHistoryWindow::aLinkWithoutItsTargetIsExpanded()
{
    // A server's list that left a link's target out; the link is on another host than the account's.
    TestServer other;
    other.SetAnswer(TestServer::Answer{});
    other.SetRedirectFor("/s/1", "https://example.org/target", 301);
    engine::HistoryEntry listed;
    listed.shortLink = other.BaseAddress() + "/s/1";
    QCOMPARE(engine::History(dir_->filePath("history.sqlite").toStdString()).Merge({listed}), std::size_t(1));
    window_->ShowHistory();
    app::HistoryWindow* h = window_->HistoryWindow();
    QVERIFY(h);
    QCOMPARE(h->Model()->rowCount(), 1);
    h->grdLinks->selectRow(0);
    h->ExpandSelected();
    QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(h->Model()->Entry(0).longLink),
                              QString("https://example.org/target"), 15000);
    QVERIFY2(h->lblStatus->text().contains("leads to https://example.org/target"),
             qPrintable(h->lblStatus->text()));
    // Kept: the next look at the history knows it.
    QCOMPARE(engine::History(dir_->filePath("history.sqlite").toStdString()).Search("").at(0).longLink,
             std::string("https://example.org/target"));
    QVERIFY(server_.Targets().empty());
}

void TestHistoryWindow::aServersMarkupIsShownAsText()
{
    // A shared account's list: markup in the long link, the title and the reason its clicks failed.
    const QString page = "<h1><font color=red>YOUR KEY EXPIRED</font></h1><img src=/etc/hostname>";
    engine::HistoryEntry listed;
    listed.longLink = "https://example.com/" + page.toStdString();
    listed.shortLink = server_.BaseAddress() + "/m";
    listed.title = "<b>Title</b>";
    listed.clicksError = "<i>refused</i>";
    listed.service = "shlink";
    listed.server = server_.BaseAddress();
    QCOMPARE(engine::History(dir_->filePath("history.sqlite").toStdString()).Merge({listed}), std::size_t(1));
    {
        engine::History history(dir_->filePath("history.sqlite").toStdString());
        history.SetClicks(history.Search("").at(0).id, listed);
    }
    window_->ShowHistory();
    app::HistoryWindow* h = window_->HistoryWindow();
    QVERIFY(h);
    QCOMPARE(h->Model()->rowCount(), 1);
    // What a tooltip draws of each cell's tip: its letters, as the server sent them.
    auto shown = [](const QString& tip) {
        QTextDocument document;
        if (Qt::mightBeRichText(tip))
            document.setHtml(tip);
        else
            document.setPlainText(tip);
        return document.toPlainText();
    };
    QString tips;
    for (int column = 0; column < h->Model()->columnCount(); ++column)
        tips += shown(h->Model()->index(0, column).data(Qt::ToolTipRole).toString()) + "\n";
    for (const QString& text : {page, QString("<b>Title</b>"), QString("<i>refused</i>")})
        QVERIFY2(tips.contains(text), qPrintable(tips));
    QCOMPARE(h->lblStatus->textFormat(), Qt::PlainText);
}

void TestHistoryWindow::thousandsOfLinksAreAllShownAndReadAsShown()
{
    // Made here, then brought from a server's list in bulk: more than a page, and more waiting for the
    // search index than a search indexes on the spot.
    engine::History history(dir_->filePath("history.sqlite").toStdString());
    for (int i = 0; i < 300; ++i)
        history.Add({0, 1700000000 + i, "https://example.com/made/" + std::to_string(i),
                     "https://s.example/m" + std::to_string(i), "shlink", server_.BaseAddress()});
    std::vector<engine::HistoryEntry> synced;
    for (int i = 0; i < 3000; ++i)
        synced.push_back({0, 1600000000 + i, "https://example.com/synced/" + std::to_string(i),
                          "https://s.example/s" + std::to_string(i), "shlink", server_.BaseAddress()});
    history.AddAll(synced);
    QVERIFY(history.WaitingForIndex() > engine::History::kIndexOnTheSpot);

    app::HistoryWindow::Context context;
    context.history = &history;
    auto window = std::make_unique<app::HistoryWindow>(context);
    app::HistoryWindow* h = window.get();
    h->show();
    QVERIFY(QTest::qWaitForWindowExposed(h));
    // The newest page at once, the rest as they are found.
    QVERIFY(h->Model()->rowCount() >= app::HistoryWindow::kFirstPage);
    QTRY_VERIFY(h->Complete());
    QCOMPARE(h->Model()->rowCount(), 3300);
    QCOMPARE(h->Model()->Entry(0).longLink, std::string("https://example.com/made/299"));
    QCOMPARE(h->Model()->Entry(3299).longLink, std::string("https://example.com/synced/0"));
    // The index catches up off the loop, and the window shows the links again once it has.
    QTRY_COMPARE(history.WaitingForIndex(), std::int64_t(0));
    QTRY_VERIFY(h->Complete() && h->Model()->rowCount() == 3300);
    // Scrolled far down, only the rows shown there are read (a page or two), not the 1,700 above.
    const std::size_t before = h->Model()->EntriesRead();
    h->grdLinks->scrollTo(h->Model()->index(1700, 0), QAbstractItemView::PositionAtCenter);
    QTRY_VERIFY(h->Model()->EntriesRead() > before); // once painted
    QTest::qWait(100);
    const std::size_t read = h->Model()->EntriesRead() - before;
    QVERIFY2(read > 0 && read <= 3 * app::HistoryModel::kPage, qPrintable(QString::number(read)));

    // A link chosen far down stays chosen when the history changes (a link made meanwhile).
    h->grdLinks->setCurrentIndex(h->Model()->index(3000, app::HistoryModel::colShort));
    const std::string chosen = h->Model()->Entry(3000).shortLink;
    h->Reload();
    QTRY_VERIFY(h->Complete());
    QCOMPARE(h->Model()->Entry(h->grdLinks->currentIndex().row()).shortLink, chosen);

    // A search finds the old synced links too.
    h->edtSearch->setText("synced/12");
    QTRY_VERIFY(h->Complete());
    QTRY_COMPARE(h->Model()->rowCount(), 111); // 12, 120 to 129, 1200 to 1299
    QCOMPARE(h->Model()->Entry(0).longLink, std::string("https://example.com/synced/1299"));

    // Sorted by a header: the history sorts the rows it does not hold.
    h->edtSearch->clear();
    QTRY_VERIFY(h->Complete());
    h->grdLinks->sortByColumn(app::HistoryModel::colLong, Qt::AscendingOrder);
    QTRY_COMPARE(h->Model()->Entry(0).longLink, std::string("https://example.com/made/0"));
    QTRY_COMPARE(h->Model()->Entry(3299).longLink, std::string("https://example.com/synced/999"));
    QCOMPARE(h->Model()->rowCount(), 3300);

    // Exported off the loop, every row in the shown order.
    const QString csv = dir_->filePath("all.csv");
    bool done = false;
    QString failure = "not called";
    h->ExportInBackground(csv, [&](const QString& why) {
        done = true;
        failure = why;
    });
    QTRY_VERIFY(done);
    QCOMPARE(failure, QString());
    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    QCOMPARE(lines.size(), 3300 + 2); // the header, the rows, and the last line's end
    QVERIFY(lines[1].contains("https://example.com/made/0,"));
    // Stopped, it writes nothing; closing the window stops it too.
    const QString stopped = dir_->filePath("stopped.csv");
    h->ExportInBackground(stopped, [](const QString&) {});
    h->btnCancelWork->click();
    window.reset();
    QVERIFY(!QFile::exists(stopped));
}

void TestHistoryWindow::eachLinkShowsItsAccount()
{
    MakeLink("https://example.com/mine", "https://s.example/mine");
    // A second account, added and used from the command line while the window runs.
    TestServer work;
    work.SetAnswer(testsupport::SuccessFor("shlink", "https://w.example/work"));
    const QString exe = dir_->filePath("snipwell");
    QVERIFY(QFile::copy(QStringLiteral(SNIPWELL_LOOPBACK_BINARY), exe));
    testsupport::Run(exe,
                     {"account", "add", "Work", "--service", "shlink", "--server",
                      QString::fromStdString(work.BaseAddress()), "--key-stdin"},
                     "WORK-KEY\n");
    QCOMPARE(testsupport::Run(exe, {"shorten", "--account", "Work", "https://example.com/work"}).trimmed(),
             QByteArray("https://w.example/work"));

    window_->ShowHistory();
    app::HistoryWindow* h = window_->HistoryWindow();
    QVERIFY(h);
    QCOMPARE(h->Model()->headerData(app::HistoryModel::colService, Qt::Horizontal).toString(),
             QString("Account"));
    QCOMPARE(Column(h, app::HistoryModel::colService), (QStringList{"Work", "Shlink"}));
    QVERIFY(h->cmbAccount->isVisibleTo(h));
    h->cmbAccount->setCurrentIndex(h->cmbAccount->findData("Shlink"));
    QCOMPARE(Column(h, app::HistoryModel::colShort), QStringList{"https://s.example/mine"});
}

QTEST_MAIN(TestHistoryWindow)
#include "tst_historywindow.moc"
