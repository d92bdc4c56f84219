// SPDX-License-Identifier: GPL-3.0-or-later
// The command line on the real program, run with no display, no Wayland and no session bus: help,
// version, usage errors, and `shorten` against a loopback Shlink whose answer depends on the link.
#include "TestServer.h"
#include "TestSupport.h"
#include "cli/CommandLine.h"
#include "engine/History.h"
#include "engine/services/LinkService.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>
#include <csignal>
#include <fstream>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace
{

// Starts a copy of the program as a child process for nearly every check and judges it from
// outside: exit status, both output streams, the files it leaves and the requests that reach a
// loopback server. Start() gives the child a controlled environment, Finished() also feeds it
// input and collects the results, and StartOnTerminal() runs it under a pseudo-terminal. init()
// rewrites pref.xml and the server's usual answers before each test and data row, while the
// history database stays in the shared folder, so tests that count links delete it first. The key
// here is what many checks search for in output, files, arguments and requests.
const std::string kKey = "K-cli-secret-7f3a";

// A server fault whose body is an HTML page and not the JSON a service would send, so the error
// text has to be made from the status alone.
TestServer::Answer Unreadable()
{
    TestServer::Answer answer;
    answer.status = 500;
    answer.contentType = "text/html";
    answer.body = "<html>down</html>";
    return answer;
}

// Every process's command line, NULs as blanks.
QStringList CommandLines()
{
    QStringList lines;
    // Process folders are not told apart from others such as /proc/sys: those have no cmdline
    // file, so the open below fails and they are skipped, as is a process that ended in the
    // meantime.
    QDirIterator it("/proc", {}, QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        QFile cmdline(it.next() + "/cmdline");
        if (cmdline.open(QIODevice::ReadOnly))
            lines << QString::fromUtf8(cmdline.readAll().replace('\0', ' '));
    }
    // Arguments are separated by NULs in the kernel's file; as blanks they form one line that can
    // be searched and printed whole.
    return lines;
}

} // namespace

class TestCli : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void commands_data();
    void commands();
    void helpAndManualListEveryCommand();
    void manualPageRendersCleanly();
    void keyStaysWithItsServerAndOutOfArguments();
    void linksMadeAreKeptAndListed();
    void aHistoryInTheWayIsToldOnce_data();
    void aHistoryInTheWayIsToldOnce();
    void aPreloadedWrapperSeesTheConnection();
    void aRunWaitingForInputHasKeptItsLinks();
    void aServersTextReachesNoTerminal();
    void historySyncShowsItsProgressOnATerminal();
    void aLinkIsFoundExactlyInAnyHistory();
    void shortenAtATerminalSaysWhatItReads();
    void expandTellsWhereALinkLeads_data();
    void expandTellsWhereALinkLeads();
    void qrCodesReadBack_data();
    void qrCodesReadBack();
    void importedServiceEndToEnd();
    void aNewUsersFirstMinute();
    void outputsNeverGoThroughAPlantedLink();
    void theCommandLineRunsWithoutTheWindowModule();
    void twoAccountsSideBySide();
    void programsChangingAccountsAtOnceLoseNone();
    void anImportSaysWhatItAddsAndWhere();
    void whatReadingPrefFoundIsSaidOnce();
    void speaksPrefsLanguageOverTheLocale_data();
    void speaksPrefsLanguageOverTheLocale();

private:
    // Starts the program with `args` in its own folder, beside the pref.xml written by init().
    // The program in English unless `variables` set a language.
    void Start(QProcess& process, const QStringList& args,
               const std::vector<std::pair<QString, QString>>& variables = {});
    // `command` in a shell on a real terminal (script(1)), with $SNIPWELL the program and `variables`.
    void StartOnTerminal(QProcess& terminal, const QString& command,
                         const std::vector<std::pair<QString, QString>>& variables = {});
    // Start, fed `input`, waited for: exit status, standard output, standard error.
    std::tuple<int, QString, QString> Finished(const QStringList& args, const QByteArray& input = {});

    // Lives as long as the test object, so its address stays the same and the settings written for
    // one test fit the next.
    TestServer server_;
    // Holds the program's copy with its pref.xml, and doubles as HOME; it is deleted with
    // everything in it when the test object goes.
    QTemporaryDir dir_;
};

// Runs once before the other slots. If one of these checks fails, QtTest skips the rest, which
// could not work without the server and the program's copy.
void TestCli::initTestCase()
{
    QVERIFY(server_.IsListening());
    QVERIFY(dir_.isValid());
    // The program keeps pref.xml beside itself, so it runs from a folder of its own.
    QVERIFY(QFile::copy(QStringLiteral(SNIPWELL_LOOPBACK_BINARY), dir_.filePath("snipwell")));
    // Sets the rights outright, so the copy can be run whatever mode the built file had, and group
    // and others get none.
    QFile::setPermissions(dir_.filePath("snipwell"), QFile::ExeOwner | QFile::ReadOwner | QFile::WriteOwner);
}

// QtTest calls this before each test function and again before each data row, so a row cannot see
// settings or requests of the row before it.
void TestCli::init()
{
    // The stream is a temporary: it closes at the end of the statement, so the file is complete
    // before a program starts. Opening it also truncates, which drops the settings an earlier test
    // made.
    std::ofstream(dir_.filePath("pref.xml").toStdString())
        << testsupport::PrefFor("shlink", server_.BaseAddress(), "", kKey);
    // Without this, tests that expect an exact number of requests, or none, would count those of
    // earlier tests.
    server_.ClearTargets();
    // The answer for links without one of their own. The named ones below echo the link,
    // example.com/one giving sho.rt/one, so the order of the output shows which link produced
    // which line.
    server_.SetAnswer(testsupport::SuccessFor("shlink", "https://sho.rt/0"));
    for (const char* name : {"one", "two", "three"})
        server_.SetAnswerFor(std::string("/") + name,
                             testsupport::SuccessFor("shlink", std::string("https://sho.rt/") + name));
    server_.SetAnswerFor("/bad", Unreadable());
}

// Only starts the process; the caller writes its input and waits. One QProcess may be used for
// several runs, as long as the one before has finished.
void TestCli::Start(QProcess& process, const QStringList& args,
                    const std::vector<std::pair<QString, QString>>& variables)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Over ssh, in a cron job, in a container: no display of any kind, no session bus.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS",
                             "LANGUAGE", "LC_ALL", "LC_MESSAGES"})
        env.remove(name);
    // LANGUAGE, LC_ALL and LC_MESSAGES were removed above because they take precedence over LANG.
    // Without that, a developer's own locale would change the messages the tests compare, and a
    // test's LANG would have no effect.
    env.insert("LANG", "C.UTF-8");
    // Comes after the defaults so that a test can replace LANG, and before the folders below so
    // that no test can point the program at the real user's files by accident.
    for (const auto& [name, value] : variables)
        env.insert(name, value);
    env.insert("HOME", dir_.path());
    env.insert("XDG_DATA_HOME", dir_.filePath("data"));
    env.insert("XDG_CONFIG_HOME", dir_.filePath("config"));
    process.setProcessEnvironment(env);
    process.start(dir_.filePath("snipwell"), args);
}

std::tuple<int, QString, QString> TestCli::Finished(const QStringList& args, const QByteArray& input)
{
    QProcess process;
    Start(process, args);
    process.write(input);
    // Ends the child's standard input. A command that reads links to the end of input would
    // otherwise wait until the timeout.
    process.closeWriteChannel();
    // A blocking wait that does not run this thread's event loop, so the test server has to be
    // able to answer without it.
    process.waitForFinished(30000);
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

void TestCli::StartOnTerminal(QProcess& terminal, const QString& command,
                              const std::vector<std::pair<QString, QString>>& variables)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name :
         {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "LANGUAGE", "LC_ALL", "LC_MESSAGES"})
        env.remove(name);
    // The texts looked for are the English ones, whatever the machine's locale.
    env.insert("LANG", "C.UTF-8");
    env.insert("HOME", dir_.path());
    env.insert("XDG_CONFIG_HOME", dir_.filePath("config"));
    env.insert("SNIPWELL", dir_.filePath("snipwell"));
    env.insert("SHELL", "/bin/sh");
    for (const auto& [name, value] : variables)
        env.insert(name, value);
    terminal.setProcessEnvironment(env);
    terminal.start("script", {"-qec", command, "/dev/null"});
}

