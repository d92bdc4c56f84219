// SPDX-License-Identifier: GPL-3.0-or-later
// The command line against the real Kutt and YOURLS servers that the test run starts on loopback
// (tests/real-servers.sh): their own answers, status codes and quirks, from making a link to deleting
// it, listing the account's links and counting clicks. Skipped, saying why, where the servers are not
// beside the project.
#include "TestFiles.h"
#include "TestSupport.h"
#include "engine/BulkList.h"
#include "engine/BulkRun.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <fstream>

namespace
{

struct Run {
    int exit = -1;
    QString out;
    QString err;
};

QString ReadText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

// What a GET of `link` answers, without following: "302 https://target". As a browser: servers count
// no visits of programs that say they are one.
QString Redirect(const QString& link)
{
    return QString::fromUtf8(testsupport::Run(
        "curl", {"-s", "-A", "Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0", "-o",
                 "/dev/null", "-w", "%{http_code} %{redirect_url}", "--max-time", "10", link}));
}

} // namespace

class TestRealServers : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void kuttFromMakingToDeleting();
    void kuttErrorsAreItsOwn_data();
    void kuttErrorsAreItsOwn();
    void yourlsMakesListsAndCounts();
    void yourlsErrorsAreItsOwn_data();
    void yourlsErrorsAreItsOwn();
    void kuttAndYourlsAsTwoAccounts();
    void kuttTakesAListWithItsFaults();

private:
    // The program in a folder of its own with a pref.xml for `service` at `server` with `key`.
    void Account(const QString& service, const QString& server, const QString& key,
                 const QString& login = {});
    Run Snipwell(const QStringList& args, const QByteArray& input = {});
    QJsonObject Kept(const QString& shortLink);
    void NeedServer(const QString& name);

    QString state_;
    QString kuttBase_, kuttKey_, yourlsBase_, yourlsSignature_;
    QTemporaryDir dir_;
};

void TestRealServers::initTestCase()
{
    state_ = qEnvironmentVariable("SNIPWELL_REAL_SERVERS");
    QVERIFY2(!state_.isEmpty(), "SNIPWELL_REAL_SERVERS names the folder real-servers.sh started them in");
    if (QFile::exists(state_ + "/skip"))
        QSKIP(qPrintable(ReadText(state_ + "/skip")));
    kuttKey_ = ReadText(state_ + "/kutt.key");
    kuttBase_ = "http://127.0.0.1:" + qEnvironmentVariable("SNIPWELL_KUTT_PORT", "22100");
    for (const QString& line : ReadText(state_ + "/yourls.env").split('\n')) {
        if (line.startsWith("BASE="))
            yourlsBase_ = line.mid(5);
        if (line.startsWith("SIGNATURE="))
            yourlsSignature_ = line.mid(10);
    }
    QVERIFY(dir_.isValid());
    QVERIFY(QFile::copy(QStringLiteral(SNIPWELL_BINARY), dir_.filePath("snipwell")));
    QFile::setPermissions(dir_.filePath("snipwell"), QFile::ExeOwner | QFile::ReadOwner | QFile::WriteOwner);
}

void TestRealServers::NeedServer(const QString& name)
{
    if (QFile::exists(state_ + "/" + name + ".failed"))
        QFAIL(qPrintable(name + " did not start:\n" + ReadText(state_ + "/" + name + ".failed")));
    QVERIFY2(name == "kutt" ? !kuttKey_.isEmpty() : !yourlsSignature_.isEmpty(),
             qPrintable(name + ": no key"));
}

void TestRealServers::Account(const QString& service, const QString& server, const QString& key,
                              const QString& login)
{
    QFile::remove(dir_.filePath("history.sqlite"));
    std::ofstream(dir_.filePath("pref.xml").toStdString(), std::ios::trunc)
        << "<settings><login>" << login.toStdString() << "</login><apikey>" << key.toStdString()
        << "</apikey><service>" << service.toStdString() << "</service><server>" << server.toStdString()
        << "</server></settings>";
}

Run TestRealServers::Snipwell(const QStringList& args, const QByteArray& input)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"})
        env.remove(name);
    env.insert("HOME", dir_.path());
    process.setProcessEnvironment(env);
    process.start(dir_.filePath("snipwell"), args);
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(60000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()).trimmed(),
            QString::fromUtf8(process.readAllStandardError()).trimmed()};
}

