// SPDX-License-Identifier: GPL-3.0-or-later
// The bulk window in this process on a real X display (desktop-session.sh): a list pasted from the real
// clipboard and a CSV file opened through the real file dialog, checked, shortened against a loopback
// Shlink, the failures retried, the short links copied, the results exported, the links in the history.
#include "TestFiles.h"
#include "TestServer.h"
#include "TestSupport.h"
#include "app/BulkWindow.h"
#include "app/Desk.h"
#include "engine/History.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>
#include <fstream>

namespace
{

using testsupport::WhenModal;

QStringList Column(app::BulkWindow* bulk, int column)
{
    QStringList texts;
    QAbstractItemModel* model = bulk->grdRows->model();
    for (int row = 0; row < model->rowCount(); ++row)
        texts << model->index(row, column).data().toString();
    return texts;
}

// A file dialog answered as a person would: the path typed into its name box, then Enter.
void ChooseFile(const QString& path)
{
    WhenModal([path](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        QVERIFY2(dialog, w->metaObject()->className());
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        QVERIFY(name);
        name->setText(path);
        QTest::keyClick(name, Qt::Key_Return);
    });
}

} // namespace

class TestBulkWindow : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void pastedListIsCheckedShortenedRetriedAndExported();
    void openedCsvKeepsItsColumnsAndBadFilesAreRefused();
    void closingDuringARunAsksFirst();
    void rowsStayWhileTheyAreChecked();

private:
    app::BulkWindow* OpenBulk()
    {
        window_->Controller().ShowBulk();
        app::BulkWindow* bulk = window_->Controller().Bulk();
        return bulk && QTest::qWaitForWindowExposed(bulk) ? bulk : nullptr;
    }

    TestServer server_;
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<app::TfrmMain> window_;
};

void TestBulkWindow::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    std::ofstream(dir_->filePath("pref.xml").toStdString())
        << testsupport::PrefFor("shlink", server_.BaseAddress(), "", "shlink-key");
    server_.ForgetAnswersFor();
    server_.ClearTargets();
    server_.SetAnswerer(testsupport::ShlinkLinkFor);
    window_ = testsupport::MakeWindow(dir_->path(), server_.BaseAddress());
    window_->show();
}

void TestBulkWindow::cleanup()
{
    window_.reset();
    dir_.reset();
}