void TestCli::commands_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out"); // a pattern the whole output matches
    QTest::addColumn<QString>("err"); // a text the error output holds ("" for none at all)
    auto link = [](const char* name) { return QString("https://example.com/") + name; };
    QTest::newRow("help") << QStringList{"--help"} << QByteArray() << 0
                          << "Usage: snipwell .*shorten-clipboard.*"
                          << "";
    QTest::newRow("version") << QStringList{"--version"} << QByteArray() << 0
                             << "Snipwell \\d+\\.\\d+\\.\\d+\n"
                             << "";
    QTest::newRow("unknown option") << QStringList{"--bogus"} << QByteArray() << 2 << ""
                                    << "unknown option: --bogus";
    QTest::newRow("unknown command") << QStringList{"frobnicate"} << QByteArray() << 2 << ""
                                     << "snipwell: unknown command: frobnicate; see 'snipwell --help'\n";
    // One line, with the word meant where one is close.
    QTest::newRow("a misspelt command")
        << QStringList{"shortn", link("one")} << QByteArray() << 2 << ""
        << "snipwell: unknown command: shortn (did you mean shorten?); see 'snipwell --help'\n";
    QTest::newRow("a misspelt option")
        << QStringList{"shorten", "--jsno", link("one")} << QByteArray() << 2 << ""
        << "snipwell: unknown option: --jsno (did you mean --json?); see 'snipwell --help'\n";
    QTest::newRow("-V") << QStringList{"-V"} << QByteArray() << 0 << "Snipwell \\d+\\.\\d+\\.\\d+\n"
                        << "";
    QTest::newRow("help for one command") << QStringList{"help", "qr"} << QByteArray() << 0
                                          << "Usage: snipwell qr TEXT --output FILE\n\n  qr .*"
                                          << "";
    QTest::newRow("help for a misspelt command") << QStringList{"help", "histroy"} << QByteArray() << 2 << ""
                                                 << "unknown command: histroy (did you mean history?)";
    QTest::newRow("removing a service never imported")
        << QStringList{"service", "remove", "nosuch"} << QByteArray() << 1 << ""
        << "snipwell: No imported service is called nosuch\n";
    QTest::newRow("search without --print")
        << QStringList{"history", "--search", "x"} << QByteArray() << 2 << ""
        << "--search, --tag and --json go with history --print";
    QTest::newRow("missing argument") << QStringList{"shorten", "--server"} << QByteArray() << 2 << ""
                                      << "--server needs a value";
    QTest::newRow("one link") << QStringList{"shorten", link("one")} << QByteArray() << 0
                              << "https://sho\\.rt/one\n"
                              << "";
    QTest::newRow("several, in order")
        << QStringList{"shorten", link("two"), link("one"), link("three")} << QByteArray() << 0
        << "https://sho\\.rt/two\nhttps://sho\\.rt/one\nhttps://sho\\.rt/three\n"
        << "";
    QTest::newRow("standard input, blank lines skipped")
        << QStringList{"shorten"}
        << QByteArray("https://example.com/one\n\n   \n  https://example.com/two \n") << 0
        << "https://sho\\.rt/one\nhttps://sho\\.rt/two\n"
        << "";
    QTest::newRow("json") << QStringList{"shorten", "--json", link("one")} << QByteArray() << 0
                          << QRegularExpression::escape(
                                 R"({"long":"https://example.com/one","short":"https://sho.rt/one"})") +
                                 "\n"
                          << "";
    QTest::newRow("a failing link among good ones")
        << QStringList{"shorten", link("one"), link("bad"), link("two")} << QByteArray() << 1
        << "https://sho\\.rt/one\nhttps://sho\\.rt/two\n"
        << "https://example.com/bad: Something went wrong :) (The server answered 500: a fault on the "
           "server)";
    // The cause in words, and its kind apart for a script.
    QTest::newRow("json with a failing link")
        << QStringList{"shorten", "--json", link("bad")} << QByteArray() << 1
        << QRegularExpression::escape(QString::fromUtf8(
               "{\"error\":\"Something went wrong :) (The server answered 500: a fault on the "
               "server)\",\"error_kind\":\"http_status\",\"long\":\"https://example.com/bad\"}\n"))
        << "https://example.com/bad";
    QTest::newRow("json, the server not running")
        << QStringList{"shorten",  "--json", "--service", "isgd", "--server", "http://127.0.0.1:9",
                       link("one")}
        << QByteArray() << 1
        << QRegularExpression::escape(QString::fromUtf8(
               "{\"error\":\"Something went wrong :) (Could not reach 127.0.0.1:9 (connection refused) — is "
               "the "
               "server running?)\",\"error_kind\":\"connect\",\"long\":\"https://example.com/one\"}\n"))
        << "Could not reach 127.0.0.1:9 (connection refused)";
    QTest::newRow("unknown service") << QStringList{"shorten", "--service", "tinyurl", link("one")}
                                     << QByteArray() << 2 << ""
                                     << "\"tinyurl\" is not known";
    QTest::newRow("self-hosted service without a server")
        << QStringList{"shorten", "--server=", link("one")} << QByteArray() << 2 << ""
        << "Shlink needs the address of your server";
    QTest::newRow("a keyword, a title and a domain")
        << QStringList{"shorten", "--keyword", "mine", "--title=T", "--domain", "s.example", link("one")}
        << QByteArray() << 0 << "https://sho\\.rt/one\n"
        << "";
    QTest::newRow("a keyword for several links")
        << QStringList{"shorten", "--keyword", "mine", link("one"), link("two")} << QByteArray() << 2 << ""
        << "--keyword gives one link its keyword";
    QTest::newRow("a keyword the service refuses")
        << QStringList{"shorten", "--service", "isgd", "--keyword", "ab", link("one")} << QByteArray() << 2
        << ""
        << "5 to 30";
    QTest::newRow("qr to a file of no known kind")
        << QStringList{"qr", "x", "--output", "x.gif"} << QByteArray() << 2 << ""
        << "must end in .png or .svg";
    QTest::newRow("an over-long line among links")
        << QStringList{"shorten"}
        << "https://example.com/one\n" + QByteArray(200 * 1024, 'x') + "\nhttps://example.com/two\n"
        << 1 << "https://sho\\.rt/one\nhttps://sho\\.rt/two\n"
        << "is not a link, and is not sent: " + QString(80, 'x') + "…";
    // Nothing that is not one web link is sent: the run says so and goes on with the others.
    QTest::newRow("text that is no link")
        << QStringList{"shorten", "", "not a link", "ftp://example.com/x", link("one")} << QByteArray() << 1
        << "https://sho\\.rt/one\n"
        << "snipwell: \"\" is not one web link, and is not sent\nsnipwell: \"not a link\" is not one web "
           "link, "
           "and is not sent\nsnipwell: \"ftp://example.com/x\" is not one web link, and is not sent\n";
    QTest::newRow("json, text that is no link")
        << QStringList{"shorten", "--json", "mail me"} << QByteArray() << 1
        << QRegularExpression::escape(
               R"({"error":"not one web link","error_kind":"request","long":"mail me"})") +
               "\n"
        << "is not one web link";
    QTest::newRow("a keyword for two lines of input")
        << QStringList{"shorten", "--keyword", "mine"}
        << QByteArray("https://example.com/one\nhttps://example.com/two\n") << 2 << ""
        << "--keyword gives one link its keyword";
    QTest::newRow("an empty key on standard input")
        << QStringList{"service", "import", "nowhere.sxcu", "--use", "--key-stdin"} << QByteArray() << 2 << ""
        << "--key-stdin read no key";
    QTest::newRow("a service that needs a key it does not have")
        << QStringList{"shorten", "--service", "bitly-v4", link("one")} << QByteArray() << 2 << ""
        << "needs an API key";
}

void TestCli::commands()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QProcess process;
    Start(process, args);
    QVERIFY(process.waitForStarted());
    process.write(input);
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(60000));
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // On failure this prints the actual status and the error output, which plain QCOMPARE would
    // not show.
    QVERIFY2(process.exitCode() == status, qPrintable(QString::number(process.exitCode()) + ": " + errors));
    // The group keeps the anchors around the whole pattern even if a row uses alternation. \z,
    // unlike \Z, does not overlook an extra line feed at the end, and the option lets .* run
    // across the lines of the help text.
    const QRegularExpression whole("\\A(?:" + out + ")\\z", QRegularExpression::DotMatchesEverythingOption);
    QVERIFY2(whole.match(output).hasMatch(), qPrintable(output));
    // A text ending in a line feed is the whole error output; any other, a part of it.
    if (err.isEmpty())
        QVERIFY2(errors.isEmpty(), qPrintable(errors));
    else if (err.endsWith('\n'))
        QCOMPARE(errors, err);
    else
        QVERIFY2(errors.contains(err), qPrintable(errors));
    // Holds for each row, whatever it tests: neither stream may show the key from pref.xml.
    QVERIFY(!output.contains(QString::fromStdString(kKey)) && !errors.contains(QString::fromStdString(kKey)));
    // Each recorded request must carry one of the four known links. That is how the rows with text
    // that is no link prove that it was not sent, and not merely that a message was printed.
    for (const auto& request : server_.Requests())
        QVERIFY2(request.body.find("example.com/one") != std::string::npos ||
                     request.body.find("example.com/two") != std::string::npos ||
                     request.body.find("example.com/three") != std::string::npos ||
                     request.body.find("example.com/bad") != std::string::npos,
                 request.body.c_str());
    // contains() looks for a whole argument, and the status leaves out the rows where the keyword
    // is refused and no request exists to look at.
    if (args.contains("--keyword") && status == 0) {
        const std::string body = server_.Requests().at(0).body;
        QVERIFY2(body.find(R"("customSlug":"mine")") != std::string::npos &&
                     body.find(R"("title":"T")") != std::string::npos &&
                     body.find(R"("domain":"s.example")") != std::string::npos,
                 body.c_str());
    }
}

