// SPDX-License-Identifier: GPL-3.0-or-later
// Lists of links shortened together: how a pasted or opened list is read, what is refused before
// anything is sent, the run against a loopback server (a failure, a rate limit, Cancel, a retry), and
// the results as files.
#include "EngineSupport.h"
#include "TestServer.h"
#include "engine/BulkList.h"
#include "engine/BulkRun.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace
{

// Every account made here carries the same fixed key, and the server is the loopback one a test
// started. MakeFront() passes an empty name, so rows that name no account are checked and sent
// with this one.
engine::Account Shlink(const std::string& name, const std::string& server)
{
    engine::Account account;
    account.name = name;
    account.service = "shlink";
    account.server = server;
    account.apiKey = "BULK-KEY";
    return account;
}

// Writes the byte-order mark and then two bytes for each UTF-16 code unit, by hand, so that the
// result doesn't depend on the machine's own byte order. For é, U+00E9, that gives E9 00 when
// little-endian and 00 E9 when big-endian.
QByteArray Utf16(const QString& text, bool littleEndian)
{
    QByteArray bytes = littleEndian ? QByteArray("\xFF\xFE", 2) : QByteArray("\xFE\xFF", 2);
    for (const QChar c : text) {
        const char high = char(c.unicode() >> 8);
        const char low = char(c.unicode() & 0xFF);
        bytes.append(littleEndian ? low : high).append(littleEndian ? high : low);
    }
    return bytes;
}

// BulkRun::Start takes positions in the list, not rows. This hands it each position, duplicates
// included, so a test using it also shows that the run itself leaves out what should not be sent.
std::vector<std::size_t> AllOf(const std::vector<engine::BulkRow>& rows)
{
    std::vector<std::size_t> all(rows.size());
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = i;
    return all;
}

// A row's outcome in one word, for comparing a whole list at once.
std::string Outcome(const engine::BulkRow& row)
{
    // The kind is added only when there is one: a refused row reads "refused:not_a_link", a made
    // row just "made". A row compared with a bare "made" or "waiting" is therefore also proved to
    // hold no error kind.
    return std::string(engine::StatusName(row.state)) + (row.kind.empty() ? "" : ":" + row.kind);
}

} // namespace

// Qt Test calls the private slots itself, init() before each test function and again before each
// data row. A slot ending in _data fills the table for the slot of the same name without that
// ending.
class TestBulk : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void readsListsAsTheyCome_data();
    void readsListsAsTheyCome();
    void saysHowEachRowWasRead_data();
    void saysHowEachRowWasRead();
    void refusesWholeInputsItCannotRead();
    void checksEachRowBeforeAnythingIsSent();
    void runsThroughOneConnectionPausingWhenAsked();
    void cancelKeepsEveryResult();
    void exportsEscapeFormulas();

private:
    // Needs dir_, which init() has set by the time a test runs. The account put in use points at
    // `server`, so requests go there and not to the address handed to the Front.
    std::unique_ptr<testsupport::Front> MakeFront(const std::string& server)
    {
        auto front = std::make_unique<testsupport::Front>(dir_->path(), "http://127.0.0.1:9");
        front->Use(Shlink("", server));
        return front;
    }
    // Runs `which` of `rows` to its end with the event loop turning; the run's counts.
    static engine::BulkRun::Counts RunToEnd(engine::Core& core, std::vector<engine::BulkRow>& rows,
                                            const std::vector<std::size_t>& which)
    {
        bool finished = false;
        // `run` is declared after `finished`, so it is destroyed first, and its callback can't
        // write to a flag that is already gone, even when the wait below gives up.
        engine::BulkRun run(core, rows, {.finished = [&finished] { finished = true; }});
        // A refused Start skips the wait. Both that and a run that outlasts 60 seconds give empty
        // counts, so the caller's comparison fails and the test doesn't hang.
        if (!run.Start(which) || !QTest::qWaitFor([&finished] { return finished; }, 60000))
            return {};
        return run.GetCounts();
    }

    // Replaced before each test and data row. Letting go of the old QTemporaryDir deletes its
    // folder, so no file is carried from one case to the next.
    std::unique_ptr<QTemporaryDir> dir_;
};

