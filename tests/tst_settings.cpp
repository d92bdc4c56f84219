// pref.xml: the bytes written, what reading accepts and how it fails, and saves that cannot happen.
#include "TestFiles.h"
#include "TestSupport.h"
#include "core/Settings.h"
#include "toolkit/Dialogs.h"
#include "toolkit/SysUtils.h"
#include "untMain.h"

#include <QMenu>

#include <QTemporaryDir>
#include <QtTest>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{

const std::string kNotSingle = "Element does not contain a single text node.";

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void noFileMeansEmptyCredentialsAndNothingWritten();
    void emptyCredentialsWriteExactBytes();
    void clearKeyIsReadAndSavedSealed();
    void roundTripOfAwkwardValues();
    void read_data();
    void read();
    void charactersXmlCannotStoreAreRefusedAndOldFileKept_data();
    void charactersXmlCannotStoreAreRefusedAndOldFileKept();
    void unwritableDirectoryKeepsOldFile();
    void readOnlyFileIsNotReplaced();
    void linkStaysALinkAndItsTargetIsReplaced();
    void modesWithoutTouchingTheUmask();
    void keyKeptWhileItsKeyFileIsAway();
    void keyNotOursIsTakenAsClear();
    void whereTheFileLives();
    void userConfigFileIsPrivate();

private:
    std::unique_ptr<TfrmMain> MakeWindow();
    std::string Path() const { return dir_->filePath("pref.xml").toStdString(); }

    std::unique_ptr<QTemporaryDir> dir_;
    std::vector<std::string> errors_;
};

void TestSettings::initTestCase()
{
    toolkit::SetMessageBoxHook([this](toolkit::BoxKind kind, const std::string&, const std::string& text) {
        QVERIFY(kind == toolkit::BoxKind::Error);
        errors_.push_back(text);
    });
}

void TestSettings::cleanupTestCase()
{
    toolkit::SetMessageBoxHook(nullptr);
}

void TestSettings::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    errors_.clear();
}

std::unique_ptr<TfrmMain> TestSettings::MakeWindow()
{
    return testsupport::MakeWindow(dir_->path(), "http://127.0.0.1:9");
}

void TestSettings::noFileMeansEmptyCredentialsAndNothingWritten()
{
    // A directory called pref.xml is no settings file either.
    QVERIFY(QDir(dir_->path()).mkdir("pref.xml"));
    auto window = MakeWindow();
    QVERIFY(errors_.empty());
    QCOMPARE(window->Login(), std::string());
    QCOMPARE(window->ApiKey(), std::string());
    QVERIFY(QDir(dir_->path()).rmdir("pref.xml"));
    window.reset();
    window = MakeWindow();
    QVERIFY(errors_.empty());
    QVERIFY(!QFile::exists(QString::fromStdString(Path())));
}