void TestCli::helpAndManualListEveryCommand()
{
    // The words of each usage form, and every option it takes, in --help and in the manual page.
    QProcess process;
    Start(process, {"--help"});
    QVERIFY(process.waitForFinished(60000));
    const QString help = QString::fromUtf8(process.readAllStandardOutput());
    QFile page(SNIPWELL_MANUAL_PAGE);
    QVERIFY(page.open(QIODevice::ReadOnly));
    const QString manual = QString::fromUtf8(page.readAll()).replace("\\-", "-").remove('"');
    // The ids --service takes are the catalog's, in both.
    QStringList ids;
    for (const engine::services::Catalog::Entry& entry : engine::services::BuiltInCatalog().All())
        ids << QString::fromStdString(entry->id);
    QVERIFY2(help.simplified().contains("use another service: " + ids.join(", ") + " ("), qPrintable(help));
    const QString listed = ids.mid(0, ids.size() - 1).join(", ") + " or " + ids.back();
    QVERIFY2(manual.simplified().contains("Uses another service: " + listed + "."), qPrintable(listed));
    // The help opens with a synopsis a terminal shows whole; each command's forms are in its own help.
    for (const QString& line : help.section("\n\n", 0, 0).split('\n'))
        QVERIFY2(line.size() <= 80, qPrintable(line));
    const QRegularExpression word("(?:^|\\s)(--[a-z-]+|[a-z][a-z-]*)(?=[\\s\\]=]|$)");
    for (const cli::Subcommand& subcommand : cli::Subcommands()) {
        QVERIFY(help.contains(QString::fromStdString(cli::HelpOf(subcommand))));
        const QString name = QString::fromUtf8(subcommand.name.data(), qsizetype(subcommand.name.size()));
        const QString own = std::get<1>(Finished({"help", name}));
        for (std::string_view form : subcommand.forms) {
            const QString text = QString::fromUtf8(form.data(), qsizetype(form.size()));
            QVERIFY2(own.contains(text), qPrintable(name + ": " + text));
            for (auto match = word.globalMatch(text); match.hasNext();) {
                const QString literal = match.next().captured(1);
                QVERIFY2(manual.contains(QRegularExpression("(^|[\\s\\[(])" +
                                                            QRegularExpression::escape(literal) + "\\b")),
                         qPrintable(text + ": " + literal + " is not in the manual page"));
            }
        }
    }
}

void TestCli::manualPageRendersCleanly()
{
    // groff reads it without a warning, and the quotes of the JSON lines reach the reader.
    QProcess groff;
    // -ww turns on every groff warning and -k converts the input encoding. Warnings go to standard
    // error and need not change the exit code, so both are checked.
    groff.start("groff", {"-k", "-ww", "-man", "-Tutf8", SNIPWELL_MANUAL_PAGE});
    QVERIFY2(groff.waitForFinished(30000), "groff (groff-base) did not run");
    QCOMPARE(groff.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(groff.readAllStandardError()), QString());
    // Where bold is drawn by overstriking, a letter is followed by a backspace and the same
    // letter. Removing each character and its backspace leaves "c" of "c\bc", so the text can be
    // searched.
    const QString page = QString::fromUtf8(groff.readAllStandardOutput()).remove(QRegularExpression(".\x08"));
    QVERIFY2(page.simplified().contains(R"({"long": ..., "short": ...})"), qPrintable(page));
}

void TestCli::keyStaysWithItsServerAndOutOfArguments()
{
    // While a request is held, no process on the machine carries the key in its arguments.
    TestServer::Answer slow = testsupport::SuccessFor("shlink", "https://sho.rt/slow");
    // Holds the request open for 1.5 seconds, which is the time in which the process list can be
    // read while the key is in use.
    slow.delay = std::chrono::milliseconds(1500);
    server_.SetAnswer(slow);
    QProcess process;
    Start(process, {"shorten", "https://example.com/slow"});
    QVERIFY(process.waitForStarted());
    process.closeWriteChannel();
    QVERIFY(QTest::qWaitFor([this] { return server_.RequestCount() == 1; }, 30000));
    // Looks at all processes and not just the program's own, so a helper started with the key
    // among its arguments would be caught too.
    for (const QString& line : CommandLines())
        QVERIFY2(!line.contains(QString::fromStdString(kKey)), qPrintable(line));
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    // The run must really have used the key; otherwise its absence from the process list would
    // prove nothing.
    QCOMPARE(server_.Requests().at(0).Header("X-Api-Key"), kKey);

    // Another server named on the command line is not the one the key was entered for: Shlink, which
    // needs a key, is refused; is.gd goes without one.
    server_.ClearTargets();
    // The same host and port with another path. That is enough to count as another server, so the
    // comparison covers the whole address and not the host alone.
    const QString other = QString::fromStdString(server_.BaseAddress() + "/other");
    Start(process, {"shorten", "--server", other, "https://example.com/x"});
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 2);
    QVERIFY(QString::fromUtf8(process.readAllStandardError()).contains("for this service and server"));
    // The refusal comes before anything goes out: the second server gets neither the key nor the
    // link.
    QCOMPARE(server_.Requests().size(), 0u);

    server_.SetAnswer(testsupport::SuccessFor("isgd", "https://is.gd/other"));
    Start(process, {"shorten", "--service", "isgd", "--server", other, "https://example.com/x"});
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()), QString("https://is.gd/other\n"));
    QCOMPARE(server_.Requests().size(), 1u);
    const TestServer::Recorded request = server_.Requests().at(0);
    QVERIFY(request.target.find(kKey) == std::string::npos && request.body.find(kKey) == std::string::npos);
    // Goes through all headers and not just the one Shlink uses, as another service could carry a
    // key under another name.
    for (const auto& [name, value] : request.headers)
        QVERIFY2(value.find(kKey) == std::string::npos, name.c_str());
}

void TestCli::outputsNeverGoThroughAPlantedLink()
{
    // In a folder others share, someone planted slide.png -> a file of the user's.
    const QString target = dir_.filePath("precious.txt");
    std::ofstream(target.toStdString()) << "keep me";
    const QString planted = dir_.filePath("slide.png");
    // A leftover from an earlier run would make the creation of the link fail.
    QFile::remove(planted);
    QVERIFY(QFile::link(target, planted));
    QProcess process;
    Start(process, {"qr", "https://sho.rt/x", "--output", planted});
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(60000));
    // The program has to refuse the path outright. Following the link would overwrite the target,
    // whose content is compared below.
    QCOMPARE(process.exitCode(), 1);
    QVERIFY(QString::fromUtf8(process.readAllStandardError()).contains("symbolic link"));
    QFile kept(target);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("keep me"));
    // Removes the link itself and not what it points to; the target has its own removal on the
    // next line.
    QFile::remove(planted);
    QFile::remove(target);
}

void TestCli::aNewUsersFirstMinute()
{
    // A user who never saved anything (no ~/.config at all), running an installed copy from a folder
    // that is not theirs: everything the program makes lands in ~/.config/snipwell, made as it goes.
    QTemporaryDir installed, home;
    const QString exe = installed.filePath("snipwell");
    QVERIFY(QFile::copy(QStringLiteral(SNIPWELL_LOOPBACK_BINARY), exe));
    QFile::setPermissions(exe, QFile::ExeOwner | QFile::ReadOwner | QFile::ExeOther | QFile::ReadOther);
    if (::geteuid() == 0)
        QVERIFY(::chown(QFile::encodeName(installed.path()).constData(), 65534, 65534) == 0);
    else
        QVERIFY(::chmod(QFile::encodeName(installed.path()).constData(), 0555) == 0);
    auto run = [&](const QStringList& args, const QByteArray& input) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS",
                                 "XDG_CONFIG_HOME", "XDG_DATA_HOME", "LANGUAGE", "LC_ALL", "LC_MESSAGES"})
            env.remove(name);
        // The texts looked for are the English ones, whatever the machine's locale.
        env.insert("LANG", "C.UTF-8");
        env.insert("HOME", home.path());
        process.setProcessEnvironment(env);
        process.start(exe, args);
        process.write(input);
        process.closeWriteChannel();
        process.waitForFinished(60000);
        return std::tuple{process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                          QString::fromUtf8(process.readAllStandardError())};
    };
    const QString config = home.filePath(".config/snipwell");

    // Nothing set up: the way there is named, in Pref and from the terminal itself; nothing is made.
    auto [status, out, err] = run({"shorten", "https://example.com/first"}, {});
    QCOMPARE(status, 2);
    QVERIFY2(err.contains("enter it in Pref") && err.contains("snipwell account add"), qPrintable(err));
    QVERIFY(!QFile::exists(config));

    server_.SetAnswer(testsupport::SuccessFor("isgd", "https://is.gd/first"));
    std::tie(status, out, err) =
        run({"shorten", "--service", "isgd", "--server", QString::fromStdString(server_.BaseAddress()),
             "https://example.com/first"},
            {});
    QVERIFY2(status == 0, qPrintable(err));
    QCOMPARE(out, QString("https://is.gd/first\n"));
    QVERIFY2(err.isEmpty(), qPrintable(err));
    QVERIFY(QFile::exists(config + "/history.sqlite"));
    QCOMPARE(QFile::permissions(config) & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther),
             QFile::Permissions());

    const QString definition = home.filePath("mine.sxcu");
    std::ofstream(definition.toStdString())
        << R"({"Version":"15.0.0","Name":"Mine","DestinationType":"URLShortener","RequestURL":")"
        << server_.BaseAddress() << R"(/new","Headers":{"Authorization":"Bearer YOUR_KEY"},"Body":"None"})";
    std::tie(status, out, err) = run({"service", "import", definition, "--use", "--key-stdin"}, "k3y\n");
    QVERIFY2(status == 0, qPrintable(err));
    QVERIFY(QFile::exists(config + "/services/Mine.sxcu"));
    QVERIFY(QFile::exists(config + "/pref.xml"));
    if (::geteuid() != 0)
        ::chmod(QFile::encodeName(installed.path()).constData(), 0755);
}