void TestBulk::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

void TestBulk::readsListsAsTheyCome_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // '\0' stands for a list without columns, where each line is one whole link.
    QTest::addColumn<char>("separator");
    QTest::addColumn<bool>("header");
    // Each row as link|keyword|title|tags, or "!" and the start of why it cannot be read.
    QTest::addColumn<QStringList>("rows");

    // Blank lines make no row at all, and blanks around a link are trimmed. The link without a
    // scheme is kept as typed; reading adds nothing to it.
    QTest::newRow("plain lines, blank lines and CRLF")
        << QByteArray("https://a.example/1\r\n\r\n  example.org/2  \r\n\n") << '\0' << false
        << QStringList{"https://a.example/1|||", "example.org/2|||"};
    // The comma sits inside the first link and the second line has none, so it must not be taken
    // for a separator. Otherwise the first link would be cut after "q=1".
    QTest::newRow("a link holding commas stays one link")
        << QByteArray("https://a.example/?q=1,2\nhttps://a.example/3\n") << '\0' << false
        << QStringList{"https://a.example/?q=1,2|||", "https://a.example/3|||"};
    // "Slug" must be taken as the keyword and "Long URL" as the link, wherever they stand. Inside
    // quotes a doubled quote becomes one, and the line break stays part of the title. Tags stay
    // one text, "a, b", at this stage.
    QTest::newRow("CSV, columns named in another order, a quoted title with a comma and a line break")
        << QByteArray(
               "Slug,Long URL,Title,Tags\nk1,https://a.example/1,\"Hello, \"\"you\"\"\nthere\",\"a, b\"\n"
               "k2,https://a.example/2,,\n")
        << ',' << true
        << QStringList{"https://a.example/1|k1|Hello, \"you\"\nthere|a, b", "https://a.example/2|k2||"};
    // Without a header the fields are link, keyword, title, tags in that order. Both rows stop
    // after the title, so their tags are empty and not an error.
    QTest::newRow("TSV without a header: the columns in order")
        << QByteArray("https://a.example/1\tone\tTitle one\nhttps://a.example/2\ttwo\t\n") << '\t' << false
        << QStringList{"https://a.example/1|one|Title one|", "https://a.example/2|two||"};
    // The mark has to be removed before the header is looked at: left in place, the first column's
    // name would be the mark plus "url" and would match nothing.
    QTest::newRow("semicolons and a UTF-8 byte-order mark, as a spreadsheet saves them")
        << QByteArray("\xEF\xBB\xBFurl;keyword\nhttps://\xD0\xBF\xD1\x80\xD0\xB8.example/1;\xD0\xBA\n") << ';'
        << true << QStringList{QString::fromUtf8("https://при.example/1|к||")};
    // The reading test looks for this row by its name to check the notice about the unread column.
    // Rename it here alone and that check quietly stops running.
    QTest::newRow("UTF-16 little-endian") << Utf16("url\thashtag\nhttps://a.example/é\tx\n", true) << '\t'
                                          << true << QStringList{QString::fromUtf8("https://a.example/é|||")};
    QTest::newRow("UTF-16 big-endian")
        << Utf16("https://a.example/1\n", false) << '\0' << false << QStringList{"https://a.example/1|||"};
    // The open quote would swallow the rest of the list. The reader gives up only the line it
    // opened on and starts again at the next, so three lines give one refused row and one good
    // one.
    QTest::newRow("a quote never closed: that row is refused, the next one read")
        << QByteArray("url,title\nhttps://a.example/1,\"oops\nhttps://a.example/2,fine\n") << ',' << true
        << QStringList{"!A quote opened on line 2", "https://a.example/2||fine|"};
    QTest::newRow("a row of only separators")
        << QByteArray("url,keyword\n,\n  , ,\nhttps://a.example/2,k\n") << ',' << true
        << QStringList{"!Line 2 holds nothing but separators", "!Line 3 holds nothing but separators",
                       "https://a.example/2|k||"};
    // The link is 18 characters and 70,000 more, past the 65,536 of 64 KiB. Only that line is
    // refused; its neighbours are still read.
    QTest::newRow("a line over 64 KiB")
        << (QByteArray("https://a.example/1\nhttps://a.example/") + QByteArray(70000, 'x') +
            "\nhttps://a.example/3\n")
        << '\0' << false
        << QStringList{"https://a.example/1|||", "!Line 2 is longer than 64 KiB", "https://a.example/3|||"};
}