QJsonObject TestRealServers::Kept(const QString& shortLink)
{
    const Run listed = Snipwell({"history", "--print", "--json"});
    for (const QString& line : listed.out.split('\n', Qt::SkipEmptyParts)) {
        const QJsonObject row = QJsonDocument::fromJson(line.toUtf8()).object();
        if (row.value("short").toString() == shortLink)
            return row;
    }
    return {};
}

void TestRealServers::kuttFromMakingToDeleting()
{
    NeedServer("kutt");
    Account("kutt", kuttBase_, kuttKey_);
    const QString stamp = QString::number(QDateTime::currentMSecsSinceEpoch());

    // Made with a keyword, a description and an expiry: the server has all three.
    Run made = Snipwell({"shorten", "--keyword", "k" + stamp, "--title", "First draft", "--expires", "7d",
                         "https://example.com/kutt/" + stamp});
    QCOMPARE(made.exit, 0);
    const QString link = made.out;
    QCOMPARE(link, kuttBase_ + "/k" + stamp);
    QCOMPARE(Redirect(link), "302 https://example.com/kutt/" + stamp);
    QVERIFY2(Kept(link).value("title") == "First draft", qPrintable(link));

    // The same long link again without a keyword: Kutt hands back the link it made before for it.
    const Run first = Snipwell({"shorten", "https://example.com/kutt/reused/" + stamp});
    const Run again = Snipwell({"shorten", "https://example.com/kutt/reused/" + stamp});
    QCOMPARE(first.exit, 0);
    QCOMPARE(again.out, first.out);

    // Edited: the long link and the keyword; the new short link redirects to the new long link (the old
    // one may linger in the server's cache for a while).
    Run edited = Snipwell({"link", "edit", link, "--long", "https://example.com/kutt/moved/" + stamp,
                           "--keyword", "m" + stamp, "--title", "Final"});
    QCOMPARE(edited.exit, 0);
    const QString moved = kuttBase_ + "/m" + stamp;
    QCOMPARE(edited.out, moved);
    QCOMPARE(Redirect(moved), "302 https://example.com/kutt/moved/" + stamp);
    const QJsonObject kept = Kept(moved);
    QCOMPARE(kept.value("long").toString(), "https://example.com/kutt/moved/" + stamp);
    QCOMPARE(kept.value("title").toString(), QString("Final"));
    QVERIFY(kept.contains("expires"));

    // What Kutt cannot do is refused before anything is sent.
    const Run tags = Snipwell({"link", "edit", moved, "--tag", "x"});
    QCOMPARE(tags.exit, 2);
    QVERIFY2(tags.err.contains("Kutt keeps no tags"), qPrintable(tags.err));

    // A link made with the web client (the API straight) comes in with a sync, once; a visit counts.
    const QString elsewhere = QString::fromUtf8(testsupport::Run(
        "curl",
        {"-s", "-H", "X-API-KEY: " + kuttKey_, "-H", "Content-Type: application/json", "-d",
         "{\"target\":\"https://example.com/kutt/web/" + stamp + "\",\"customurl\":\"w" + stamp + "\"}",
         kuttBase_ + "/api/v2/links"}));
    QVERIFY2(elsewhere.contains("w" + stamp), qPrintable(elsewhere));
    Redirect(kuttBase_ + "/w" + stamp);
    const Run synced = Snipwell({"history", "sync", "--json"});
    QCOMPARE(synced.exit, 0);
    const QJsonObject counts = QJsonDocument::fromJson(synced.out.toUtf8()).object();
    QVERIFY2(counts.value("added").toInt() >= 1, qPrintable(synced.out));
    const QJsonObject brought = Kept(kuttBase_ + "/w" + stamp);
    QCOMPARE(brought.value("from_server").toBool(), true);
    QCOMPARE(brought.value("long").toString(), "https://example.com/kutt/web/" + stamp);
    const Run second = Snipwell({"history", "sync", "--json"});
    QCOMPARE(QJsonDocument::fromJson(second.out.toUtf8()).object().value("added").toInt(), 0);
    // The visit is counted by the server in its own time: synced again until it shows.
    QTRY_VERIFY_WITH_TIMEOUT(
        (Snipwell({"history", "sync"}), Kept(kuttBase_ + "/w" + stamp).value("clicks").toInt() == 1), 20000);

    // Deleted on the server and from the history; without a terminal it needs --yes.
    const Run unasked = Snipwell({"link", "delete", moved});
    QCOMPARE(unasked.exit, 2);
    const Run deleted = Snipwell({"link", "delete", moved, "--yes"});
    QCOMPARE(deleted.exit, 0);
    // Gone from the account's list (a redirect may linger in the server's cache for a while).
    const QByteArray listed =
        testsupport::Run("curl", {"-s", "-H", "X-API-KEY: " + kuttKey_,
                                  kuttBase_ + "/api/v2/links?limit=50&search=m" + stamp});
    QCOMPARE(QJsonDocument::fromJson(listed).object().value("total").toInt(-1), 0);
    QVERIFY(Kept(moved).isEmpty());
}