void TestCli::linksMadeAreKeptAndListed()
{
    // Other tests have already left links in the shared folder, and the counts below need an empty
    // start.
    QFile::remove(dir_.filePath("history.sqlite"));
    QProcess process;
    // Nothing made yet: nothing listed, and no file made for it.
    Start(process, {"history", "--print"});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
    // Listing is a pure read: it must not create a database just to find it empty.
    QVERIFY(!QFile::exists(dir_.filePath("history.sqlite")));

    Start(process, {"shorten", "https://example.com/one", "https://example.com/two"});
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);

    // Listed newest first, searched, without any display.
    Start(process, {"history", "--print"});
    QVERIFY(process.waitForFinished(60000));
    const QStringList lines =
        QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    // The fields are time, short link and long link, with tabs between them. The second link was
    // made last, so it comes first.
    QVERIFY2(lines[0].endsWith("\thttps://sho.rt/two\thttps://example.com/two"), qPrintable(lines[0]));
    QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ\\t").match(lines[0]).hasMatch());
    // The search ignores case, as ONE finds the link ending in "one". Parsing the whole output as
    // one object also shows that a single line came back.
    Start(process, {"history", "--print", "--search", "ONE", "--json"});
    QVERIFY(process.waitForFinished(60000));
    const QJsonObject row = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    QCOMPARE(row.value("short").toString(), QString("https://sho.rt/one"));
    QCOMPARE(row.value("service").toString(), QString("shlink"));
    QCOMPARE(row.value("server").toString(), QString::fromStdString(server_.BaseAddress()));
    // --tag keeps the links that carry the tag, whole tags only, as the window's tag filter does.
    Start(process, {"shorten", "--tag", "work", "https://example.com/three"});
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    // A prefix of a tag finds nothing, and neither does an empty tag: it is not taken as "no
    // filter", which would list all three links.
    for (const auto& [tag, expected] : {std::pair{"work", QByteArray("https://sho.rt/three")},
                                        std::pair{"wor", QByteArray()}, std::pair{"", QByteArray()}}) {
        Start(process, {"history", "--print", "--tag", tag});
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 0);
        const QByteArray printed = process.readAllStandardOutput();
        // The line count is what proves the empty cases, because contains() is true for an empty
        // text whatever was printed.
        QCOMPARE(printed.count('\n'), expected.isEmpty() ? 0 : 1);
        QVERIFY2(printed.contains(expected), printed.constData());
    }

    // With the history off in Pref, nothing is written.
    QFile::remove(dir_.filePath("history.sqlite"));
    // Written by hand for the history switch, which PrefFor() is not asked for here. The next
    // init() replaces the file, so the setting does not reach other tests.
    std::ofstream(dir_.filePath("pref.xml").toStdString(), std::ios::trunc)
        << "<settings><apikey>" << kKey << "</apikey><service>shlink</service><server>"
        << server_.BaseAddress() << "</server><history>0</history></settings>";
    Start(process, {"shorten", "https://example.com/one"});
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    QVERIFY(!QFile::exists(dir_.filePath("history.sqlite")));
}

void TestCli::aHistoryInTheWayIsToldOnce_data()
{
    QTest::addColumn<bool>("folder");
    QTest::newRow("not a database: moved aside, a new one keeps the link") << false;
    QTest::newRow("a folder in its place: the link made, the history said") << true;
}

// The history is opened while the request runs; what that open meets is still said, once, after the
// short link, whose run it does not fail.
void TestCli::aHistoryInTheWayIsToldOnce()
{
    QFETCH(bool, folder);
    const QString path = dir_.filePath("history.sqlite");
    QFile::remove(path);
    for (const QString& aside : QDir(dir_.path()).entryList({"history.sqlite*"}, QDir::Files))
        QFile::remove(dir_.filePath(aside));
    if (folder) {
        QVERIFY(QDir(dir_.path()).mkdir("history.sqlite"));
    } else {
        QFile text(path);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write(QByteArray(8192, 'x'));
    }
    const auto [status, out, err] =
        Finished({"shorten", "https://example.com/one", "https://example.com/two"});
    QCOMPARE(status, 0);
    QCOMPARE(out, QString("https://sho.rt/one\nhttps://sho.rt/two\n"));
    const QString said = folder ? "the history could not keep" : "could not be used";
    QCOMPARE(err.count(said), 1);
    QVERIFY2(!err.contains(QString::fromStdString(kKey)), qPrintable(err));
    if (folder) {
        QVERIFY(QFileInfo(path).isDir());
        QVERIFY(QDir(path).isEmpty());
        QVERIFY(QDir(dir_.path()).remove("history.sqlite") || QDir(dir_.path()).rmdir("history.sqlite"));
        return;
    }
    // The file that was in the way is kept as it was, and the new one holds both links.
    const QStringList aside = QDir(dir_.path()).entryList({"history.sqlite.broken-*"}, QDir::Files);
    QCOMPARE(aside.size(), 1);
    QCOMPARE(QFileInfo(dir_.filePath(aside[0])).size(), 8192);
    QCOMPARE(engine::History(path.toStdString()).Search("").size(), std::size_t(2));
    QFile::remove(dir_.filePath(aside[0]));
}

// Someone who runs the program under torsocks or proxychains has its connections go through the
// library preloaded for them: libcurl's libraries look up the C library's functions past it otherwise.
void TestCli::aPreloadedWrapperSeesTheConnection()
{
    const QString probe = dir_.filePath("connections.txt");
    QFile::remove(probe);
    QProcess process;
    // The sanitizer builds' runtime comes first among the libraries unless told that the probe may.
    const QString asan = qEnvironmentVariable("ASAN_OPTIONS");
    Start(process, {"shorten", "https://example.com/one"},
          {{"LD_PRELOAD", QStringLiteral(SNIPWELL_CONNECT_PROBE)},
           {"SNIPWELL_PROBE_FILE", probe},
           {"ASAN_OPTIONS", (asan.isEmpty() ? "" : asan + ":") + "verify_asan_link_order=0"}});
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(process.readAllStandardOutput(), QByteArray("https://sho.rt/one\n"));
    QFile seen(probe);
    QVERIFY(seen.open(QIODevice::ReadOnly));
    const QByteArray port = QByteArray::number(QUrl(QString::fromStdString(server_.BaseAddress())).port());
    QVERIFY2(seen.readAll().split('\n').contains(port), qPrintable(port));
}

void TestCli::aServersTextReachesNoTerminal()
{
    // Links a sync brought from a shared account: a terminal title, a colour, the clipboard through
    // OSC 52, an 8-bit CSI and a right-to-left override, in the long link and the short link.
    QFile::remove(dir_.filePath("history.sqlite"));
    // The literals are split where a hex digit would follow an escape: "\x9B2J" would take the 2
    // as part of the number. C2 9B is U+009B in UTF-8, while the lone 9B is no valid UTF-8; the
    // two take different paths through the escaping.
    const std::string hostile = "https://example.com/\x1B]0;owned\x07/\x1B[31mred/\xC2\x9B"
                                "2J/\x9B"
                                "2J/"
                                "\xE2\x80\xAEtxt.exe";
    // The short link lies on the account's own server, so that the deletion tried further down
    // gets as far as its question.
    const std::string shortLink = server_.BaseAddress() + "/evil\x1B]52;c;aGk=\x07/x";
    {
        // The block closes the database before the program, another process, opens it.
        engine::History history(dir_.filePath("history.sqlite").toStdString());
        history.Add({0, 0, hostile, shortLink, "shlink", server_.BaseAddress()});
    }
    // True if a byte is left that a terminal acts on: escape, bell, the 8-bit CSI or the
    // right-to-left override. The search for 9B is by byte, so it also finds the two-byte form C2
    // 9B.
    auto obeyed = [](const QByteArray& printed) {
        return printed.contains('\x1B') || printed.contains('\x07') || printed.contains('\x9B') ||
               printed.contains("\xE2\x80\xAE");
    };
    QProcess process;
    Start(process, {"history", "--print"});
    QVERIFY(process.waitForFinished(60000));
    const QByteArray plain = process.readAllStandardOutput();
    // A failure message is printed on the developer's own terminal, so the output is
    // percent-encoded there and cannot do what the test guards against.
    QVERIFY2(!obeyed(plain), plain.toPercentEncoding().constData());
    QVERIFY2(plain.contains("/\\x1B]0;owned\\x07/\\x1B[31mred/\\u009B2J/\\x9B2J/\\u202Etxt.exe\n"),
             plain.constData());
    // One link must stay one line, or a stored text could pass itself off as further entries.
    QCOMPARE(plain.count('\n'), 1);
    // The same escaped in JSON, which still reads back as the link the history holds (but for the byte
    // that is no UTF-8 at all).
    Start(process, {"history", "--print", "--json"});
    QVERIFY(process.waitForFinished(60000));
    const QByteArray json = process.readAllStandardOutput();
    QVERIFY2(!obeyed(json), json.toPercentEncoding().constData());
    const QString read = QJsonDocument::fromJson(json).object().value("long").toString();
    // Only the two ends are compared, because the lone 9B between them is no valid UTF-8 and
    // cannot come back through JSON as it was.
    QVERIFY2(read.startsWith(QString::fromUtf8("https://example.com/\x1B]0;owned\x07/\x1B[31mred/\xC2\x9B"
                                               "2J/")) &&
                 read.endsWith(QString::fromUtf8("\xE2\x80\xAEtxt.exe")),
             json.constData());
    // The question before a deletion, on a real terminal: the user reads what the link is.
    QProcess terminal;
    // The link reaches the shell as a variable in double quotes, so its semicolons and control
    // bytes are not read as shell syntax.
    StartOnTerminal(terminal, "\"$SNIPWELL\" link delete \"$LINK\"",
                    {{"LINK", QString::fromStdString(shortLink)}});
    QVERIFY(terminal.waitForStarted());
    QByteArray asked;
    // The macro evaluates its condition again and again, and each read returns just what is new,
    // so the pieces are added up; the prompt may arrive in two of them.
    QTRY_VERIFY2_WITH_TIMEOUT((asked += terminal.readAllStandardOutput()).contains("[y/N]"),
                              asked.constData(), 30000);
    terminal.write("n\n");
    QVERIFY(terminal.waitForFinished(30000));
    asked += terminal.readAllStandardOutput();
    QVERIFY2(!obeyed(asked), asked.toPercentEncoding().constData());
    // Answering no must leave the server alone: not even a lookup goes out before the user has
    // agreed.
    QCOMPARE(server_.Requests().size(), 0u);
}

