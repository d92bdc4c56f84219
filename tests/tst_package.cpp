// SPDX-License-Identifier: GPL-3.0-or-later
// The program as the Debian package installs it, run as an ordinary user (nobody) from a folder that
// user cannot write: Pref saves under the user's ~/.config/snipwell (folder 0700, file 0600), and the
// next start reads it back. Driven from outside with xdotool, as a person would; the service is a
// loopback fake chosen in Pref. Started by check-package.sh inside desktop-session.sh.
#include "HostFrames.h"
#include "TestServer.h"
#include "TestSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>
#include <sys/stat.h>

namespace
{

QString Run(const QString& program, const QStringList& args)
{
    return QString::fromUtf8(testsupport::Run(program, args, {}, 20000)).trimmed();
}

// The first visible window with this exact title, as X knows it.
QString WindowNamed(const QString& title)
{
    return Run("xdotool", {"search", "--sync", "--onlyvisible", "--name", "^" + title + "$"})
        .section('\n', 0, 0);
}

} // namespace

class TestPackage : public QObject
{
    Q_OBJECT
private slots:
    void installedCopyKeepsSettingsInTheUsersConfig();
    void browsersFindTheHostAndTheExtension();

private:
    void Start(QProcess& program);
    QString root_ = qEnvironmentVariable("SNIPWELL_PACKAGE_ROOT");
    QString home_ = qEnvironmentVariable("SNIPWELL_PACKAGE_HOME");
};

void TestPackage::Start(QProcess& program)
{
    QProcessEnvironment env;
    env.insert("DISPLAY", qEnvironmentVariable("DISPLAY"));
    env.insert("HOME", home_);
    env.insert("XDG_RUNTIME_DIR", home_ + "/run");
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("PATH", "/usr/bin:/bin");
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start("setpriv",
                  {"--reuid=65534", "--regid=65534", "--clear-groups", root_ + "/usr/bin/snipwell"});
    QVERIFY(program.waitForStarted());
}

void TestPackage::installedCopyKeepsSettingsInTheUsersConfig()
{
    QVERIFY2(!root_.isEmpty() && !home_.isEmpty(), "run through check-package.sh");
    TestServer server;
    server.SetAnswer(testsupport::SuccessFor("isgd", "https://is.gd/pkg"));

    QProcess first;
    Start(first);
    const QString main = WindowNamed("Snipwell");
    QVERIFY2(!main.isEmpty(), "the main window did not appear");
    // Pref, then: the service box (a Shift+Tab back from the login box), is.gd, its server, OK.
    Run("xdotool", {"windowactivate", "--sync", main});
    Run("xdotool", {"mousemove", "--window", main, "580", "18", "click", "1"});
    // The dialog takes the focus when it opens.
    QString options;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     options = Run("xdotool", {"getactivewindow"});
                     return !options.isEmpty() && options != main;
                 },
                 20000),
             "Pref did not open");
    QCOMPARE(Run("xdotool", {"getwindowname", options}), QString::fromUtf8("Preferences"));
    Run("xdotool", {"key", "--delay", "100", "shift+Tab", "Down", "Down", "Down", "Tab"});
    Run("xdotool", {"type", "--delay", "20", QString::fromStdString(server.BaseAddress())});
    // OK sits in the dialog's bottom right corner (the shortcut box before it would take a key).
    const QStringList size = Run("xdotool", {"getwindowgeometry", "--shell", options}).split('\n');
    const int width = size.filter("WIDTH=").value(0).section('=', 1).toInt();
    const int height = size.filter("HEIGHT=").value(0).section('=', 1).toInt();
    Run("xdotool", {"mousemove", "--window", options, QString::number(width - 8 - 37),
                    QString::number(height - 8 - 12), "click", "1"});

    const QString file = home_ + "/.config/snipwell/pref.xml";
    QVERIFY2(QTest::qWaitFor([&] { return QFile::exists(file); }, 20000), "nothing saved under ~/.config");
    struct stat st {
    };
    QVERIFY(::stat(QFile::encodeName(file).constData(), &st) == 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0600));
    QCOMPARE(st.st_uid, uid_t(65534));
    QVERIFY(::stat(QFile::encodeName(home_ + "/.config/snipwell").constData(), &st) == 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0700));
    QVERIFY(!QFile::exists(root_ + "/usr/bin/pref.xml"));
    QFile saved(file);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QVERIFY(saved.readAll().contains("<service>isgd</service>"));
    first.terminate();
    QVERIFY(first.waitForFinished(10000));

    // The next start reads it: "Short it!" goes to the service chosen there.
    QProcess second;
    Start(second);
    const QString again = WindowNamed("Snipwell");
    QVERIFY(!again.isEmpty());
    Run("xdotool", {"mousemove", "--window", again, "392", "18", "click", "1"});
    QVERIFY2(QTest::qWaitFor([&] { return server.RequestCount() == 1; }, 20000),
             "no request from the second start");
    QVERIFY(server.LastTarget().rfind("/create.php?format=xml&url=", 0) == 0);
    second.terminate();
    QVERIFY(second.waitForFinished(10000));

    // The translations travel inside the program: the installed copy speaks Russian when asked.
    const QString russian = QString::fromUtf8(testsupport::Run(
        "env",
        {"-i", "HOME=" + home_, "PATH=/usr/bin:/bin", "LANGUAGE=ru", "sh", "-c",
         "exec setpriv --reuid=65534 --regid=65534 --clear-groups \"$0\" shorten --json --service isgd "
         "--server http://127.0.0.1:9 https://example.com/",
         root_ + "/usr/bin/snipwell"}));
    QVERIFY2(russian.contains(QString::fromUtf8("Что-то пошло не так :)")), qPrintable(russian));
}