void TestBulkWindow::pastedListIsCheckedShortenedRetriedAndExported()
{
    app::BulkWindow* bulk = OpenBulk();
    QVERIFY(bulk);
    QCOMPARE(bulk->windowTitle(), QString("Shorten many — Snipwell"));
    // The server fails one link once: the retry makes it.
    TestServer::Answer broken = TestServer::Json(R"({"detail":"Internal error"})", 500);
    broken.times = 1;
    server_.SetAnswerFor("/flaky", broken);

    // Pasted from the real clipboard with the keyboard, as the window opened: the table has the keys.
    QApplication::clipboard()->setText("https://a.example/one\nnot a link\nhttps://a.example/flaky\n"
                                       "https://a.example/one\nhttps://a.example/two\n");
    QTRY_COMPARE(QApplication::focusWidget(), bulk->grdRows);
    // Ctrl+V is the window's: from a button too.
    bulk->btnOpen->setFocus();
    QTest::keySequence(bulk->btnOpen, QKeySequence::Paste);
    QTRY_COMPARE(bulk->Rows().size(), 5u);
    QTRY_VERIFY(!bulk->Checking());
    QVERIFY2(bulk->StatusText().contains("Rows: 5") &&
                 bulk->StatusText().contains("repeating an earlier row: 1"),
             qPrintable(bulk->StatusText()));
    QCOMPARE(server_.RequestCount(), 0u); // nothing is sent before Shorten all

    QSignalSpy ended(bulk, &app::BulkWindow::runFinished);
    QVERIFY(bulk->btnShorten->isEnabled());
    QTest::keyClick(bulk, Qt::Key_A, Qt::AltModifier);
    QVERIFY(ended.wait(30000));
    QCOMPARE(
        Column(bulk, app::BulkModel::colShort),
        (QStringList{"https://s.example/one", "", "", "https://s.example/one", "https://s.example/two"}));
    QCOMPARE(bulk->Rows()[1].kind, std::string("not_a_link"));
    QCOMPARE(bulk->Rows()[2].state, engine::BulkRow::State::Failed);
    QVERIFY2(bulk->StatusText().contains("Done: 2 made, 1 failed"), qPrintable(bulk->StatusText()));
    QCOMPARE(server_.RequestCount(), 3u);

    QVERIFY(bulk->btnRetry->isEnabled());
    bulk->btnRetry->click();
    QVERIFY(ended.wait(30000));
    QCOMPARE(bulk->Rows()[2].shortLink, std::string("https://s.example/flaky"));
    QCOMPARE(server_.RequestCount(), 4u);

    // Every short link on the real clipboard, in the list's order, a line for each row (empty where
    // none was made), so that the column lines up with the list pasted beside it.
    bulk->btnCopy->click();
    QTRY_COMPARE(QApplication::clipboard()->text(),
                 QString("https://s.example/one\n\nhttps://s.example/flaky\nhttps://s.example/one\n"
                         "https://s.example/two\n"));

    // Exported through the file dialog, as JSON by its name.
    const QString json = dir_->filePath("results.json");
    ChooseFile(json);
    bulk->btnExport->click();
    QTRY_VERIFY(QFile::exists(json));
    const QByteArray written = ReadAll(json.toStdString()).c_str();
    QVERIFY2(written.contains("\"error_kind\": \"not_a_link\"") &&
                 written.contains("https://s.example/flaky"),
             written.constData());

    // The links made are in the history the strip and the history window read.
    std::vector<engine::HistoryEntry> kept = window_->Controller().Core().GetHistory().Search({});
    QCOMPARE(kept.size(), 3u);

    // Accounts added while the window is kept: shown again, it offers them.
    QVERIFY(!bulk->cmbAccount->isEnabled());
    engine::Core& core = window_->Controller().Core();
    for (const char* name : {"Work", "Home"}) {
        engine::Account account;
        account.name = name;
        account.service = "isgd";
        QCOMPARE(core.AddAccount(account).Why(), std::string());
    }
    QVERIFY(core.Save().empty());
    bulk->close();
    QVERIFY(OpenBulk() == bulk);
    QCOMPARE(bulk->cmbAccount->count(), 4);
    QVERIFY(bulk->cmbAccount->isEnabled());
}