void TestCli::shortenAtATerminalSaysWhatItReads()
{
    // Without a link on a terminal, the run says that it reads the links typed, and how to end; from a
    // pipe it says nothing of the kind.
    QProcess terminal;
    StartOnTerminal(terminal, "\"$SNIPWELL\" shorten");
    QVERIFY(terminal.waitForStarted());
    QByteArray shown;
    QTRY_VERIFY2_WITH_TIMEOUT((shown += terminal.readAllStandardOutput()).contains("end with Ctrl+D"),
                              shown.constData(), 30000);
    // \x04 is Ctrl+D, which a terminal takes as the end of input when it comes at the start of a
    // line. It therefore has to follow the line feed.
    terminal.write("https://example.com/one\n\x04");
    QVERIFY(terminal.waitForFinished(30000));
    shown += terminal.readAllStandardOutput();
    QVERIFY2(shown.contains("https://sho.rt/one"), shown.constData());
    QCOMPARE(terminal.exitCode(), 0);

    QProcess piped;
    Start(piped, {"shorten"});
    piped.write("https://example.com/two\n");
    piped.closeWriteChannel();
    QVERIFY(piped.waitForFinished(60000));
    QCOMPARE(piped.readAllStandardOutput(), QByteArray("https://sho.rt/two\n"));
    // Output to a pipe is for scripts, which would gain nothing from a hint meant for someone at a
    // keyboard.
    QVERIFY(!piped.readAllStandardError().contains("Ctrl+D"));
}

void TestCli::historySyncShowsItsProgressOnATerminal()
{
    // An account's list comes a page at a time: at a terminal each page is counted on standard error as
    // it comes; into a pipe or a file nothing but the outcome is written.
    server_.SetAnswerer(
        [](const TestServer::Recorded& request) { return testsupport::ShlinkList(request, 350); });
    QProcess terminal;
    StartOnTerminal(terminal, "\"$SNIPWELL\" history sync");
    QVERIFY(terminal.waitForFinished(60000));
    const QByteArray shown = terminal.readAllStandardOutput();
    QCOMPARE(terminal.exitCode(), 0);
    for (const char* page :
         {"Links listed: 100 of 350", "Links listed: 300 of 350", "Links listed: 350 of 350"})
        QVERIFY2(shown.contains(page), shown.constData());
    QVERIFY2(shown.contains("Added 350 of the 350 links"), shown.constData());

    const auto [status, out, err] = Finished({"history", "sync"});
    QCOMPARE(status, 0);
    QCOMPARE(out, QString("Added 0 of the 350 links on the server; the others were in the history.\n"));
    QVERIFY2(!err.contains("Links listed"), qPrintable(err));
    server_.SetAnswerer({});
    // The 350 links are this case's alone.
    for (const char* file : {"history.sqlite", "history.sqlite-wal", "history.sqlite-shm"})
        QFile::remove(dir_.filePath(file));
}

void TestCli::aLinkIsFoundExactlyInAnyHistory()
{
    // One link, then 1,500 newer ones whose short links all begin with it: a search for its text finds
    // more than any page of results holds, but the link is still the one changed.
    QFile::remove(dir_.filePath("history.sqlite"));
    const std::string base = server_.BaseAddress();
    {
        engine::History history(dir_.filePath("history.sqlite").toStdString());
        // The oldest entry, time 1000 against 2000 and later, so a search that lists the newest
        // first and stops at some limit would not reach it.
        history.Add({0, 1000, "https://example.com/wanted", base + "/spring", "shlink", base, "spring"});
        std::vector<engine::HistoryEntry> newer;
        // Gives /spring0 to /spring1499. Each contains the wanted link's text as its beginning, so
        // a match by text instead of by the whole link could pick the wrong one.
        for (int i = 0; i < 1500; ++i)
            newer.push_back({0, 2000 + i, "https://example.com/other", base + "/spring" + std::to_string(i),
                             "shlink", base});
        history.AddAll(newer);
    }
    server_.SetAnswerFor("/rest/v3/short-urls/spring", TestServer::Json("", 204));
    QProcess process;
    // The slash at the end is deliberate: the link was stored without it and must still be
    // recognised. --yes skips the question, as there is no terminal to answer it.
    Start(process, {"link", "delete", QString::fromStdString(base) + "/spring/", "--yes"});
    QVERIFY(process.waitForFinished(60000));
    QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
    // Exactly one deletion, and by the next line it names "spring" and none of the longer ones; a
    // wrong match here would destroy somebody else's link.
    QCOMPARE(server_.Requests().size(), 1u);
    QCOMPARE(server_.Requests()[0].method + " " + server_.Requests()[0].target,
             std::string("DELETE /rest/v3/short-urls/spring"));
    engine::History history(dir_.filePath("history.sqlite").toStdString());
    // Of 1,501 entries 1,500 are left. The limit of 10,000 is passed so that the result is not cut
    // to a default page before it is counted.
    QCOMPARE(history.Search("", 10000).size(), 1500u);
    QVERIFY(history.WithShortLink(base + "/spring").empty());
}

void TestCli::aRunWaitingForInputHasKeptItsLinks()
{
    // A bulk run keeps its links a batch at a time; before it waits for more input, what it made is
    // written, so a run killed while waiting loses nothing it printed.
    QFile::remove(dir_.filePath("history.sqlite"));
    QProcess process;
    Start(process, {"shorten"});
    // The write channel is left open on purpose: the program has handled both lines and now waits
    // for a third, which is the state under test.
    process.write("https://example.com/one\nhttps://example.com/two\n");
    QByteArray printed;
    QTRY_COMPARE_WITH_TIMEOUT((printed += process.readAllStandardOutput()).count('\n'), 2, 30000);
    // Opens the database afresh on each try while the program is still running, so it sees what
    // has really been written and not what the other process merely holds in memory.
    QTRY_COMPARE_WITH_TIMEOUT(
        engine::History(dir_.filePath("history.sqlite").toStdString()).Search("").size(), std::size_t(2),
        10000);
    ::kill(pid_t(process.processId()), SIGKILL);
    process.waitForFinished(10000);
    // Read again after SIGKILL, which gives the program no chance to tidy up: the links must not
    // depend on a clean exit.
    const auto kept = engine::History(dir_.filePath("history.sqlite").toStdString()).Search("");
    QCOMPARE(kept.size(), 2u);
    QCOMPARE(kept[0].shortLink, std::string("https://sho.rt/two"));
}

void TestCli::expandTellsWhereALinkLeads_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("exit");
    QTest::addColumn<QString>("printed"); // %1: the other server's address
    QTest::addColumn<QString>("said");
    QTest::addColumn<QStringList>("sent"); // to the other server
    // The first hop redirects with a full address and the second with a bare path, which has to be
    // resolved against the server it came from. The requests are HEAD, so no page is downloaded.
    QTest::newRow("two redirects") << "/hop1" << 0 << "%1/final"
                                   << "302 %1/hop2 -> /final"
                                   << QStringList{"HEAD /hop1", "HEAD /hop2", "HEAD /final"};
    QTest::newRow("no redirect at all")
        << "/final" << 1 << ""
        << "It does not redirect: %1/final answers 200" << QStringList{"HEAD /final"};
    // One request is enough: the target is compared with the addresses already visited before it
    // is asked again.
    QTest::newRow("a loop") << "/loop" << 1 << ""
                            << "The redirects go round in a loop, back to %1/loop"
                            << QStringList{"HEAD /loop"};
    QTest::newRow("a script for a target") << "/script" << 1 << ""
                                           << "It leads to an address that is not a web link, which is not "
                                              "opened: javascript:alert(1)"
                                           << QStringList{"HEAD /script"};
    // Ten requests, /chain0 to /chain9. The tenth redirect leads to /chain10, which is named in
    // the message but not requested.
    QStringList chain;
    for (int i = 0; i < 10; ++i)
        chain << QString("HEAD /chain%1").arg(i);
    QTest::newRow("too long a chain") << "/chain0" << 1 << ""
                                      << "More than 10 redirects; stopped at %1/chain10" << chain;
    // For a link on the account's own server the service's API is asked instead of the link being
    // followed, so the other server sees nothing.
    QTest::newRow("the account's own server asks its service") << "own" << 0 << "https://example.com/told"
                                                               << "" << QStringList{};
    // A look-alike letter in the host (Cyrillic "а") shows as the hops would show it.
    QTest::newRow("a look-alike host told by the service")
        << "own:lookalike" << 0 << "http://xn--pple-43d.com/login"
        << "" << QStringList{};
}