void TestBulk::readsListsAsTheyCome()
{
    QFETCH(QByteArray, bytes);
    QFETCH(char, separator);
    QFETCH(bool, header);
    QFETCH(QStringList, rows);
    const engine::BulkInput input = engine::ReadBulk(bytes);
    // `error` is for an input refused as a whole. A single bad row leaves it empty and says why in
    // its own `unreadable` text.
    QCOMPARE(input.error, std::string());
    QCOMPARE(input.separator, separator);
    QCOMPARE(input.header, header);
    QStringList got;
    for (const engine::BulkRow& row : input.rows)
        got << (row.unreadable.empty()
                    ? QString::fromStdString(row.link + "|" + row.keyword + "|" + row.title + "|" + row.tags)
                    : "!" + QString::fromStdString(row.unreadable));
    // A failed comparison leaves the function here, so the loop below can index `got` by the
    // positions of `rows` without running past its end.
    QCOMPARE(got.size(), rows.size());
    // Rows expected to be refused are compared by the start of their text only, so the wording
    // after it may change. Readable rows must match in full.
    for (int i = 0; i < rows.size(); ++i)
        QVERIFY2(rows[i].startsWith('!') ? got[i].startsWith(rows[i]) : got[i] == rows[i],
                 qPrintable(got[i] + " / " + rows[i]));
    // A column the list has and Snipwell does not read is said, not silently dropped.
    if (QTest::currentDataTag() == QByteArray("UTF-16 little-endian"))
        QVERIFY(!input.notices.empty() && QString::fromStdString(input.notices[0]).contains("hashtag"));
}

void TestBulk::saysHowEachRowWasRead_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Each row as link|line|note, the note's start only; "!" and the start of why it cannot be read.
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("notice"); // part of the one notice, "" for none

    // Here the end of the overlong line has to be found at a CR. A reader looking only for LF
    // would lose the third link along with the second, and its line number, 3, shows that the
    // skipped line was still counted.
    QTest::newRow("CR alone ends lines, a long line among them")
        << (QByteArray("https://a.example/1\rhttps://a.example/") + QByteArray(70000, 'x') +
            "\rhttps://a.example/3\r")
        << QStringList{"https://a.example/1|1|", "!Line 2 is longer", "https://a.example/3|3|"} << "";
    QTest::newRow("CR alone, a quote never closed")
        << QByteArray("url,title\rhttps://a.example/1,\"oops\rhttps://a.example/2,fine\r")
        << QStringList{"!A quote opened on line 2", "https://a.example/2|3|"} << "";
    QTest::newRow("a quote that closes lines later")
        << QByteArray(
               "url,title\nhttps://a.example/1,\"a\nhttps://a.example/2,b\r\nc\"\nhttps://a.example/4,d\n")
        << QStringList{"https://a.example/1|2|lines 2–4 read as one row", "https://a.example/4|5|"} << "";
    // In Windows-1252 these bytes are an en dash, a closing quote and a euro sign. They touch only
    // the path, so the list gets its one notice and the row no note.
    QTest::newRow("Windows-1252 punctuation in a path")
        << QByteArray("https://a.example/\x96\x92\x80\n")
        << QStringList{QString::fromUtf8("https://a.example/–’€|1|")} << "Windows-1252";
    // A wrong guess at the encoding in a host would lead to a different site, so that row gets its
    // own note, while the é in a path doesn't. The literal is split because the "c" after \xFC
    // would be read as one more hex digit.
    QTest::newRow("Windows-1252 letters in a host")
        << QByteArray("https://b\xFC"
                      "cher.example/1\nhttps://a.example/\xE9\n")
        << QStringList{QString::fromUtf8("https://bücher.example/1|1|the list is not UTF-8"),
                       QString::fromUtf8("https://a.example/é|2|")}
        << "Windows-1252";
    // Windows-1252 assigns nothing to byte 81, so the text is read as Latin-1, where each byte is
    // the code point of the same number.
    QTest::newRow("a byte Windows-1252 leaves out: Latin-1")
        << QByteArray("https://a.example/\x81\xE9\n")
        << QStringList{QString::fromUtf8("https://a.example/\u0081é|1|")} << "Latin-1";
}