void TestBulkWindow::openedCsvKeepsItsColumnsAndBadFilesAreRefused()
{
    app::BulkWindow* bulk = OpenBulk();
    QVERIFY(bulk);
    const QString csv = dir_->filePath("campaign.csv");
    WriteAll(csv.toStdString(), "\xEF\xBB\xBFTags;Long URL;Slug\n\"spring, sale\";https://a.example/p1;p1\n"
                                ";https://a.example/p2;p1\n;;\n;https://a.example/p3;\n");
    ChooseFile(csv);
    bulk->btnOpen->click();
    QTRY_COMPARE(bulk->Rows().size(), 4u);
    QTRY_VERIFY(!bulk->Checking());
    QCOMPARE(Column(bulk, app::BulkModel::colKeyword), (QStringList{"p1", "p1", "", ""}));
    QCOMPARE(bulk->Rows()[1].kind, std::string("keyword_twice"));
    QCOMPARE(bulk->Rows()[2].kind, std::string("empty"));

    // The second row mended in its cell: checked again at once, and sent with the rest.
    QAbstractItemModel* model = bulk->grdRows->model();
    QVERIFY(model->setData(model->index(1, app::BulkModel::colKeyword), "p2"));
    QCOMPARE(bulk->Rows()[1].state, engine::BulkRow::State::Ready);
    QSignalSpy ended(bulk, &app::BulkWindow::runFinished);
    bulk->btnShorten->click();
    QVERIFY(ended.wait(30000));
    QCOMPARE(Column(bulk, app::BulkModel::colShort),
             (QStringList{"https://s.example/p1", "https://s.example/p2", "", "https://s.example/p3"}));
    QVERIFY(server_.Requests()[0].body.find("\"spring\"") != std::string::npos);
    QVERIFY(server_.Requests()[1].body.find("\"p2\"") != std::string::npos);
    std::vector<engine::HistoryEntry> kept = window_->Controller().Core().GetHistory().Search({});
    QCOMPARE(kept.size(), 3u);
    for (const engine::HistoryEntry& entry : kept)
        if (entry.longLink == "https://a.example/p1")
            QCOMPARE(entry.tags, (std::vector<std::string>{"spring", "sale"}));

    // A picture dropped on the list: a clear box, and the rows there are stay.
    const QString picture = dir_->filePath("photo.csv");
    WriteAll(picture.toStdString(),
             std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x01\0", 20) + std::string(4000, '\x01'));
    testsupport::BoxRecorder boxes;
    bulk->OpenFile(picture);
    QTRY_COMPARE(boxes.size(), 1u);
    QVERIFY2(QString::fromStdString(boxes[0]).contains("not a list of links"), boxes[0].c_str());
    QCOMPARE(bulk->Rows().size(), 4u);
}

void TestBulkWindow::closingDuringARunAsksFirst()
{
    app::BulkWindow* bulk = OpenBulk();
    QVERIFY(bulk);
    server_.SetAnswerer([](const TestServer::Recorded& request) {
        TestServer::Answer answer = testsupport::ShlinkLinkFor(request);
        answer.delay = std::chrono::milliseconds(200);
        return answer;
    });
    bulk->AddText("https://a.example/1\nhttps://a.example/2\nhttps://a.example/3\nhttps://a.example/4\n");
    QTRY_VERIFY(!bulk->Checking());
    QSignalSpy ended(bulk, &app::BulkWindow::runFinished);
    bulk->btnShorten->click();
    QVERIFY(bulk->Running());
    // "Cancel" keeps the window and the run.
    WhenModal([](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        QVERIFY(box);
        QVERIFY2(box->text().contains("being shortened"), qPrintable(box->text()));
        box->button(QMessageBox::Cancel)->click();
    });
    bulk->close();
    QVERIFY(bulk->isVisible());
    QVERIFY(bulk->Running());
    // "Stop and close": the link under way is kept, nothing more is sent.
    WhenModal([](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        QVERIFY(box);
        for (QAbstractButton* button : box->buttons())
            if (button->text() == "Stop and close")
                button->click();
    });
    bulk->close();
    QVERIFY(!bulk->isVisible());
    QVERIFY(ended.wait(10000));
    const std::size_t sent = server_.RequestCount();
    QTest::qWait(500);
    QCOMPARE(server_.RequestCount(), sent);
    QVERIFY(sent < 4);
    // Shown again, it holds the same rows and results.
    app::BulkWindow* again = OpenBulk();
    QCOMPARE(again, bulk);
    QCOMPARE(again->Rows().size(), 4u);
    QCOMPARE(again->Rows()[0].state, engine::BulkRow::State::Made);
}

void TestBulkWindow::rowsStayWhileTheyAreChecked()
{
    // A big list is checked a slice at a time; dropping rows meanwhile would slip unchecked rows past
    // the checks, so it waits until they are done.
    app::BulkWindow* bulk = OpenBulk();
    QVERIFY(bulk);
    QString list;
    for (int i = 0; i < 50000; ++i)
        list +=
            i % 1000 == 999 ? QString("not a link %1\n").arg(i) : QString("https://a.example/%1\n").arg(i);
    bulk->AddText(list);
    QTRY_VERIFY(!bulk->Rows().empty());
    QVERIFY(bulk->Checking());
    QVERIFY(!bulk->btnDrop->isEnabled());
    bulk->grdRows->selectRow(0);
    bulk->DropSelectedRows();
    QCOMPARE(bulk->Rows().size(), 50000u);
    QTRY_VERIFY_WITH_TIMEOUT(!bulk->Checking(), 60000);
    const auto refused = std::count_if(bulk->Rows().begin(), bulk->Rows().end(),
                                       [](const engine::BulkRow& row) { return row.kind == "not_a_link"; });
    QCOMPARE(refused, 50);
    QVERIFY(bulk->btnDrop->isEnabled());
    bulk->DropSelectedRows();
    QCOMPARE(bulk->Rows().size(), 49999u);
}

QTEST_MAIN(TestBulkWindow)
#include "tst_bulkwindow.moc"
