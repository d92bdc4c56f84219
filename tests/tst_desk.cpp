// SPDX-License-Identifier: GPL-3.0-or-later
// The desk's use cases with no display at all: Qt's offscreen platform, its in-process clipboard, and
// the offscreen desktop's notifier and shortcut (desktop/Offscreen.h), against a loopback service.
#include "TestServer.h"
#include "TestSupport.h"
#include "app/Desk.h"
#include "desktop/Offscreen.h"

#include <QApplication>
#include <QClipboard>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace offscreen = desktop::offscreen;

class TestDesk : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void theShortcutShortensTheClipboardAndTellsIt();
    void aNotificationsButtonIsCarriedOut();
    void whatIsNoLinkIsToldAndNotSent();

private:
    // A desk on this test's folder, started as the window starts it (the shortcut bound).
    std::unique_ptr<app::Desk> MakeDesk(const std::string& hotkey = {});
    static QString Clipboard() { return QGuiApplication::clipboard()->text(); }

    TestServer server_;
    std::unique_ptr<QTemporaryDir> dir_;
};

void TestDesk::initTestCase()
{
    QVERIFY2(offscreen::Active(), "the desk's tests run on the offscreen platform");
    QVERIFY(server_.IsListening());
}

void TestDesk::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    server_.SetBody(SuccessAnswer("http://bit.ly/desk"));
    server_.ClearTargets();
    offscreen::Forget();
}

void TestDesk::cleanup()
{
    dir_.reset();
}

std::unique_ptr<app::Desk> TestDesk::MakeDesk(const std::string& hotkey)
{
    if (!hotkey.empty()) {
        QFile pref(dir_->filePath("pref.xml"));
        if (!pref.open(QIODevice::WriteOnly))
            return nullptr;
        pref.write(QByteArray::fromStdString("<settings><hotkey>" + hotkey + "</hotkey></settings>"));
    }
    auto desk = std::make_unique<app::Desk>(testsupport::Environment(dir_->path(), server_.BaseAddress()));
    desk->Start(true);
    return desk;
}

void TestDesk::theShortcutShortensTheClipboardAndTellsIt()
{
    std::unique_ptr<app::Desk> desk = MakeDesk("Ctrl+Alt+S");
    QVERIFY(desk);
    QCOMPARE(offscreen::ShortcutKeys(), QKeySequence("Ctrl+Alt+S"));
    int ended = 0;
    connect(desk.get(), &app::Desk::shorteningEnded, this, [&ended] { ++ended; });
    QGuiApplication::clipboard()->setText("https://example.com/a-long-link");

    offscreen::PressShortcut();
    QTRY_COMPARE_WITH_TIMEOUT(ended, 1, 15000);
    // In place on the clipboard, kept, and told with the buttons the message offers.
    QCOMPARE(Clipboard(), QString("http://bit.ly/desk"));
    QCOMPARE(desk->Recent(5).size(), 1u);
    QCOMPARE(desk->Recent(5).front().longLink, std::string("https://example.com/a-long-link"));
    QCOMPARE(offscreen::Notes().size(), 1u);
    const offscreen::Note& told = offscreen::Notes().back();
    QCOMPARE(told.summary, QString("http://bit.ly/desk"));
    QVERIFY2(told.body.contains("https://example.com/a-long-link"), qPrintable(told.body));
    QCOMPARE(told.actions, QStringList({"open", "copy", "qr", "history"}));
    QVERIFY(!told.urgent);

    // The desk gone, nothing holds the keys any more.
    desk.reset();
    QVERIFY(offscreen::ShortcutKeys().isEmpty());
}

void TestDesk::aNotificationsButtonIsCarriedOut()
{
    const std::unique_ptr<app::Desk> desk = MakeDesk();
    QVERIFY(desk);
    int ended = 0;
    connect(desk.get(), &app::Desk::shorteningEnded, this, [&ended] { ++ended; });
    QGuiApplication::clipboard()->setText("https://example.com/copied-again");
    desk->ShortenClipboard();
    QTRY_COMPARE_WITH_TIMEOUT(ended, 1, 15000);
    QCOMPARE(offscreen::Notes().size(), 1u);

    // Something else copied since; "Copy" on the message brings the short link back.
    QGuiApplication::clipboard()->setText("something else");
    offscreen::Choose("copy");
    QTRY_COMPARE(Clipboard(), QString("http://bit.ly/desk"));
}

void TestDesk::whatIsNoLinkIsToldAndNotSent()
{
    const std::unique_ptr<app::Desk> desk = MakeDesk();
    QVERIFY(desk);
    int ended = 0;
    connect(desk.get(), &app::Desk::shorteningEnded, this, [&ended] { ++ended; });
    for (const QString& held :
         {QString("two words"), QString(), QString("https://a.example https://b.example")}) {
        offscreen::Forget();
        QGuiApplication::clipboard()->setText(held);
        const int before = ended;
        desk->ShortenClipboard();
        QCOMPARE(ended, before + 1);
        // Said as an error, the clipboard as it was, and nothing sent anywhere.
        QCOMPARE(offscreen::Notes().size(), 1u);
        QVERIFY(offscreen::Notes().back().urgent);
        QCOMPARE(Clipboard(), held);
    }
    QVERIFY(server_.Targets().empty());
    QVERIFY(desk->Recent(5).empty());
}

QTEST_MAIN(TestDesk)
#include "tst_desk.moc"