void TestRealServers::kuttErrorsAreItsOwn_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("badKey");
    QTest::addColumn<int>("exit");
    QTest::addColumn<QString>("says");
    QTest::newRow("a keyword taken") << QStringList{"shorten", "--keyword", "taken-kw",
                                                    "https://example.com/t2"}
                                     << false << 1
                                     << QString::fromUtf8(
                                            "The keyword taken-kw is taken: choose another (Kutt: "
                                            "Custom URL is already in use.)");
    // Kutt takes no private address (only the text goes to Kutt, no request to that address).
    QTest::newRow("a link Kutt refuses") << QStringList{"shorten", "http://192.168.1.1/router"} << false << 1
                                         << QString::fromUtf8("Error: URL is not valid.");
    QTest::newRow("not a link") << QStringList{"shorten", "not a link"} << false << 1
                                << QString("\"not a link\" is not one web link, and is not sent");
    QTest::newRow("a key Kutt does not know") << QStringList{"shorten", "https://example.com/k"} << true << 1
                                              << QString::fromUtf8("Error: Unauthorized.");
    QTest::newRow("a sync with that key")
        << QStringList{"history", "sync"} << true << 1
        << "The server answered 401: the key was not accepted (Unauthorized.)";
}

void TestRealServers::kuttErrorsAreItsOwn()
{
    QFETCH(QStringList, args);
    QFETCH(bool, badKey);
    QFETCH(int, exit);
    QFETCH(QString, says);
    NeedServer("kutt");
    Account("kutt", kuttBase_, kuttKey_);
    Snipwell({"shorten", "--keyword", "taken-kw", "https://example.com/t1"});
    if (badKey)
        Account("kutt", kuttBase_, "not-" + kuttKey_);
    const Run run = Snipwell(args);
    QCOMPARE(run.exit, exit);
    QVERIFY2(run.err.contains(says), qPrintable(run.err));
    QVERIFY(!run.err.contains(kuttKey_));
}

void TestRealServers::yourlsMakesListsAndCounts()
{
    NeedServer("yourls");
    const QString stamp = QString::number(QDateTime::currentMSecsSinceEpoch());
    // With the signature token, then with the user's name and password: the same account.
    for (const auto& [login, key] :
         {std::pair{QString(), yourlsSignature_}, std::pair{QString("alice"), QString("wonder-land")}}) {
        Account("yourls", yourlsBase_, key, login);
        const QString keyword = "y" + login + stamp;
        const Run made = Snipwell(
            {"shorten", "--keyword", keyword, "--title", "A title", "https://example.com/y/" + keyword});
        QCOMPARE(made.exit, 0);
        QCOMPARE(made.out, yourlsBase_ + "/" + keyword);
        QCOMPARE(Redirect(made.out), "301 https://example.com/y/" + keyword);
        // The same long link again: the server's unique-links rule hands back the same short link.
        const Run again = Snipwell({"shorten", "https://example.com/y/" + keyword});
        QCOMPARE(again.out, made.out);
    }
    // Listed: every link of the server, the two above among them, with their clicks; YOURLS changes
    // nothing once made, and says so without sending.
    Account("yourls", yourlsBase_, yourlsSignature_);
    const Run synced = Snipwell({"history", "sync", "--json"});
    QCOMPARE(synced.exit, 0);
    QVERIFY2(QJsonDocument::fromJson(synced.out.toUtf8()).object().value("added").toInt() >= 2,
             qPrintable(synced.out));
    const QString link = yourlsBase_ + "/y" + stamp;
    QCOMPARE(Kept(link).value("title").toString(), QString("A title"));
    QCOMPARE(Kept(link).value("clicks").toInt(), 1);
    const Run edit = Snipwell({"link", "edit", link, "--title", "New"});
    QCOMPARE(edit.exit, 2);
    QVERIFY2(edit.err.contains("YOURLS does not let a link be changed or deleted"), qPrintable(edit.err));
}