void TestSettings::emptyCredentialsWriteExactBytes()
{
    auto window = MakeWindow();
    window->SaveSettings();
    QCOMPARE(ReadAll(Path()),
             std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<settings>\r\n  <login></login>\r\n  <apikey></apikey>\r\n</settings>\n"));
    // No key needed to be sealed, so no master key was made.
    QVERIFY(!QFile::exists(dir_->filePath("keys/master.key")));
    window = MakeWindow();
    QVERIFY(errors_.empty());
    QCOMPARE(window->Login(), std::string());
    QCOMPARE(window->ApiKey(), std::string());
}

void TestSettings::clearKeyIsReadAndSavedSealed()
{
    const std::string key = "R_0123456789abcdef0123456789abcdef";
    WriteAll(Path(), "<?xml version=\"1.0\"?>\n<prefs>\n  <!-- mine -->\n  <apikey>" + key +
                         "</apikey>\n  <extra>x</extra>\n  <login>bob</login>\n</prefs>\n");
    auto window = MakeWindow();
    QVERIFY(errors_.empty());
    QCOMPARE(window->Login(), std::string("bob"));
    QCOMPARE(window->ApiKey(), key);

    window->SaveSettings();
    const std::string bytes = ReadAll(Path());
    QVERIFY(bytes.find(key) == std::string::npos);
    QRegularExpression layout(
        "^<\\?xml version=\"1\\.0\" encoding=\"UTF-8\"\\?>\n<settings>\r\n  <login>bob</login>"
        "\r\n  <apikey>([A-Za-z0-9+/]+=*)</apikey>\r\n</settings>\n$");
    const auto match = layout.match(QString::fromStdString(bytes));
    QVERIFY2(match.hasMatch(), bytes.c_str());
    const QByteArray blob = QByteArray::fromBase64(match.captured(1).toLatin1());
    QCOMPARE(blob.size(), qsizetype(2 + 24 + key.size() + 16));
    QCOMPARE(int(blob[0]), 1);
    QVERIFY(!blob.contains(QByteArray::fromStdString(key)));

    window = MakeWindow();
    QVERIFY(errors_.empty());
    QCOMPARE(window->Login(), std::string("bob"));
    QCOMPARE(window->ApiKey(), key);
}

void TestSettings::roundTripOfAwkwardValues()
{
    const std::string login = "A&B <c> \"d\" 'e' Иван\tx\ry";
    const std::string key = "k&<>]]>ключ";
    // Values arrive through the file, a CR included.
    WriteAll(Path(), "<settings><login>A&amp;B &lt;c&gt; \"d\" 'e' "
                     "Иван\tx&#13;y</login><apikey>k&amp;&lt;&gt;]]&gt;ключ</apikey></settings>");
    auto window = MakeWindow();
    QVERIFY(errors_.empty());
    QCOMPARE(window->Login(), login);
    QCOMPARE(window->ApiKey(), key);
    window->SaveSettings();
    QVERIFY(ReadAll(Path()).find("<login>A&amp;B &lt;c&gt; \"d\" 'e' Иван\tx&#13;y</login>") !=
            std::string::npos);
    window = MakeWindow();
    QVERIFY(errors_.empty());
    QCOMPARE(window->Login(), login);
    QCOMPARE(window->ApiKey(), key);
}

void TestSettings::read_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("login");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QString>("error"); // empty: no error box

    QTest::newRow("as written")
        << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<settings>\r\n  <login>u</login>\r\n"
                      "  <apikey>k</apikey>\r\n</settings>\n")
        << QByteArray("u") << QByteArray("k") << "";
    QTest::newRow("login only") << QByteArray("<settings><login>u</login></settings>") << QByteArray("u")
                                << QByteArray() << "";
    QTest::newRow("empty-element tags")
        << QByteArray("<settings><login/><apikey/></settings>") << QByteArray() << QByteArray() << "";
    QTest::newRow("white space only")
        << QByteArray("<settings><login>  \r\n </login><apikey>\t</apikey></settings>") << QByteArray()
        << QByteArray() << "";
    QTest::newRow("cdata") << QByteArray("<settings><login><![CDATA[a<b]]></login></settings>")
                           << QByteArray("a<b") << QByteArray() << "";
    QTest::newRow("two logins") << QByteArray(
                                       "<settings><login>first</login><login>second</login></settings>")
                                << QByteArray("first") << QByteArray() << "";
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF<settings><login>u</login></settings>")
                                     << QByteArray("u") << QByteArray() << "";
    QTest::newRow("latin-1 file")
        << QByteArray(
               "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><settings><login>J\xFCrgen</login></settings>")
        << QByteArray("J\xC3\xBCrgen") << QByteArray() << "";
    QTest::newRow("login with a child")
        << QByteArray("<settings><login><b>u</b></login><apikey>k</apikey></settings>") << QByteArray()
        << QByteArray() << QString::fromStdString(kNotSingle);
    QTest::newRow("apikey with a comment")
        << QByteArray("<settings><login>u</login><apikey>k<!-- c --></apikey></settings>") << QByteArray("u")
        << QByteArray() << QString::fromStdString(kNotSingle);
    QTest::newRow("empty file") << QByteArray() << QByteArray() << QByteArray() << "^.+\nLine: \\d+\\.$";
    QTest::newRow("cut off") << QByteArray("<settings>\n<login>u</login>\n<api") << QByteArray()
                             << QByteArray() << "^.+\nLine: 3\\.$";
    QTest::newRow("undeclared prefix")
        << QByteArray("<settings><x:login>u</x:login></settings>") << QByteArray() << QByteArray()
        << "^[^\n]*prefix x\\b[^\n]*\nLine: 1\\.$";
    // libxml2 adds the raw bytes around an encoding error on further lines: those are the file's text.
    QTest::newRow("bad encoding, one line of reason")
        << QByteArray("<settings><login>\xFF</login></settings>") << QByteArray() << QByteArray()
        << "^[^\n]+\nLine: 1\\.$";
    QTest::newRow("doctype refused")
        << QByteArray("<!DOCTYPE s [<!ENTITY e SYSTEM "
                      "\"file:///etc/hostname\">]><settings><login>&e;</login></settings>")
        << QByteArray() << QByteArray() << "^Document type declarations are not allowed\nLine: 1\\.$";
}