void TestBulk::saysHowEachRowWasRead()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, rows);
    QFETCH(QString, notice);
    const engine::BulkInput input = engine::ReadBulk(bytes);
    QCOMPARE(input.error, std::string());
    QStringList got;
    for (const engine::BulkRow& row : input.rows)
        got << (row.unreadable.empty()
                    ? QString::fromStdString(row.link + "|" + std::to_string(row.line) + "|" + row.note)
                    : "!" + QString::fromStdString(row.unreadable));
    QCOMPARE(got.size(), rows.size());
    // An expected text ending in '|' demands an exact match, which means the row has no note. Any
    // other is compared by its start, so a note or a reason may go on after it.
    for (int i = 0; i < rows.size(); ++i)
        QVERIFY2(got[i].startsWith(rows[i]) && (rows[i].endsWith('|') ? got[i] == rows[i] : true),
                 qPrintable(got[i] + " / " + rows[i]));
    QCOMPARE(input.notices.size(), std::size_t(notice.isEmpty() ? 0 : 1));
    if (!notice.isEmpty())
        QVERIFY2(QString::fromStdString(input.notices[0]).contains(notice), input.notices[0].c_str());
}

void TestBulk::refusesWholeInputsItCannotRead()
{
    // A picture is not a list, whatever its bytes decode to.
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    // 37 is odd, so its multiples modulo 256 run through every byte value, NUL and control bytes
    // included, 16 times over in 4096 steps.
    for (int i = 0; i < 4096; ++i)
        png.append(char((i * 37) & 0xFF));
    QVERIFY2(engine::ReadBulk(png).error.find("not a list of links") != std::string::npos,
             engine::ReadBulk(png).error.c_str());
    // A refused input must hand over no rows beside its error, or a caller that looked only at the
    // rows would go on with rubbish.
    QVERIFY(engine::ReadBulk(png).rows.empty());

    // A file bigger than the limit: refused as it is, before it is read.
    QFile big(dir_->filePath("big.csv"));
    // resize() sets the length without writing 50 MB of content, which is enough because the
    // refusal rests on the size alone.
    QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(50 * 1024 * 1024));
    big.close();
    const engine::BulkInput tooBig = engine::ReadBulkFile(big.fileName().toStdString());
    QVERIFY2(tooBig.error.find("is 50 MB") != std::string::npos, tooBig.error.c_str());

    // More rows than a list takes: refused whole rather than cut short.
    QByteArray many;
    // The `<=` is deliberate: counting from 0 up to the limit makes one row more than is allowed,
    // the smallest list that must be refused.
    for (std::size_t i = 0; i <= engine::kBulkMostRows; ++i)
        many += "https://e.example/" + QByteArray::number(qulonglong(i)) + "\n";
    const engine::BulkInput tooMany = engine::ReadBulk(many);
    QVERIFY(tooMany.rows.empty());
    QVERIFY2(tooMany.error.find("split it") != std::string::npos, tooMany.error.c_str());

    // Latin-1 from an old spreadsheet is read, and said so.
    const engine::BulkInput latin = engine::ReadBulk("https://a.example/caf\xE9\n");
    // A lone E9 is not valid UTF-8. Read as a single-byte encoding it is é, which the row then
    // holds as the UTF-8 bytes C3 A9.
    QCOMPARE(latin.rows.size(), 1u);
    QCOMPARE(latin.rows[0].link, std::string("https://a.example/caf\xC3\xA9"));
    QCOMPARE(latin.notices.size(), 1u);
}