void TestRealServers::yourlsErrorsAreItsOwn_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("badKey");
    QTest::addColumn<QString>("says");
    QTest::newRow("a keyword taken") << QStringList{"shorten", "--keyword", "ytaken",
                                                    "https://example.com/y2"}
                                     << false
                                     << QString::fromUtf8(
                                            "The keyword ytaken is taken: choose another (YOURLS: "
                                            "Short URL ytaken already exists");
    QTest::newRow("a signature YOURLS does not know") << QStringList{"shorten", "https://example.com/y3"}
                                                      << true << QString::fromUtf8("Error: Please log in");
    QTest::newRow("a sync with it") << QStringList{"history", "sync"} << true
                                    << "The server answered 403: the key was not accepted (Please log in)";
}

void TestRealServers::yourlsErrorsAreItsOwn()
{
    QFETCH(QStringList, args);
    QFETCH(bool, badKey);
    QFETCH(QString, says);
    NeedServer("yourls");
    Account("yourls", yourlsBase_, yourlsSignature_);
    Snipwell({"shorten", "--keyword", "ytaken", "https://example.com/y1"});
    if (badKey)
        Account("yourls", yourlsBase_, "0123456789abcdef0123456789abcdef");
    const Run run = Snipwell(args);
    QCOMPARE(run.exit, 1);
    QVERIFY2(run.err.contains(says), qPrintable(run.err));
}

void TestRealServers::kuttAndYourlsAsTwoAccounts()
{
    NeedServer("kutt");
    NeedServer("yourls");
    Account("kutt", kuttBase_, kuttKey_);
    const QString stamp = QString::number(QDateTime::currentMSecsSinceEpoch());
    Run step =
        Snipwell({"account", "add", "Blog", "--service", "yourls", "--server", yourlsBase_, "--key-stdin"},
                 yourlsSignature_.toUtf8() + "\n");
    QVERIFY2(step.exit == 0, qPrintable(step.err));
    step = Snipwell({"account", "rule", "add", "*.example.net", "Blog"});
    QVERIFY2(step.exit == 0, qPrintable(step.err));

    // One run, two servers: the rule sends the blog's link to YOURLS, the rest goes to Kutt; each key
    // works only on its own server, so a link made at all was sent with the right one.
    const Run made = Snipwell(
        {"shorten", "--json", "https://example.com/two/" + stamp, "https://www.example.net/two/" + stamp});
    QVERIFY2(made.exit == 0, qPrintable(made.err));
    const QStringList lines = made.out.split('\n');
    QCOMPARE(lines.size(), 2);
    const QJsonObject kutt = QJsonDocument::fromJson(lines[0].toUtf8()).object();
    const QJsonObject yourls = QJsonDocument::fromJson(lines[1].toUtf8()).object();
    QCOMPARE(kutt.value("account").toString(), QString("Kutt"));
    QCOMPARE(yourls.value("account").toString(), QString("Blog"));
    QVERIFY2(kutt.value("short").toString().startsWith(kuttBase_ + "/"), qPrintable(made.out));
    QVERIFY2(yourls.value("short").toString().startsWith(yourlsBase_ + "/"), qPrintable(made.out));
    QCOMPARE(Redirect(yourls.value("short").toString()), "301 https://www.example.net/two/" + stamp);

    // Edits go through the account that made each link, whichever is chosen for new ones.
    step = Snipwell({"link", "edit", kutt.value("short").toString(), "--title", "Edited"});
    QVERIFY2(step.exit == 0, qPrintable(step.err));
    step = Snipwell({"link", "edit", yourls.value("short").toString(), "--title", "Edited"});
    QCOMPARE(step.exit, 2);
    QVERIFY2(step.err.contains("YOURLS does not let a link be changed or deleted"), qPrintable(step.err));
    // The second account's links come in with a sync of its own.
    step = Snipwell({"history", "sync", "--account", "blog", "--json"});
    QVERIFY2(step.exit == 0, qPrintable(step.err));
    step = Snipwell({"link", "delete", kutt.value("short").toString(), "--yes"});
    QVERIFY2(step.exit == 0, qPrintable(step.err));
}