void TestSettings::read()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, login);
    QFETCH(QByteArray, key);
    QFETCH(QString, error);
    WriteAll(Path(), file.toStdString());
    auto window = MakeWindow();
    QCOMPARE(QByteArray::fromStdString(window->Login()), login);
    QCOMPARE(QByteArray::fromStdString(window->ApiKey()), key);
    if (error.isEmpty()) {
        QVERIFY(errors_.empty());
    } else {
        QCOMPARE(errors_.size(), 1u);
        const QString shown = QString::fromStdString(errors_[0]);
        if (error.startsWith('^'))
            QVERIFY2(QRegularExpression(error).match(shown).hasMatch(), qPrintable(shown));
        else
            QCOMPARE(shown, error);
        // Nothing of the file's content leaks into the message.
        QVERIFY(!shown.contains("hostname"));
    }
    // Reading never writes.
    QCOMPARE(QByteArray::fromStdString(ReadAll(Path())), file);
    // The window menu's command is there even when the settings failed to load.
    QCOMPARE(window->WindowMenu()->actions().last()->data().toUInt(), TfrmMain::kMakerSiteCommand);
}

void TestSettings::charactersXmlCannotStoreAreRefusedAndOldFileKept_data()
{
    QTest::addColumn<QString>("login");
    QTest::newRow("control character") << QString("a\x01"
                                                  "b");
    QTest::newRow("U+FFFE") << QString("a") + QChar(0xFFFE);
    QTest::newRow("U+FFFF") << QString("a") + QChar(0xFFFF);
}

void TestSettings::charactersXmlCannotStoreAreRefusedAndOldFileKept()
{
    // XML 1.0 cannot carry these at all, yet an edit box takes them. A save refuses them with one clear
    // message instead of writing a file that the next start could not read, and the old file stays.
    QFETCH(QString, login);
    const std::string old = "<settings><login>old</login></settings>";
    WriteAll(Path(), old);
    auto window = MakeWindow();
    QVERIFY(errors_.empty());
    window.reset();
    const std::string loginBytes = login.toStdString();
    core::SettingsFile file(Path(), {});
    try {
        file.Save({loginBytes, "", "", "", ""});
        QFAIL("saved a character XML cannot store");
    } catch (const toolkit::Exception& e) {
        QVERIFY2(QString(e.what()).startsWith("The text holds a character that XML cannot store"), e.what());
    }
    QCOMPARE(ReadAll(Path()), old);
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files).size(), 1);
}

void TestSettings::unwritableDirectoryKeepsOldFile()
{
    if (geteuid() == 0)
        QSKIP("root writes everywhere; the ctest entry settings_unwritable runs this as an ordinary user");
    const std::string old = "<settings><login>kept</login><apikey>clear</apikey></settings>";
    WriteAll(Path(), old);
    auto window = MakeWindow();
    QCOMPARE(window->Login(), std::string("kept"));
    window->SaveSettings(); // makes the master key while the directory can still be written
    const std::string saved = ReadAll(Path());
    QVERIFY(::chmod(dir_->path().toLocal8Bit().constData(), 0555) == 0);
    QVERIFY_THROWS_EXCEPTION(toolkit::Exception, window->SaveSettings());
    try {
        window->SaveSettings();
    } catch (const toolkit::Exception& e) {
        QCOMPARE(std::string(e.what()), std::string("Permission denied"));
    }
    ::chmod(dir_->path().toLocal8Bit().constData(), 0755);
    QCOMPARE(ReadAll(Path()), saved);
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files).size(), 1);
    QCOMPARE(window->Login(), std::string("kept"));
    QCOMPARE(window->ApiKey(), std::string("clear"));
}