void TestBulk::checksEachRowBeforeAnythingIsSent()
{
    TestServer server;
    auto front = MakeFront(server.BaseAddress());
    engine::Account plain;
    plain.name = "Plain";
    plain.service = "isgd";
    QCOMPARE(front->core.AddAccount(plain).Why(), std::string());
    // Each row but the first and last breaks one rule. "plain" is written in lower case though the
    // account is "Plain": the row must be refused for its title and not for an unknown account, so
    // names match whatever their case.
    std::vector<engine::BulkRow> rows = {
        {.link = "https://a.example/1", .keyword = "k1", .tags = "x, y"},
        {.link = "not a link at all"},
        {.link = "https://a.example/1", .keyword = "k1", .tags = "x, y"}, // the first row again
        {.link = "https://a.example/2", .keyword = "k1"},                 // its keyword again
        {.link = "https://a.example/3", .expiry = "someday"},
        {.link = "https://a.example/4", .account = "Nobody"},
        {.link = "https://a.example/5", .title = "A title", .account = "plain"}, // is.gd keeps no titles
        {.link = "https://a.example/6", .expiry = "7d"},
    };
    // CheckRows judges the rows in the given range, each against the accounts; MarkRepeats then
    // compares the rows with one another.
    engine::CheckRows(rows, front->core, 0, rows.size(), std::time(nullptr));
    engine::MarkRepeats(rows);
    QStringList got;
    for (const engine::BulkRow& row : rows)
        got << QString::fromStdString(Outcome(row));
    // The third row equals the first in everything, so it is a duplicate, although it repeats the
    // keyword too. The fourth asks for the same keyword for another link, which can't be met, so
    // it is refused.
    QCOMPARE(got,
             (QStringList{"waiting", "refused:not_a_link", "duplicate:duplicate", "refused:keyword_twice",
                          "refused:choice", "refused:settings", "refused:choice", "waiting"}));
    // sameAs is a position counted from 0, while the messages shown to people count from 1: the
    // same row is 0 here and "Row 1" below.
    QCOMPARE(rows[2].sameAs, 0u);
    QVERIFY2(QString::fromStdString(rows[3].problem).contains("Row 1"), rows[3].problem.c_str());
    QVERIFY2(QString::fromStdString(rows[5].problem).contains("Nobody"), rows[5].problem.c_str());
    QVERIFY2(QString::fromStdString(rows[6].problem).contains("title"), rows[6].problem.c_str());

    // The first row dropped: its repeat becomes the row that is sent, and the keyword is free again
    // for one of the two that asked for it.
    rows.erase(rows.begin());
    // After the erase every position has moved down by one, so marks made earlier point at the
    // wrong rows. MarkRepeats has to work them out afresh, and also turn a former duplicate back
    // into a waiting row.
    engine::MarkRepeats(rows);
    QCOMPARE(Outcome(rows[1]), std::string("waiting"));
    QCOMPARE(Outcome(rows[2]), std::string("refused:keyword_twice"));
    QCOMPARE(server.RequestCount(), 0u);

    // A hundred thousand copies of one link: one is sent, each of the others says which row it repeats.
    std::vector<engine::BulkRow> copies(100000, engine::BulkRow{.link = "https://a.example/same"});
    engine::CheckRows(copies, front->core, 0, copies.size(), std::time(nullptr));
    // Comparing each row with all those before it would take about five billion comparisons here,
    // so this also holds MarkRepeats to something quicker.
    engine::MarkRepeats(copies);
    QCOMPARE(Outcome(copies.front()), std::string("waiting"));
    QCOMPARE(Outcome(copies.back()), std::string("duplicate:duplicate"));
    QCOMPARE(copies.back().problem, std::string("The same as row 1"));
}