void TestPackage::browsersFindTheHostAndTheExtension()
{
    QVERIFY2(!root_.isEmpty() && !home_.isEmpty(), "run through check-package.sh");
    // Each browser's manifest names the installed host and our extension alone.
    const QStringList manifests{"/etc/chromium/native-messaging-hosts",
                                "/etc/opt/chrome/native-messaging-hosts",
                                "/usr/lib/mozilla/native-messaging-hosts"};
    QString host;
    for (const QString& folder : manifests) {
        QFile file(root_ + folder + "/org.snipwell.snipwell.json");
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        const QJsonObject manifest = QJsonDocument::fromJson(file.readAll()).object();
        QCOMPARE(manifest.value("name").toString(), QStringLiteral("org.snipwell.snipwell"));
        QCOMPARE(manifest.value("type").toString(), QStringLiteral("stdio"));
        host = manifest.value("path").toString();
        QVERIFY2(host.startsWith("/usr/lib/") && host.endsWith("/snipwell/snipwell-browser-host"),
                 qPrintable(host));
        QVERIFY(QFileInfo(root_ + host).isExecutable());
        const QJsonArray callers = folder.contains("mozilla") ? manifest.value("allowed_extensions").toArray()
                                                              : manifest.value("allowed_origins").toArray();
        if (folder.contains("mozilla")) {
            QCOMPARE(callers, QJsonArray{SNIPWELL_FIREFOX_EXTENSION_ID});
            continue;
        }
        // The extension loaded unpacked, and the packed one the package offers (check-crx.py checks its
        // signature and id).
        QCOMPARE(callers.size(), 2);
        QCOMPARE(callers[0].toString(), QString(testsupport::kChromiumOrigin));
        QVERIFY2(
            QRegularExpression("^chrome-extension://[a-p]{32}/$").match(callers[1].toString()).hasMatch(),
            qPrintable(callers[1].toString()));
    }
    QVERIFY(QFile::exists(root_ + "/usr/share/snipwell/browser-extension/manifest.json"));
    QVERIFY(QFile::exists(root_ + "/usr/share/snipwell/browser-extension/_locales/ru/messages.json"));

    // The installed host, started as the browser starts it for this user, finds the settings Pref
    // saved under ~/.config and makes a link with them.
    TestServer server;
    server.SetAnswer(testsupport::SuccessFor("isgd", "https://is.gd/browser"));
    QFile pref(home_ + "/.config/snipwell/pref.xml");
    QVERIFY(pref.open(QIODevice::ReadOnly));
    QByteArray settings = pref.readAll();
    pref.close();
    const qsizetype from = settings.indexOf("<server>");
    const qsizetype to = settings.indexOf("</server>");
    QVERIFY(from >= 0 && to > from);
    settings.replace(from, to - from, "<server>" + QByteArray::fromStdString(server.BaseAddress()));
    QVERIFY(pref.open(QIODevice::WriteOnly | QIODevice::Truncate));
    pref.write(settings);
    pref.close();
    QProcessEnvironment env;
    env.insert("HOME", home_);
    env.insert("XDG_RUNTIME_DIR", home_ + "/run");
    env.insert("PATH", "/usr/bin:/bin");
    const testsupport::HostRun run = testsupport::RunHost(
        "setpriv",
        {"--reuid=65534", "--regid=65534", "--clear-groups", root_ + host, testsupport::kChromiumOrigin},
        testsupport::Frame(QJsonObject{{"action", "shorten"}, {"url", "https://example.com/from-a-tab"}}),
        env);
    QVERIFY2(run.wellFramed && run.answers.size() == 1, run.standardError.constData());
    QVERIFY2(run.answers[0].value("ok").toBool(), QJsonDocument(run.answers[0]).toJson().constData());
    QCOMPARE(run.answers[0].value("short").toString(), QStringLiteral("https://is.gd/browser"));
    QCOMPARE(server.RequestCount(), 1);
}

QTEST_GUILESS_MAIN(TestPackage)
#include "tst_package.moc"