void TestSettings::readOnlyFileIsNotReplaced()
{
    // Also as root, who could replace it: a file without write permission means "leave it alone".
    const std::string old = "<settings><login>mine</login></settings>";
    WriteAll(Path(), old);
    QVERIFY(::chmod(Path().c_str(), 0444) == 0);
    auto window = MakeWindow();
    try {
        window->SaveSettings();
        QFAIL("a read-only pref.xml was replaced");
    } catch (const toolkit::Exception& e) {
        QCOMPARE(std::string(e.what()), std::string("Permission denied"));
    }
    QCOMPARE(ReadAll(Path()), old);
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files).size(), 1);
}

void TestSettings::linkStaysALinkAndItsTargetIsReplaced()
{
    QVERIFY(QDir(dir_->path()).mkpath("dotfiles"));
    const std::string target = dir_->filePath("dotfiles/pref.xml").toStdString();
    WriteAll(target, "<settings><login>before</login></settings>");
    QVERIFY(::chmod(target.c_str(), 0640) == 0);
    QVERIFY(::symlink("dotfiles/pref.xml", Path().c_str()) == 0); // relative, as people make them
    auto window = MakeWindow();
    QCOMPARE(window->Login(), std::string("before"));
    window->SaveSettings();
    struct stat st {
    };
    QVERIFY(::lstat(Path().c_str(), &st) == 0 && S_ISLNK(st.st_mode));
    QVERIFY(::stat(target.c_str(), &st) == 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0640));
    QVERIFY(ReadAll(target).find("<login>before</login>\r\n") != std::string::npos);
    QCOMPARE(QDir(dir_->filePath("dotfiles")).entryList(QDir::Files).size(), 1);
}

namespace
{
int umaskCalls = 0;
}

// The test program's own umask: a call from the code under test counts, and then does what libc does.
// The umask is process-wide, and Qt's and GLib's threads create files of their own meanwhile.
extern "C" mode_t umask(mode_t mask)
{
    ++umaskCalls;
    return static_cast<mode_t>(::syscall(SYS_umask, mask));
}

void TestSettings::modesWithoutTouchingTheUmask()
{
    const mode_t before = static_cast<mode_t>(::syscall(SYS_umask, 027));
    umaskCalls = 0;
    auto window = MakeWindow();
    window->SaveSettings(); // a new file: the umask decides
    struct stat st {
    };
    QVERIFY(::stat(Path().c_str(), &st) == 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0640));
    QVERIFY(::chmod(Path().c_str(), 0604) == 0);
    window->SaveSettings(); // an existing file keeps its mode
    QVERIFY(::stat(Path().c_str(), &st) == 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0604));
    QCOMPARE(umaskCalls, 0);
    QCOMPARE(static_cast<mode_t>(::syscall(SYS_umask, before)), mode_t(027));
}

void TestSettings::keyKeptWhileItsKeyFileIsAway()
{
    // The key is sealed with the key file; then the key file is out of reach (another home, a restore
    // that missed it). Saving must not turn the sealed text into "the key" and seal that.
    auto window = MakeWindow();
    WriteAll(Path(), "<settings><login>bob</login><apikey>K-secret</apikey></settings>");
    window = MakeWindow();
    window->SaveSettings();
    const std::string sealedFile = ReadAll(Path());
    const std::string keyFile = dir_->filePath("keys/master.key").toStdString();
    const std::string away = dir_->filePath("master.key.away").toStdString();
    QVERIFY(::rename(keyFile.c_str(), away.c_str()) == 0);

    std::vector<std::string> notices;
    toolkit::SetMessageBoxHook([&](toolkit::BoxKind kind, const std::string&, const std::string& text) {
        (kind == toolkit::BoxKind::Information ? notices : errors_).push_back(text);
    });
    window = MakeWindow();
    QCOMPARE(window->Login(), std::string("bob"));
    QCOMPARE(window->ApiKey(), std::string()); // no request goes out with the sealed text as a key
    QCOMPARE(notices.size(), 1u);              // told once, at start, with the reason and the way out
    QVERIFY2(notices[0].find("master.key is missing") != std::string::npos, notices[0].c_str());
    QVERIFY2(notices[0].find("Pref") != std::string::npos, notices[0].c_str());
    for (int save = 0; save < 2; ++save) {
        window->SaveSettings();
        QCOMPARE(ReadAll(Path()), sealedFile);
    }
    QCOMPARE(notices.size(), 1u);
    QVERIFY(errors_.empty());
    initTestCase();

    // The key file is back: the key opens as it was.
    QVERIFY(::unlink(keyFile.c_str()) == 0 || errno == ENOENT);
    QVERIFY(::rename(away.c_str(), keyFile.c_str()) == 0);
    window = MakeWindow();
    QVERIFY(errors_.empty());
    QCOMPARE(window->ApiKey(), std::string("K-secret"));
}