void TestBulk::runsThroughOneConnectionPausingWhenAsked()
{
    TestServer server;
    server.SetAnswerer(testsupport::ShlinkLinkFor);
    server.SetAnswerFor("/broken", TestServer::Json(R"({"detail":"boom"})", 500));
    TestServer::Answer limited = TestServer::Json(R"({"detail":"slow down"})", 429);
    limited.headers = {{"Retry-After", "1"}};
    // Only the first request for this link meets the 429. The second falls back to the general
    // answerer and gets its short link.
    limited.times = 1;
    server.SetAnswerFor("/limited", limited);
    auto front = MakeFront(server.BaseAddress());
    engine::BulkInput input =
        engine::ReadBulk("url,tags\nhttps://a.example/one,news\nhttps://a.example/broken,\n"
                         "https://a.example/limited,\"a, b\"\nhttps://a.example/one,news\n"
                         "https://a.example/four,\n");
    // The run works on these rows in place and `input` owns them, so `input` has to outlive the
    // run.
    std::vector<engine::BulkRow>& rows = input.rows;
    engine::CheckRows(rows, front->core, 0, rows.size(), std::time(nullptr));
    engine::MarkRepeats(rows);

    bool paused = false;
    bool finished = false;
    // The progress callback needs the run, yet has to be given to its constructor. The pointer
    // stays null until the run exists, and the callback tests it first.
    engine::BulkRun* running = nullptr;
    engine::BulkRun run(front->core, rows,
                        {.progress =
                             [&] {
                                 // A negative pausedSeconds means the run isn't pausing. During
                                 // the pause it has to be the 1 second that Retry-After asked for.
                                 if (running && running->GetCounts().pausedSeconds >= 0) {
                                     paused = true;
                                     QCOMPARE(running->GetCounts().pausedSeconds, 1);
                                 }
                             },
                         .finished = [&finished] { finished = true; }});
    running = &run;
    QVERIFY(run.Start(AllOf(rows)));
    QTRY_VERIFY_WITH_TIMEOUT(finished, 60000);
    QVERIFY(paused);
    QStringList got;
    for (const engine::BulkRow& row : rows)
        got << QString::fromStdString(Outcome(row) + " " + row.shortLink);
    // The failed row ends in a blank because it has no short link to follow its outcome. The
    // duplicate shows the first row's link though nothing was sent for it, and it is not among the
    // three counted as made below.
    QCOMPARE(got,
             (QStringList{"made https://s.example/one", "failed:refused ", "made https://s.example/limited",
                          "duplicate:duplicate https://s.example/one", "made https://s.example/four"}));
    QCOMPARE(run.GetCounts().made, 3u);
    QCOMPARE(run.GetCounts().failed, 1u);
    // The duplicate was never sent; the limited link went twice; all of it over one connection.
    QCOMPARE(server.RequestCount(), 5u);
    // Neither the 500, the 429 nor the one-second pause may cost a new connection.
    QCOMPARE(front->core.GetShortener().ConnectionsOpened(), 1L);

    // The failed row again, once the server mends: only it is sent.
    server.ForgetAnswersFor();
    // Empties the server's record of requests, so the count below covers the retry alone and not
    // the five before it.
    server.ClearTargets();
    QCOMPARE(RunToEnd(front->core, rows, run.Failed()).made, 1u);
    QCOMPARE(server.RequestCount(), 1u);
    QCOMPARE(Outcome(rows[1]), std::string("made"));

    // Every made link is in the history with the tags its row asked for.
    const std::vector<engine::HistoryEntry> kept = front->core.GetHistory().Search({});
    // Three links from the first run and one from the retry. The duplicate adds no entry of its
    // own.
    QCOMPARE(kept.size(), 4u);
    for (const engine::HistoryEntry& entry : kept)
        if (entry.longLink == "https://a.example/limited")
            QCOMPARE(entry.tags, (std::vector<std::string>{"a", "b"}));
}

void TestBulk::cancelKeepsEveryResult()
{
    TestServer server;
    server.SetAnswerer([](const TestServer::Recorded& request) {
        TestServer::Answer answer = testsupport::ShlinkLinkFor(request);
        // Keeps the first request unanswered long enough for the test to see the row as Sending
        // and to cancel in the middle of it.
        answer.delay = std::chrono::milliseconds(300);
        return answer;
    });
    auto front = MakeFront(server.BaseAddress());
    std::vector<engine::BulkRow> rows;
    for (int i = 0; i < 5; ++i)
        rows.push_back({.link = "https://a.example/" + std::to_string(i)});
    engine::CheckRows(rows, front->core, 0, rows.size(), std::time(nullptr));
    bool finished = false;
    engine::BulkRun run(front->core, rows, {.finished = [&finished] { finished = true; }});
    QVERIFY(run.Start(AllOf(rows)));
    QTRY_VERIFY(rows[0].state == engine::BulkRow::State::Sending);
    run.Cancel();
    // The request under way is answered and kept; nothing more is sent.
    QTRY_VERIFY_WITH_TIMEOUT(finished, 30000);
    QCOMPARE(Outcome(rows[0]), std::string("made"));
    // Rows never sent go back to, or stay at, plain "waiting": Cancel is not recorded as a failure
    // of theirs.
    for (std::size_t i = 1; i < rows.size(); ++i)
        QCOMPARE(Outcome(rows[i]), std::string("waiting"));
    QCOMPARE(server.RequestCount(), 1u);
    QCOMPARE(front->core.GetHistory().Search({}).size(), 1u);
}