void TestRealServers::kuttTakesAListWithItsFaults()
{
    // The bulk window's path (a list read, checked, run, retried, exported) against the real Kutt.
    NeedServer("kutt");
    Account("kutt", kuttBase_, kuttKey_);
    const std::string stamp = std::to_string(QDateTime::currentMSecsSinceEpoch());
    const std::string taken = "taken" + stamp;
    const Run first = Snipwell({"shorten", "--keyword", QString::fromStdString(taken),
                                QString::fromStdString("https://example.com/first/" + stamp)});
    QVERIFY2(first.exit == 0, qPrintable(first.err));
    const std::string one = "https://example.com/bulk/one/" + stamp;
    const std::string two = "https://example.com/bulk/two/" + stamp;
    const std::string list = dir_.filePath("list.csv").toStdString();
    WriteAll(list, "long_url,keyword\n" + one + ",\nnot a link,\n" + one + ",\n" + two + "," + taken + "\n");

    engine::Core core(testsupport::CoreEnvironment(dir_.path(), ""));
    core.Load();
    engine::BulkInput input = engine::ReadBulkFile(list);
    std::vector<engine::BulkRow>& rows = input.rows;
    QCOMPARE(rows.size(), 4u);
    engine::CheckRows(rows, core, 0, rows.size(), std::time(nullptr));
    engine::MarkRepeats(rows);
    bool finished = false;
    engine::BulkRun run(core, rows, {.finished = [&finished] { finished = true; }});
    const auto runAll = [&](const std::vector<std::size_t>& which) {
        finished = false;
        QVERIFY(run.Start(which));
        QTRY_VERIFY_WITH_TIMEOUT(finished, 60000);
    };
    runAll({0, 1, 2, 3});
    QCOMPARE(rows[0].state, engine::BulkRow::State::Made);
    QCOMPARE(rows[1].kind, std::string("not_a_link"));
    QCOMPARE(rows[2].shortLink, rows[0].shortLink); // the repeat was not sent, and shares the link
    QCOMPARE(rows[3].state, engine::BulkRow::State::Failed);
    QVERIFY2(QString::fromStdString(rows[3].problem).contains("taken"), rows[3].problem.c_str());

    // Retried as it is, Kutt refuses it again; with a keyword of its own it is made.
    runAll(run.Failed());
    QCOMPARE(rows[3].state, engine::BulkRow::State::Failed);
    rows[3].keyword = "mended" + stamp;
    engine::CheckRows(rows, core, 3, 4, std::time(nullptr));
    engine::MarkRepeats(rows);
    runAll({3});
    QCOMPARE(rows[3].shortLink, kuttBase_.toStdString() + "/mended" + stamp);
    QCOMPARE(Redirect(QString::fromStdString(rows[3].shortLink)), QString::fromStdString("302 " + two));

    const QStringList csv = QString::fromStdString(engine::BulkCsv(rows)).split("\r\n");
    QCOMPARE(csv[1], QString::fromStdString(one + "," + rows[0].shortLink + ",made,,"));
    QCOMPARE(csv[2], QString("not a link,,refused,not_a_link,Not one web link"));
    // Both links made are in the history, beside the one the command line made.
    const std::vector<engine::HistoryEntry> kept = core.GetHistory().Search({});
    QCOMPARE(kept.size(), 3u);
}

QTEST_GUILESS_MAIN(TestRealServers)
#include "tst_realservers.moc"