void TestCli::expandTellsWhereALinkLeads()
{
    QFETCH(QString, path);
    QFETCH(int, exit);
    QFETCH(QString, printed);
    QFETCH(QString, said);
    QFETCH(QStringList, sent);
    // Another server than the account's: nothing of the account goes there.
    TestServer other;
    // The port is chosen at run time, so the table holds %1 and the address is filled in when the
    // row runs.
    const QString base = QString::fromStdString(other.BaseAddress());
    auto redirect = [&](const std::string& from, const QString& to) {
        other.SetRedirectFor(from, to.toStdString());
    };
    other.SetAnswer(TestServer::Answer{});
    redirect("/hop1", base + "/hop2");
    redirect("/hop2", "/final");
    redirect("/loop", base + "/loop");
    redirect("/script", "javascript:alert(1)");
    // One redirect more than the program follows: /chain10 would lead on as well, so the chain
    // stops because of the limit and not because it ends there.
    for (int i = 0; i < 11; ++i)
        redirect("/chain" + std::to_string(i) + "", base + QString("/chain%1").arg(i + 1));
    server_.SetAnswerFor("/rest/v3/short-urls/told",
                         TestServer::Json(R"({"shortUrl":"x","longUrl":"https://example.com/told"})"));
    server_.SetAnswerFor("/rest/v3/short-urls/lookalike",
                         TestServer::Json(R"({"shortUrl":"x","longUrl":"http://\u0430pple.com/login"})"));
    // "own" gives the account's server with /told, and "own:NAME" gives /NAME, as mid(4) cuts off
    // the four characters "own:". Anything else is a path on the other server.
    const QString link = path == "own" ? QString::fromStdString(server_.BaseAddress()) + "/told"
                         : path.startsWith("own:")
                             ? QString::fromStdString(server_.BaseAddress()) + "/" + path.mid(4)
                             : base + path;
    QProcess process;
    Start(process, {"expand", link});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), exit);
    QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()).trimmed(), printed.arg(base));
    const QString err = QString::fromUtf8(process.readAllStandardError());
    QVERIFY2(err.contains(said.arg(base)), qPrintable(err));
    QStringList seen;
    for (const auto& request : other.Requests()) {
        seen << QString::fromStdString(request.method + " " + request.target);
        // No key, no cookie, nothing of the account.
        QVERIFY(request.Header("X-Api-Key").empty() && request.Header("Cookie").empty() &&
                request.Header("Authorization").empty());
    }
    // Compares the whole sequence, so a repeated, missing or reordered request fails, and so does
    // a GET in place of a HEAD.
    QCOMPARE(seen, sent);
    if (path == "own") {
        QCOMPARE(server_.Requests().back().method + " " + server_.Requests().back().target,
                 std::string("GET /rest/v3/short-urls/told"));
        // The opposite of the check in the loop above: the account's own server does get the key,
        // which its API needs.
        QCOMPARE(server_.Requests().back().Header("X-Api-Key"), kKey);
    }
}

void TestCli::theCommandLineRunsWithoutTheWindowModule()
{
    // The real program copied alone: what the engine runs loads no GUI library, and what needs the
    // window says which file is missing instead of failing in the loader.
    QTemporaryDir alone;
    const QString exe = alone.filePath("snipwell");
    // Uses the other built binary and a folder of its own, because dir_ holds the loopback copy.
    QVERIFY(QFile::copy(QStringLiteral(SNIPWELL_BINARY), exe));
    QFile::setPermissions(exe, QFile::ExeOwner | QFile::ReadOwner | QFile::WriteOwner);
    std::ofstream(alone.filePath("pref.xml").toStdString())
        << testsupport::PrefFor("shlink", server_.BaseAddress(), "", kKey);
    QProcess shorten;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Makes the dynamic loader report on standard error the files it loads, including those opened
    // while the program runs, which a look at the binary's own dependencies would miss.
    environment.insert("LD_DEBUG", "files");
    shorten.setProcessEnvironment(environment);
    shorten.start(exe, {"shorten", "https://example.com/one"});
    QVERIFY(shorten.waitForFinished(30000));
    QCOMPARE(shorten.exitCode(), 0);
    QCOMPARE(shorten.readAllStandardOutput(), QByteArray("https://sho.rt/one\n"));
    const QByteArray loaded = shorten.readAllStandardError();
    // Shows that the loader's report is really there. Without this, an empty log would pass the
    // checks below for the wrong reason.
    QVERIFY(loaded.contains("libQt6Core"));
    for (const char* gui : {"libQt6Gui", "libQt6Widgets", "libQt6DBus", "libxcb", "libwayland-client"})
        QVERIFY2(!loaded.contains(gui), gui);

    // No arguments asks for the window itself, and qr needs the module to draw; both must fail
    // with the message and status 1.
    for (const QStringList& args :
         {QStringList{}, QStringList{"qr", "x", "--output", alone.filePath("x.png")}}) {
        QProcess window;
        window.start(exe, args);
        QVERIFY(window.waitForFinished(30000));
        QCOMPARE(window.exitCode(), 1);
        const QString said = QString::fromUtf8(window.readAllStandardError());
        QVERIFY2(said.contains("snipwell-window.so") && said.contains(alone.path()), qPrintable(said));
    }
    QVERIFY(!QFile::exists(alone.filePath("x.png")));

    // With the module beside it the copy draws; in a folder others can write, a module there (which
    // anyone could have put there) is not run.
    QVERIFY(QFile::copy(QStringLiteral(SNIPWELL_WINDOW_MODULE), alone.filePath("snipwell-window.so")));
    const QStringList qr{"qr", "x", "--output", alone.filePath("x.png")};
    QProcess drawn;
    drawn.start(exe, qr);
    QVERIFY(drawn.waitForFinished(30000));
    QCOMPARE(drawn.exitCode(), 0);
    // Removed so that its absence at the end of the test shows that the refused run drew nothing.
    QVERIFY(QFile::remove(alone.filePath("x.png")));
    // Mode 0777 lets others write the folder. The module is the same one that just worked, so the
    // mode alone causes the refusal.
    QVERIFY(::chmod(QFile::encodeName(alone.path()).constData(), 0777) == 0);
    QProcess refused;
    refused.start(exe, qr);
    QVERIFY(refused.waitForFinished(30000));
    QCOMPARE(refused.exitCode(), 1);
    const QString said = QString::fromUtf8(refused.readAllStandardError());
    QVERIFY2(said.contains("others can write its folder"), qPrintable(said));
    QVERIFY(!QFile::exists(alone.filePath("x.png")));
    // Puts the folder back to owner-only before it is cleaned up.
    QVERIFY(::chmod(QFile::encodeName(alone.path()).constData(), 0700) == 0);
}

// The long text, 600 characters after the address, needs a far larger code than the first row, and
// the Cyrillic one shows that the bytes inside the code are UTF-8.
void TestCli::qrCodesReadBack_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("a short link") << "https://sho.rt/abc12";
    QTest::newRow("beyond ASCII, with a query") << QString::fromUtf8("https://sho.rt/ж?a=1&b=2");
    QTest::newRow("a long link") << "https://example.com/" + QString(600, 'x');
}

void TestCli::qrCodesReadBack()
{
    QFETCH(QString, text);
    // A phone reads the PNG as a scanner does; zbarimg stands in for it.
    const QString png = dir_.filePath("code.png"), svg = dir_.filePath("code.svg");
    for (const QString& file : {png, svg}) {
        QProcess process;
        Start(process, {"qr", text, "--output", file});
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 0);
    }
    QProcess zbar;
    // --raw prints the decoded text without the name of the code type before it, and -q leaves out
    // the statistics. The line feed at the end is what trimmed() removes below.
    zbar.start("zbarimg", {"-q", "--raw", png});
    QVERIFY2(zbar.waitForFinished(30000), "zbarimg (zbar-tools) did not run");
    QCOMPARE(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed(), text);
    // The SVG draws the same modules, with the quiet zone of 4 around them.
    QFile file(svg);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString drawing = QString::fromUtf8(file.readAll());
    // A QR code's top left module is dark, and with the quiet zone it lies at 4,4, hence "M4 4".
    // No path may start in column 3, or the margin would be narrower than four modules.
    QVERIFY(drawing.contains("<svg") && drawing.contains("M4 4h1v1h-1z") && !drawing.contains("M3 "));
    // The PNG has to go, since the piped code is written to the same name and an old file could
    // hide a failure.
    QVERIFY(QFile::remove(png) && QFile::remove(svg));
    // "-" sends the PNG down a pipe: the same code.
    QProcess piped;
    // Not run through Finished(), which decodes the output as UTF-8 and would damage the binary
    // PNG.
    Start(piped, {"qr", text, "--output", "-"});
    QVERIFY(piped.waitForFinished(30000));
    QCOMPARE(piped.exitCode(), 0);
    QFile pipedFile(png);
    QVERIFY(pipedFile.open(QIODevice::WriteOnly));
    pipedFile.write(piped.readAllStandardOutput());
    // Flushes the file to disk before the other process reads it.
    pipedFile.close();
    zbar.start("zbarimg", {"-q", "--raw", png});
    QVERIFY(zbar.waitForFinished(30000));
    QCOMPARE(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed(), text);
    QVERIFY(QFile::remove(png));
}