void TestBulk::exportsEscapeFormulas()
{
    // The states are set by hand and neither checked nor sent, so this covers only how rows are
    // written out.
    std::vector<engine::BulkRow> rows = {
        {.link = "https://a.example/1",
         .state = engine::BulkRow::State::Made,
         .shortLink = "https://s.example/1"},
        {.link = "=HYPERLINK(\"http://evil.example\",\"x\")",
         .state = engine::BulkRow::State::Refused,
         .problem = "Not one web link",
         .kind = "not_a_link"},
        {.link = "@SUM(1+1)",
         .state = engine::BulkRow::State::Failed,
         .problem = "-2, said the server",
         .kind = "refused"},
    };
    const std::string csv = engine::BulkCsv(rows);
    // A field starting with =, @ or - gets an apostrophe in front, so a spreadsheet takes it as
    // text. Quoting comes after that: fields with a comma or quote are wrapped and their quotes
    // doubled, while '@SUM(1+1) needs none. The empty last element shows that the final line ends
    // in CRLF too.
    QCOMPARE(
        QString::fromStdString(csv).split("\r\n"),
        (QStringList{
            "long,short,status,error_kind,error", "https://a.example/1,https://s.example/1,made,,",
            "\"'=HYPERLINK(\"\"http://evil.example\"\",\"\"x\"\")\",,refused,not_a_link,Not one web link",
            "'@SUM(1+1),,failed,refused,\"'-2, said the server\"", ""}));
    // JSON keeps the text as it is: nothing there runs.
    const QJsonArray json =
        QJsonDocument::fromJson(QByteArray::fromStdString(engine::BulkJson(rows))).array();
    QCOMPARE(json.size(), 3);
    QCOMPARE(json[0].toObject()["short"].toString(), QString("https://s.example/1"));
    QCOMPARE(json[1].toObject()["long"].toString(), QString("=HYPERLINK(\"http://evil.example\",\"x\")"));
    QCOMPARE(json[1].toObject()["error_kind"].toString(), QString("not_a_link"));

    // A repeat of the first row, checked again after the run as the window does: it shows the first
    // row's short link, and every export and the copied column say the same, a line for each row.
    rows.push_back({.link = "https://a.example/1"});
    engine::MarkRepeats(rows);
    QCOMPARE(rows[3].state, engine::BulkRow::State::Duplicate);
    QCOMPARE(engine::ShortLinkOf(rows, 3), std::string("https://s.example/1"));
    QVERIFY(
        QString::fromStdString(engine::BulkCsv(rows))
            .endsWith("https://a.example/1,https://s.example/1,duplicate,duplicate,The same as row 1\r\n"));
    rows[3].shortLink.clear(); // as a row repeated before the first was made holds it
    // The repeat's own copy is empty now, so the link has to be looked up through the row it
    // repeats.
    QCOMPARE(QJsonDocument::fromJson(QByteArray::fromStdString(engine::BulkJson(rows)))
                 .array()[3]
                 .toObject()["short"]
                 .toString(),
             QString("https://s.example/1"));
    // Refused and failed rows give an empty line, so four rows give four lines and the column
    // still lines up when pasted beside the list.
    QCOMPARE(engine::BulkShortLinks(rows), std::string("https://s.example/1\n\n\nhttps://s.example/1\n"));
}

// Starts a QCoreApplication and no GUI, so no display is needed, while the event loop the runs
// depend on is there.
QTEST_GUILESS_MAIN(TestBulk)
#include "tst_bulk.moc"