void TestSettings::keyNotOursIsTakenAsClear()
{
    // With the key file at hand, a blob that does not open was sealed elsewhere: its text is the key,
    // and a save seals that text (the user enters the real key in Pref).
    auto window = MakeWindow();
    WriteAll(Path(), "<settings><apikey>K</apikey></settings>");
    window = MakeWindow();
    window->SaveSettings();
    const std::string blob =
        platform::TDataProtection({"", dir_->filePath("other-keys").toStdString(), false})
            .Seal("sealed elsewhere");
    WriteAll(Path(), "<settings><apikey>" + blob + "</apikey></settings>");
    window = MakeWindow();
    QVERIFY(errors_.empty());
    QCOMPARE(window->ApiKey(), blob);

    // A blob re-indented by hand (line breaks and blanks inside) still opens.
    window->SaveSettings();
    std::string file = ReadAll(Path());
    const auto start = file.find("<apikey>") + 8;
    const auto end = file.find("</apikey>");
    std::string wrapped = file.substr(start, end - start);
    for (std::size_t at = wrapped.size() - 8; at > 0; at -= std::min<std::size_t>(at, 16))
        wrapped.insert(at, "\r\n    ");
    file.replace(start, end - start, "\n    " + wrapped + "\n  ");
    WriteAll(Path(), file);
    window = MakeWindow();
    QVERIFY(errors_.empty());
    QCOMPARE(window->ApiKey(), blob);
}

void TestSettings::whereTheFileLives()
{
    // Beside the executable where that works; otherwise in the user's configuration folder.
    const QString exeDir = dir_->filePath("bin");
    QVERIFY(QDir().mkpath(exeDir));
    qputenv("XDG_CONFIG_HOME", dir_->filePath("config").toLocal8Bit());
    const std::string user = dir_->filePath("config/snipwell/pref.xml").toStdString();
    bool inUser = true;
    QCOMPARE(core::SettingsFile::Locate(exeDir.toStdString(), &inUser), exeDir.toStdString() + "/pref.xml");
    QVERIFY(!inUser);
    // An installed copy: /usr/bin is the package manager's, even for root who could write it.
    QCOMPARE(core::SettingsFile::Locate("/usr/bin", &inUser), user);
    QVERIFY(inUser);
    // No XDG_CONFIG_HOME (or a relative one): ~/.config.
    qputenv("XDG_CONFIG_HOME", "relative/config");
    QCOMPARE(core::SettingsFile::Locate("/usr/bin"),
             qgetenv("HOME").toStdString() + "/.config/snipwell/pref.xml");
    qunsetenv("XDG_CONFIG_HOME");
    QCOMPARE(core::SettingsFile::Locate("/usr/bin"),
             qgetenv("HOME").toStdString() + "/.config/snipwell/pref.xml");
}

void TestSettings::userConfigFileIsPrivate()
{
    const std::string path = dir_->filePath("config/snipwell/pref.xml").toStdString();
    core::SettingsFile file(path, {"", dir_->filePath("keys").toStdString(), false}, true);
    file.Save({"me", "K", "", "", ""});
    struct stat st {
    };
    QVERIFY(::stat(dir_->filePath("config/snipwell").toLocal8Bit().constData(), &st) == 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0700));
    QVERIFY(::stat(path.c_str(), &st) == 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0600));
    core::Account account;
    QVERIFY(core::SettingsFile(path, {"", dir_->filePath("keys").toStdString(), false}).Load(account));
    QCOMPARE(account.login, std::string("me"));
    QCOMPARE(account.apiKey, std::string("K"));
}

QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