void TestCli::importedServiceEndToEnd()
{
    // A definition as shared: a placeholder for the key, which then comes on standard input.
    const QString file = dir_.filePath("mine.sxcu");
    {
        // The block closes the file, so the definition is complete when the program reads it.
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // Written out plainly: the definition holds the syntax's own quotes and braces.
        const QByteArray head =
            "{\"Version\":\"16.0.0\",\"Name\":\"Mine\",\"DestinationType\":\"URLShortener\","
            "\"RequestMethod\":\"POST\",\"RequestURL\":\"";
        // The request spreads over three places: the key in a header, the prompt's answer in the
        // query and the link in the JSON body. The doubled escapes are needed because Data is JSON
        // text inside a JSON string.
        const QByteArray tail =
            "/custom\",\"Headers\":{\"Authorization\":\"Bearer YOUR_API_KEY\"},\"Body\":\"JSON\","
            "\"Parameters\":{\"slug\":\"{prompt:Slug|}\"},\"Data\":\"{\\\"url\\\":\\\"{input}\\\"}\","
            "\"URL\":\"{json:link}\",\"ErrorMessage\":\"{json:error}\"}";
        out.write(head + QByteArray::fromStdString(server_.BaseAddress()) + tail);
    }
    const auto run = [this](const QStringList& args, const QByteArray& input = {}) {
        return Finished(args, input);
    };
    const QByteArray key = "k-from-stdin-7Q";
    // The line feed after the key is not part of it: the header is later compared with the bare
    // key.
    auto [status, out, err] = run({"service", "import", file, "--use", "--key-stdin"}, key + "\n");
    QCOMPARE(status, 0);
    QCOMPARE(out, QString("custom:Mine\n"));
    // Tells the user which field the key was put into, by its place in the definition.
    QVERIFY2(err.contains("Headers/Authorization"), qPrintable(err));
    std::tie(status, out, err) = run({"service", "list"});
    QCOMPARE(out, QString("custom:Mine\n"));

    // The prompt needs its answer on the command line; then the key goes in its header.
    TestServer::Answer made;
    made.contentType = "application/json";
    made.body = R"({"link":"https://c.example/abc"})";
    server_.SetAnswerFor("/custom", made);
    std::tie(status, out, err) = run({"shorten", "https://example.com/x"});
    // An unanswered prompt is a usage error, and the message shows the option to add; the program
    // does not stop to ask, as its input is not a terminal.
    QCOMPARE(status, 2);
    QVERIFY2(err.contains("--set \"Slug="), qPrintable(err));
    std::tie(status, out, err) = run({"shorten", "--set", "Slug=abc", "https://example.com/x"});
    QVERIFY2(status == 0, qPrintable(err));
    QCOMPARE(out, QString("https://c.example/abc\n"));
    // --use made the imported service the chosen one, so the run needed no --service option. The
    // last request is the one this run sent.
    const auto sent = server_.Requests().back();
    QCOMPARE(sent.Header("Authorization"), "Bearer " + key.toStdString());
    const std::string body = "{\"url\":\"https://example.com/x\"}";
    QCOMPARE(sent.body, body);
    // The answer to the prompt has become a query parameter, although the request is a POST with a
    // JSON body.
    QCOMPARE(sent.target, std::string("/custom?slug=abc"));

    // The key is nowhere in the clear: not in pref.xml, not in the kept file, not in what was said.
    for (const QString& path : {dir_.filePath("pref.xml"), dir_.filePath("services/Mine.sxcu")}) {
        QFile kept(path);
        QVERIFY2(kept.open(QIODevice::ReadOnly), qPrintable(path));
        QVERIFY2(!kept.readAll().contains(key), qPrintable(path));
    }
    QVERIFY(!err.contains(key));

    // Exported with a placeholder, or with the key when asked; then forgotten.
    std::tie(status, out, err) = run({"service", "export", "Mine", dir_.filePath("out.sxcu")});
    QCOMPARE(status, 0);
    QFile exported(dir_.filePath("out.sxcu"));
    QVERIFY(exported.open(QIODevice::ReadOnly));
    const QByteArray plain = exported.readAll();
    // The export has the same placeholder as the file first imported, so it can be passed on and
    // imported again with another key.
    QVERIFY2(plain.contains("Bearer YOUR_API_KEY") && !plain.contains(key), plain.constData());
    exported.close();
    // Writes over the first export, which is closed just above, and puts the real key in because
    // it was asked for by name.
    std::tie(status, out, err) =
        run({"service", "export", "Mine", dir_.filePath("out.sxcu"), "--with-secret"});
    QVERIFY(exported.open(QIODevice::ReadOnly));
    QVERIFY(exported.readAll().contains("Bearer " + key));
    // The settings file is at hand and is XML, which makes it a ready example of a file that is no
    // definition at all.
    std::tie(status, out, err) = run({"service", "import", dir_.filePath("pref.xml")});
    QCOMPARE(status, 1);
    QVERIFY2(err.contains("not JSON"), qPrintable(err));
    std::tie(status, out, err) = run({"service", "remove", "Mine"});
    QCOMPARE(status, 0);
    std::tie(status, out, err) = run({"service", "list"});
    QCOMPARE(out, QString());
}

void TestCli::programsChangingAccountsAtOnceLoseNone()
{
    // A key waits for its input while twenty adds run and finish beside it.
    QProcess key;
    Start(key, {"account", "key", "Shlink", "--key-stdin"});
    QVERIFY(key.waitForStarted());
    std::vector<std::unique_ptr<QProcess>> adds;
    for (int i = 0; i < 20; ++i) {
        adds.push_back(std::make_unique<QProcess>());
        Start(*adds.back(), {"account", "add", QString("A%1").arg(i), "--service", "isgd"});
    }
    for (const auto& add : adds) {
        QVERIFY(add->waitForFinished(30000));
        QVERIFY2(add->exitCode() == 0, add->readAllStandardError().constData());
    }
    key.write("KEY-NEW\n");
    key.closeWriteChannel();
    QVERIFY(key.waitForFinished(30000));
    QVERIFY2(key.exitCode() == 0, key.readAllStandardError().constData());
    auto [status, out, err] = Finished({"account", "list"});
    QVERIFY2(status == 0, qPrintable(err));
    QCOMPARE(out.count('\n'), 21);
    for (int i = 0; i < 20; ++i)
        QVERIFY2(out.contains(QString("A%1\t").arg(i)), qPrintable(out));
    std::tie(status, out, err) = Finished({"shorten", "https://example.com/one"});
    QVERIFY2(status == 0, qPrintable(err));
    QCOMPARE(server_.Requests().back().Header("X-Api-Key"), std::string("KEY-NEW"));
}

void TestCli::anImportSaysWhatItAddsAndWhere()
{
    // A file from someone else: a name drawn like another's (a Cyrillic о) and rules for hosts the user
    // never meant to send anywhere else.
    auto [status, out, err] =
        Finished({"account", "add", "Work", "--service", "shlink", "--server", "https://work.example"});
    QVERIFY2(status == 0, qPrintable(err));
    const QString file = dir_.filePath("from-elsewhere.json");
    {
        QFile json(file);
        QVERIFY(json.open(QIODevice::WriteOnly));
        json.write(
            QJsonDocument(
                QJsonObject{{"snipwell_accounts", 1},
                            {"accounts", QJsonArray{QJsonObject{{"name", QString::fromUtf8("Wоrk")},
                                                                {"service", "shlink"},
                                                                {"server", "https://their.example"}}}},
                            {"rules", QJsonArray{QJsonObject{{"host", "mail.google.com"},
                                                             {"account", QString::fromUtf8("Wоrk")}},
                                                 QJsonObject{{"host", "*.bank.example"},
                                                             {"account", QString::fromUtf8("Wоrk")}}}}})
                .toJson());
    }
    // On a terminal: the key prompt names the server, every rule is listed, and "no" adds none.
    QProcess terminal;
    StartOnTerminal(terminal, "\"$SNIPWELL\" account import " + file);
    QVERIFY(terminal.waitForStarted());
    QByteArray shown;
    QTRY_VERIFY2_WITH_TIMEOUT((shown += terminal.readAllStandardOutput()).contains("Enter for none"),
                              shown.constData(), 30000);
    QVERIFY2(shown.contains("sent to https://their.example"), shown.constData());
    QVERIFY2(shown.contains("looks like the account Work"), shown.constData());
    terminal.write("\n");
    QTRY_VERIFY2_WITH_TIMEOUT((shown += terminal.readAllStandardOutput()).contains("[y/N]"),
                              shown.constData(), 30000);
    QVERIFY2(shown.contains("adds the rule mail.google.com -> ") &&
                 shown.contains("adds the rule *.bank.example"),
             shown.constData());
    terminal.write("n\n");
    QVERIFY(terminal.waitForFinished(30000));
    std::tie(status, out, err) = Finished({"account", "list"});
    QVERIFY2(out.contains(QString::fromUtf8("Wоrk")) && !out.contains("rule "), qPrintable(out));

    // Without a terminal, what is added is still listed.
    std::tie(status, out, err) = Finished({"account", "remove", QString::fromUtf8("Wоrk")});
    QVERIFY2(status == 0, qPrintable(err));
    std::tie(status, out, err) = Finished({"account", "import", file});
    QVERIFY2(status == 0, qPrintable(err));
    QVERIFY2(err.contains("adds the rule mail.google.com") && err.contains("looks like the account Work"),
             qPrintable(err));
}

void TestCli::whatReadingPrefFoundIsSaidOnce()
{
    // Two accounts with one id: the second is left out, and every command says so, once.
    std::string pref = testsupport::PrefFor("shlink", server_.BaseAddress(), "", kKey);
    pref.insert(pref.rfind("</settings>"),
                "<accounts><account><id>a1</id><name>Work</name><service>isgd</service></account>"
                "<account><id>a1</id><name>Extra</name><service>isgd</service></account></accounts>");
    std::ofstream(dir_.filePath("pref.xml").toStdString()) << pref;
    for (const QStringList& args :
         {QStringList{"account", "list"},
          QStringList{"shorten", "--account", "Extra", "https://example.com/one"}}) {
        const auto [status, out, err] = Finished(args);
        QCOMPARE(err.count("The account \"Extra\" in pref.xml is not used"), 1);
        QVERIFY2(err.contains("another account has its id"), qPrintable(err));
    }
}

void TestCli::twoAccountsSideBySide()
{
    // pref.xml's account at server_, and a second account of the same service at another server.
    QFile::remove(dir_.filePath("history.sqlite"));
    TestServer work;
    work.SetAnswer(testsupport::SuccessFor("shlink", "https://w.example/made"));
    const auto run = [this](const QStringList& args, const QByteArray& input = {}) {
        return Finished(args, input);
    };
    const QString server = QString::fromStdString(work.BaseAddress());
    auto [status, out, err] = run(
        {"account", "add", "Work", "--service", "shlink", "--server", server, "--key-stdin"}, "KEY-WORK\n");
    QVERIFY2(status == 0, qPrintable(err));
    std::tie(status, out, err) = run({"account", "add", "WORK", "--service", "kutt", "--server", server});
    QCOMPARE(status, 1);
    QVERIFY2(err.contains("already"), qPrintable(err));
    std::tie(status, out, err) = run({"account", "list", "--json"});
    QCOMPARE(out.count('\n'), 2);
    QVERIFY2(out.contains(R"("default":false,"key":true,"name":"Work")"), qPrintable(out));
    QVERIFY(!out.contains("KEY-WORK") && !out.contains(QString::fromStdString(kKey)));
    // Exported without any key; read back later into a file that lost the account.
    const QString exported = dir_.filePath("accounts.json");
    std::tie(status, out, err) = run({"account", "export", exported});
    QVERIFY2(status == 0, qPrintable(err));
    QFile file(exported);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    QVERIFY(written.contains("\"Work\"") && !written.contains("KEY-WORK") && !written.contains(kKey.c_str()));

    // Chosen, by rule, and by default: each server gets its own links and only its own key.
    std::tie(status, out, err) = run({"shorten", "--account", "work", "--json", "https://example.com/a"});
    QVERIFY2(status == 0, qPrintable(err));
    QVERIFY2(out.contains(R"("account":"Work")"), qPrintable(out));
    std::tie(status, out, err) = run({"account", "rule", "add", "*.work.example", "Work"});
    QVERIFY2(status == 0, qPrintable(err));
    std::tie(status, out, err) = run({"shorten", "https://docs.work.example/b", "https://example.com/one"});
    QVERIFY2(status == 0, qPrintable(err));
    QCOMPARE(out, QString("https://w.example/made\nhttps://sho.rt/one\n"));
    QCOMPARE(work.RequestCount(), 2u);
    // A server named on the command line is the choice, even where a rule would send the link elsewhere.
    std::tie(status, out, err) = run({"shorten", "--server", QString::fromStdString(server_.BaseAddress()),
                                      "https://docs.work.example/c"});
    QVERIFY2(status == 0, qPrintable(err));
    QCOMPARE(out, QString("https://sho.rt/0\n"));
    QCOMPARE(work.RequestCount(), 2u);
    // Every row of the history names the account that made it, the first account's too.
    std::tie(status, out, err) = run({"history", "--print", "--json"});
    QVERIFY2(status == 0, qPrintable(err));
    QCOMPARE(out.count('\n'), 4);
    QCOMPARE(out.count(R"("account":"Work")"), 2);
    QCOMPARE(out.count(R"("account":"Shlink")"), 2);
    for (const auto& request : work.Requests())
        QCOMPARE(request.Header("X-Api-Key"), std::string("KEY-WORK"));
    for (const auto& request : server_.Requests())
        QCOMPARE(request.Header("X-Api-Key"), kKey);

    // An edit goes to the account that made the link, whichever is the default.
    std::tie(status, out, err) = run({"account", "default", "Work"});
    QVERIFY2(status == 0, qPrintable(err));
    std::tie(status, out, err) = run({"account", "remove", "Work"});
    QCOMPARE(status, 1);
    std::tie(status, out, err) = run({"link", "edit", "https://sho.rt/one", "--title", "T"});
    QVERIFY2(status == 0, qPrintable(err));
    QCOMPARE(work.RequestCount(), 2u);
    QCOMPARE(server_.Requests().back().Header("X-Api-Key"), kKey);

    // Its account gone, a link says so and nothing is sent.
    std::tie(status, out, err) = run({"account", "default", "Shlink"});
    QVERIFY2(status == 0, qPrintable(err));
    std::tie(status, out, err) = run({"account", "remove", "Work"});
    QVERIFY2(status == 0, qPrintable(err));
    std::tie(status, out, err) = run({"link", "edit", "https://w.example/made", "--title", "T"});
    QCOMPARE(status, 2);
    QVERIFY2(err.contains("gone"), qPrintable(err));
    QCOMPARE(work.RequestCount(), 2u);
    // The rule went with its account.
    std::tie(status, out, err) = run({"account", "list"});
    QVERIFY2(!out.contains("rule"), qPrintable(out));
    std::tie(status, out, err) = run({"account", "import", exported});
    QVERIFY2(status == 0, qPrintable(err));
    std::tie(status, out, err) = run({"account", "list", "--json"});
    QVERIFY2(out.contains(R"("default":false,"key":false,"name":"Work")"), qPrintable(out));
    QFile::remove(exported);
}

void TestCli::speaksPrefsLanguageOverTheLocale_data()
{
    // Each row gives three texts that come about at different moments: an error from a request, a
    // usage error and the help. All three must follow the same language.
    QTest::addColumn<QString>("kept"); // pref.xml's <language>, "" for none
    QTest::addColumn<QString>("lang"); // LANG
    QTest::addColumn<QString>("said");
    QTest::addColumn<QString>("usage"); // a misspelt option, said before any settings are used
    QTest::addColumn<QString>("help");  // a line of --help
    const QString english = "Something went wrong :) (The server answered 500: a fault on the server)";
    const QString russian = QString::fromUtf8("Что-то пошло не так :) (Сервер ответил 500: сбой на сервере)");
    const QString englishUsage =
        "snipwell: unknown option: --jsn (did you mean --json?); see 'snipwell --help'\n";
    const QString russianUsage = QString::fromUtf8(
        "snipwell: неизвестный параметр: --jsn (может быть, --json?); см. 'snipwell --help'\n");
    const QString englishHelp = "Without a command, shows the window";
    const QString russianHelp = QString::fromUtf8("Без команды показывает окно");
    QTest::newRow("English locale") << ""
                                    << "en_US.UTF-8" << english << englishUsage << englishHelp;
    QTest::newRow("Russian locale") << ""
                                    << "ru_RU.UTF-8" << russian << russianUsage << russianHelp;
    QTest::newRow("Russian in Pref, English locale")
        << "ru"
        << "en_US.UTF-8" << russian << russianUsage << russianHelp;
    QTest::newRow("English in Pref, Russian locale")
        << "en"
        << "ru_RU.UTF-8" << english << englishUsage << englishHelp;
    // An unknown language in the settings is no error; the program speaks as if none had been set.
    QTest::newRow("a language not shipped in Pref")
        << "xx"
        << "en_US.UTF-8" << english << englishUsage << englishHelp;
}

void TestCli::speaksPrefsLanguageOverTheLocale()
{
    QFETCH(QString, kept);
    QFETCH(QString, lang);
    QFETCH(QString, said);
    QFETCH(QString, usage);
    QFETCH(QString, help);
    // rfind() finds the closing tag, so the language is inserted as the last element inside the
    // settings.
    std::string pref = testsupport::PrefFor("shlink", server_.BaseAddress(), "", kKey);
    if (!kept.isEmpty())
        pref.insert(pref.rfind("</settings>"), "<language>" + kept.toStdString() + "</language>");
    std::ofstream(dir_.filePath("pref.xml").toStdString()) << pref;
    QProcess process;
    // This LANG replaces the C.UTF-8 that Start() sets for the other tests.
    Start(process, {"shorten", "--json", "https://example.com/bad"}, {{"LANG", lang}});
    QVERIFY(process.waitForFinished(60000));
    const QJsonObject answer = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    QCOMPARE(answer.value("error").toString(), said);
    // What a script reads stays the same in every language.
    QCOMPARE(answer.value("error_kind").toString(), QStringLiteral("http_status"));

    // The command line's own words follow the same choice, and never mix the two languages.
    const QRegularExpression cyrillic("\\p{Cyrillic}");
    // Taken from the expected text, so the table needs no extra column to say which language a row
    // is about.
    const bool inRussian = said.contains(cyrillic);
    Start(process, {"shorten", "--jsn"}, {{"LANG", lang}});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 2);
    QCOMPARE(QString::fromUtf8(process.readAllStandardError()), usage);
    Start(process, {"--help"}, {{"LANG", lang}});
    QVERIFY(process.waitForFinished(60000));
    const QString text = QString::fromUtf8(process.readAllStandardOutput());
    QVERIFY2(text.contains(help), qPrintable(text));
    // The reverse is not checked, because Russian help still holds commands and options in Latin
    // letters.
    if (!inRussian)
        QVERIFY2(!text.contains(cyrillic), qPrintable(text));
}

// The test program itself needs no display either; it uses QCoreApplication and leaves drawing to
// the processes it starts.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
