// SPDX-License-Identifier: GPL-3.0-or-later
// pref.xml: the bytes written, what reading accepts and how it fails, and saves that cannot happen.
#include "EngineSupport.h"
#include "TestFiles.h"
#include "engine/Settings.h"
#include "system/SysUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>

#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

namespace
{

const std::string kNotSingle = "Element does not contain a single text node";

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT
private slots:
    void init();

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
    void keyNotOursIsKeptSealed();
    void whereTheFileLives();
    void programFolderCountsOnlyWhenItIsTheUsersOwn_data();
    void programFolderCountsOnlyWhenItIsTheUsersOwn();
    void fileOthersCouldHaveWrittenIsNotUsed();
    void anotherUsersFileIsNeverReplaced();
    void userConfigFileIsPrivate();
    void filesThatAreNoSettingsFile_data();
    void filesThatAreNoSettingsFile();
    void killedSavesLeaveNoTemporariesBehind();

private:
    // The engine as the program makes it at start, reading pref.xml; what it tells is kept in errors_.
    std::unique_ptr<testsupport::Front> MakeFront();
    std::string Path() const { return dir_->filePath("pref.xml").toStdString(); }

    std::unique_ptr<QTemporaryDir> dir_;
    // What the engine said at start: a file it could not read, and everything else.
    std::vector<std::string> errors_;
    std::vector<std::string> notices_;
};

void TestSettings::init()
{
    testsupport::SystemMessagesInEnglish();
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    errors_.clear();
    notices_.clear();
}

std::unique_ptr<testsupport::Front> TestSettings::MakeFront()
{
    auto front = std::make_unique<testsupport::Front>(dir_->path(), "http://127.0.0.1:9");
    for (const std::string& text : front->told)
        (std::find(front->failures.begin(), front->failures.end(), text) != front->failures.end() ? errors_
                                                                                                  : notices_)
            .push_back(text);
    return front;
}

void TestSettings::noFileMeansEmptyCredentialsAndNothingWritten()
{
    // A directory called pref.xml is no settings file either.
    QVERIFY(QDir(dir_->path()).mkdir("pref.xml"));
    auto front = MakeFront();
    QVERIFY(errors_.empty());
    QCOMPARE(front->core.GetAccount().login, std::string());
    QCOMPARE(front->core.GetAccount().apiKey, std::string());
    QVERIFY(QDir(dir_->path()).rmdir("pref.xml"));
    front.reset();
    front = MakeFront();
    QVERIFY(errors_.empty());
    QVERIFY(!QFile::exists(QString::fromStdString(Path())));
}

void TestSettings::emptyCredentialsWriteExactBytes()
{
    auto front = MakeFront();
    front->core.Save();
    QCOMPARE(ReadAll(Path()),
             std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<settings>\r\n  <login></login>\r\n  <apikey></apikey>\r\n</settings>\n"));
    // No key needed to be sealed, so no master key was made.
    QVERIFY(!QFile::exists(dir_->filePath("keys/master.key")));
    front = MakeFront();
    QVERIFY(errors_.empty());
    QCOMPARE(front->core.GetAccount().login, std::string());
    QCOMPARE(front->core.GetAccount().apiKey, std::string());
}

void TestSettings::clearKeyIsReadAndSavedSealed()
{
    const std::string key = "R_0123456789abcdef0123456789abcdef";
    WriteAll(Path(), "<?xml version=\"1.0\"?>\n<prefs>\n  <!-- mine -->\n  <apikey>" + key +
                         "</apikey>\n  <extra>x</extra>\n  <login>bob</login>\n</prefs>\n");
    auto front = MakeFront();
    QVERIFY(errors_.empty());
    QCOMPARE(front->core.GetAccount().login, std::string("bob"));
    QCOMPARE(front->core.GetAccount().apiKey, key);

    front->core.Save();
    const std::string bytes = ReadAll(Path());
    QVERIFY(bytes.find(key) == std::string::npos);
    QRegularExpression layout(
        "^<\\?xml version=\"1\\.0\" encoding=\"UTF-8\"\\?>\n<settings>\r\n  <login>bob</login>"
        "\r\n  <apikey>([A-Za-z0-9+/]+=*)</apikey>\r\n</settings>\n$");
    const auto match = layout.match(QString::fromStdString(bytes));
    QVERIFY2(match.hasMatch(), bytes.c_str());
    const QByteArray blob = QByteArray::fromBase64(match.captured(1).toLatin1());
    // Sealed for what it is for: the default service at its default server.
    const QByteArray purpose = "bitly-v3\n";
    QCOMPARE(blob.size(), qsizetype(2 + 2 + purpose.size() + 24 + key.size() + 16));
    QCOMPARE(int(blob[0]), 3);
    QCOMPARE(blob.mid(4, purpose.size()), purpose);
    QVERIFY(!blob.contains(QByteArray::fromStdString(key)));

    front = MakeFront();
    QVERIFY(errors_.empty());
    QCOMPARE(front->core.GetAccount().login, std::string("bob"));
    QCOMPARE(front->core.GetAccount().apiKey, key);
}

void TestSettings::roundTripOfAwkwardValues()
{
    const std::string login = "A&B <c> \"d\" 'e' Иван\tx\ry";
    const std::string key = "k&<>]]>ключ";
    // Values arrive through the file, a CR included. Such a login is never sent (the user is told so
    // at start), yet nothing of it is lost: it goes back into the file as it came.
    WriteAll(Path(), "<settings><login>A&amp;B &lt;c&gt; \"d\" 'e' "
                     "Иван\tx&#13;y</login><apikey>k&amp;&lt;&gt;]]&gt;ключ</apikey></settings>");
    auto front = MakeFront();
    QVERIFY(errors_.empty());
    QCOMPARE(notices_.size(), 1u);
    QVERIFY2(notices_[0].find("control character") != std::string::npos, notices_[0].c_str());
    QCOMPARE(front->core.GetAccount().login, login);
    QCOMPARE(front->core.GetAccount().apiKey, key);
    front->core.Save();
    QVERIFY(ReadAll(Path()).find("<login>A&amp;B &lt;c&gt; \"d\" 'e' Иван\tx&#13;y</login>") !=
            std::string::npos);
    front = MakeFront();
    QVERIFY(errors_.empty());
    QCOMPARE(front->core.GetAccount().login, login);
    QCOMPARE(front->core.GetAccount().apiKey, key);
}

void TestSettings::read_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("login");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QString>("error"); // empty: none; the error box adds the full stop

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
    QTest::newRow("empty file") << QByteArray() << QByteArray() << QByteArray() << "^.+\nLine: \\d+$";
    QTest::newRow("cut off") << QByteArray("<settings>\n<login>u</login>\n<api") << QByteArray()
                             << QByteArray() << "^.+\nLine: 3$";
    QTest::newRow("undeclared prefix")
        << QByteArray("<settings><x:login>u</x:login></settings>") << QByteArray() << QByteArray()
        << "^[^\n]*prefix x\\b[^\n]*\nLine: 1$";
    // libxml2 adds the raw bytes around an encoding error on further lines: those are the file's text.
    QTest::newRow("bad encoding, one line of reason")
        << QByteArray("<settings><login>\xFF</login></settings>") << QByteArray() << QByteArray()
        << "^[^\n]+\nLine: 1$";
    QTest::newRow("doctype refused")
        << QByteArray("<!DOCTYPE s [<!ENTITY e SYSTEM "
                      "\"file:///etc/hostname\">]><settings><login>&e;</login></settings>")
        << QByteArray() << QByteArray() << "^Document type declarations are not allowed\nLine: 1$";
}

void TestSettings::read()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, login);
    QFETCH(QByteArray, key);
    QFETCH(QString, error);
    WriteAll(Path(), file.toStdString());
    auto front = MakeFront();
    QCOMPARE(QByteArray::fromStdString(front->core.GetAccount().login), login);
    QCOMPARE(QByteArray::fromStdString(front->core.GetAccount().apiKey), key);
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
    auto front = MakeFront();
    QVERIFY(errors_.empty());
    front.reset();
    const std::string loginBytes = login.toStdString();
    engine::SettingsFile file(Path(), {});
    try {
        file.Save({loginBytes, "", "", "", ""});
        QFAIL("saved a character XML cannot store");
    } catch (const sys::Exception& e) {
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
    auto front = MakeFront();
    QCOMPARE(front->core.GetAccount().login, std::string("kept"));
    front->core.Save(); // makes the master key while the directory can still be written
    const std::string saved = ReadAll(Path());
    QVERIFY(::chmod(dir_->path().toLocal8Bit().constData(), 0555) == 0);
    QVERIFY_THROWS_EXCEPTION(sys::Exception, front->core.Save());
    try {
        front->core.Save();
    } catch (const sys::Exception& e) {
        QCOMPARE(std::string(e.what()), std::string("Permission denied"));
    }
    ::chmod(dir_->path().toLocal8Bit().constData(), 0755);
    QCOMPARE(ReadAll(Path()), saved);
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files).size(), 1);
    QCOMPARE(front->core.GetAccount().login, std::string("kept"));
    QCOMPARE(front->core.GetAccount().apiKey, std::string("clear"));
}

void TestSettings::readOnlyFileIsNotReplaced()
{
    // Also as root, who could replace it: a file without write permission means "leave it alone".
    const std::string old = "<settings><login>mine</login></settings>";
    WriteAll(Path(), old);
    QVERIFY(::chmod(Path().c_str(), 0444) == 0);
    auto front = MakeFront();
    try {
        front->core.Save();
        QFAIL("a read-only pref.xml was replaced");
    } catch (const sys::Exception& e) {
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
    auto front = MakeFront();
    QCOMPARE(front->core.GetAccount().login, std::string("before"));
    front->core.Save();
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
    auto front = MakeFront();
    front->core.Save(); // a new file: the umask decides
    struct stat st {
    };
    QVERIFY(::stat(Path().c_str(), &st) == 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0640));
    QVERIFY(::chmod(Path().c_str(), 0604) == 0);
    front->core.Save(); // an existing file keeps its mode
    QVERIFY(::stat(Path().c_str(), &st) == 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0604));
    QCOMPARE(umaskCalls, 0);
    QCOMPARE(static_cast<mode_t>(::syscall(SYS_umask, before)), mode_t(027));
}

void TestSettings::keyKeptWhileItsKeyFileIsAway()
{
    // The key is sealed with the key file; then the key file is out of reach (another home, a restore
    // that missed it). Saving must not turn the sealed text into "the key" and seal that.
    auto front = MakeFront();
    WriteAll(Path(), "<settings><login>bob</login><apikey>K-secret</apikey></settings>");
    front = MakeFront();
    front->core.Save();
    const std::string sealedFile = ReadAll(Path());
    const std::string keyFile = dir_->filePath("keys/master.key").toStdString();
    const std::string away = dir_->filePath("master.key.away").toStdString();
    QVERIFY(::rename(keyFile.c_str(), away.c_str()) == 0);

    front = MakeFront();
    QCOMPARE(front->core.GetAccount().login, std::string("bob"));
    QCOMPARE(front->core.GetAccount().apiKey,
             std::string());       // no request goes out with the sealed text as a key
    QCOMPARE(notices_.size(), 1u); // told once, at start, with the reason and the way out
    QVERIFY2(notices_[0].find("master.key is missing") != std::string::npos, notices_[0].c_str());
    QVERIFY2(notices_[0].find("Pref") != std::string::npos, notices_[0].c_str());
    for (int save = 0; save < 2; ++save) {
        front->core.Save();
        QCOMPARE(ReadAll(Path()), sealedFile);
    }
    QCOMPARE(notices_.size(), 1u);
    QVERIFY(errors_.empty());

    // The key file is back: the key opens as it was.
    QVERIFY(::unlink(keyFile.c_str()) == 0 || errno == ENOENT);
    QVERIFY(::rename(away.c_str(), keyFile.c_str()) == 0);
    front = MakeFront();
    QVERIFY(errors_.empty());
    QCOMPARE(front->core.GetAccount().apiKey, std::string("K-secret"));
}

void TestSettings::keyNotOursIsKeptSealed()
{
    // With the key file at hand, a blob that does not open was sealed by another user, on another
    // machine, or damaged. It is not a key in the clear: the user is told once, nothing is sent with
    // it, and every save keeps it byte for byte until a key is entered, so the machine that sealed it
    // can still open it.
    const std::string blob = sys::DataProtection({"", dir_->filePath("other-keys").toStdString(), false})
                                 .Seal("sealed elsewhere", "bitly-v3\n");
    WriteAll(Path(), "<settings><apikey>mine</apikey></settings>");
    auto front = MakeFront();
    front->core.Save(); // this user's own master key exists
    const std::string file = "<settings><login>u</login><apikey>" + blob + "</apikey></settings>";
    WriteAll(Path(), file);
    front = MakeFront();
    QVERIFY(errors_.empty());
    QCOMPARE(front->core.GetAccount().apiKey, std::string());
    QCOMPARE(notices_.size(), 1u);
    QVERIFY2(notices_[0].find("another user or on another machine") != std::string::npos,
             notices_[0].c_str());
    QVERIFY(notices_[0].find(blob) == std::string::npos);
    for (int save = 0; save < 2; ++save) {
        front->core.Save();
        QVERIFY(ReadAll(Path()).find("<apikey>" + blob + "</apikey>") != std::string::npos);
    }
    QCOMPARE(notices_.size(), 1u);

    // A blob of ours re-indented by hand (line breaks and blanks inside) still opens.
    WriteAll(Path(), "<settings><apikey>K</apikey></settings>");
    front = MakeFront();
    front->core.Save();
    std::string ours = ReadAll(Path());
    const auto start = ours.find("<apikey>") + 8;
    const auto end = ours.find("</apikey>");
    std::string wrapped = ours.substr(start, end - start);
    for (std::size_t at = wrapped.size() - 8; at > 0; at -= std::min<std::size_t>(at, 16))
        wrapped.insert(at, "\r\n    ");
    ours.replace(start, end - start, "\n    " + wrapped + "\n  ");
    WriteAll(Path(), ours);
    front = MakeFront();
    QVERIFY(errors_.empty());
    QCOMPARE(front->core.GetAccount().apiKey, std::string("K"));
}

void TestSettings::whereTheFileLives()
{
    // Beside the executable where that works; otherwise in the user's configuration folder.
    const QString exeDir = dir_->filePath("bin");
    QVERIFY(QDir().mkpath(exeDir));
    qputenv("XDG_CONFIG_HOME", dir_->filePath("config").toLocal8Bit());
    const std::string user = dir_->filePath("config/snipwell/pref.xml").toStdString();
    bool inUser = true;
    QCOMPARE(engine::SettingsFile::Locate(exeDir.toStdString(), &inUser), exeDir.toStdString() + "/pref.xml");
    QVERIFY(!inUser);
    // An installed copy: /usr/bin is the package manager's, even for root who could write it.
    QCOMPARE(engine::SettingsFile::Locate("/usr/bin", &inUser), user);
    QVERIFY(inUser);
    // No XDG_CONFIG_HOME (or a relative one): ~/.config.
    qputenv("XDG_CONFIG_HOME", "relative/config");
    QCOMPARE(engine::SettingsFile::Locate("/usr/bin"),
             qgetenv("HOME").toStdString() + "/.config/snipwell/pref.xml");
    qunsetenv("XDG_CONFIG_HOME");
    QCOMPARE(engine::SettingsFile::Locate("/usr/bin"),
             qgetenv("HOME").toStdString() + "/.config/snipwell/pref.xml");
}

void TestSettings::userConfigFileIsPrivate()
{
    const std::string path = dir_->filePath("config/snipwell/pref.xml").toStdString();
    // A folder of ours that others could write is closed to them when it is used.
    QVERIFY(QDir().mkpath(dir_->filePath("config/snipwell")));
    QVERIFY(::chmod(dir_->filePath("config/snipwell").toLocal8Bit().constData(), 0777) == 0);
    engine::SettingsFile file(path, {"", dir_->filePath("keys").toStdString(), false}, true);
    file.Save({"me", "K", "", "", ""});
    struct stat st {
    };
    QVERIFY(::stat(dir_->filePath("config/snipwell").toLocal8Bit().constData(), &st) == 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0700));
    QVERIFY(::stat(path.c_str(), &st) == 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0600));
    engine::Account account;
    QVERIFY(engine::SettingsFile(path, {"", dir_->filePath("keys").toStdString(), false}).Load(account));
    QCOMPARE(account.login, std::string("me"));
    QCOMPARE(account.apiKey, std::string("K"));
}

void TestSettings::programFolderCountsOnlyWhenItIsTheUsersOwn_data()
{
    // The program's folder, and a pref.xml in it: whether the settings live there or in ~/.config.
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<bool>("folderOfAnother");
    QTest::addColumn<int>("prefOwner"); // -1: no pref.xml; 0: the user's; otherwise that uid
    QTest::addColumn<bool>("beside");
    QTest::newRow("own folder") << 0755 << false << -1 << true;
    QTest::newRow("own folder with own pref.xml") << 0755 << false << 0 << true;
    QTest::newRow("own read-only folder with own pref.xml") << 0555 << false << 0 << true;
    QTest::newRow("own read-only folder, no pref.xml") << 0555 << false << -1 << false;
    QTest::newRow("shared with a group") << 02775 << false << 0 << false;
    QTest::newRow("writable by all") << 0777 << false << 0 << false;
    QTest::newRow("another user's folder") << 0755 << true << -1 << false;
    QTest::newRow("another user's pref.xml in own folder") << 0755 << false << 65534 << false;
}

void TestSettings::programFolderCountsOnlyWhenItIsTheUsersOwn()
{
    QFETCH(int, folderMode);
    QFETCH(bool, folderOfAnother);
    QFETCH(int, prefOwner);
    QFETCH(bool, beside);
    if ((folderOfAnother || prefOwner > 0) && geteuid() != 0)
        QSKIP("needs root to give a file to another user");
    if (folderMode == 0555 && prefOwner < 0 && geteuid() == 0)
        QSKIP("root can write a read-only folder");
    const QString exeDir = dir_->filePath("bin");
    QVERIFY(QDir().mkpath(exeDir));
    const std::string exe = exeDir.toStdString();
    if (prefOwner >= 0) {
        WriteAll(exe + "/pref.xml", "<settings/>");
        if (prefOwner > 0)
            QVERIFY(::chown((exe + "/pref.xml").c_str(), prefOwner, prefOwner) == 0);
    }
    if (folderOfAnother)
        QVERIFY(::chown(exe.c_str(), 65534, 65534) == 0);
    QVERIFY(::chmod(exe.c_str(), mode_t(folderMode)) == 0);
    qputenv("XDG_CONFIG_HOME", dir_->filePath("config").toLocal8Bit());
    bool inUser = false;
    const std::string located = engine::SettingsFile::Locate(exe, &inUser);
    ::chmod(exe.c_str(), 0755);
    qunsetenv("XDG_CONFIG_HOME");
    QCOMPARE(located, beside ? exe + "/pref.xml" : dir_->filePath("config/snipwell/pref.xml").toStdString());
    QCOMPARE(inUser, !beside);
}

void TestSettings::fileOthersCouldHaveWrittenIsNotUsed()
{
    // Whoever else can write the folder could have put a server of their own there: such a file is read
    // as defaults (the user is told why), and it never receives the user's sealed key.
    const std::string file = "<settings><login>u</login><apikey>K</apikey><service>kutt</service>"
                             "<server>http://their.example</server></settings>";
    WriteAll(Path(), file);
    QVERIFY(::chmod(dir_->path().toLocal8Bit().constData(), 0777) == 0);
    auto front = MakeFront();
    QCOMPARE(front->core.GetAccount().login, std::string());
    QCOMPARE(front->core.GetAccount().server, std::string());
    QCOMPARE(notices_.size(), 1u);
    QVERIFY2(notices_[0].find("others can write") != std::string::npos, notices_[0].c_str());
    QVERIFY_THROWS_EXCEPTION(sys::Exception, front->core.Save());
    ::chmod(dir_->path().toLocal8Bit().constData(), 0700);
    QCOMPARE(ReadAll(Path()), file);
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files).size(), 1);
}

void TestSettings::anotherUsersFileIsNeverReplaced()
{
    if (geteuid() != 0)
        QSKIP("needs root to give a file to another user");
    // Root's ~/.config/snipwell linked to another user's folder: root's save would make that user's
    // pref.xml root's, and the user's own program could no longer read it.
    const QString bobs = dir_->filePath("bob");
    QVERIFY(QDir().mkpath(bobs));
    const std::string bobFile = (bobs + "/pref.xml").toStdString();
    WriteAll(bobFile, "<settings><login>bob</login></settings>");
    QVERIFY(::chown(bobs.toLocal8Bit().constData(), 65534, 65534) == 0);
    QVERIFY(::chown(bobFile.c_str(), 65534, 65534) == 0);
    QVERIFY(QDir().mkpath(dir_->filePath("config")));
    QVERIFY(::symlink(bobs.toLocal8Bit().constData(),
                      dir_->filePath("config/snipwell").toLocal8Bit().constData()) == 0);
    const std::string linked = dir_->filePath("config/snipwell/pref.xml").toStdString();
    engine::SettingsFile settings(linked, {"", dir_->filePath("keys").toStdString(), false}, true);
    engine::Account account;
    QVERIFY(!settings.Load(account));
    QVERIFY2(settings.Distrusted().find("another user") != std::string::npos, settings.Distrusted().c_str());
    try {
        settings.Save({"root", "K", "", "", ""});
        QFAIL("another user's pref.xml was replaced");
    } catch (const sys::Exception& e) {
        QVERIFY2(QString(e.what()).contains("another user"), e.what());
    }
    // A pref.xml of another user in a folder of one's own is not replaced either.
    WriteAll(Path(), "<settings><login>bob</login></settings>");
    QVERIFY(::chown(Path().c_str(), 65534, 65534) == 0);
    engine::SettingsFile own(Path(), {"", dir_->filePath("keys").toStdString(), false});
    QVERIFY_THROWS_EXCEPTION(sys::Exception, own.Save({"root", "K", "", "", ""}));
    for (const std::string& path : {bobFile, Path()}) {
        struct stat st {
        };
        QVERIFY(::stat(path.c_str(), &st) == 0);
        QCOMPARE(st.st_uid, uid_t(65534));
        QCOMPARE(ReadAll(path), std::string("<settings><login>bob</login></settings>"));
    }
    QCOMPARE(QDir(bobs).entryList(QDir::Files).size(), 1);
}

void TestSettings::filesThatAreNoSettingsFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("FIFO") << "fifo"
                          << "not a regular file";
    QTest::newRow("link to /dev/zero") << "zero"
                                       << "not a regular file";
    QTest::newRow("2 MiB file") << "large"
                                << "larger than 1024 KiB";
}

void TestSettings::filesThatAreNoSettingsFile()
{
    // Each would hang the start before the window, or read without end: now a clear error box at once,
    // and the window opens with empty settings.
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    if (kind == "fifo")
        QVERIFY(::mkfifo(Path().c_str(), 0600) == 0);
    else if (kind == "zero")
        QVERIFY(::symlink("/dev/zero", Path().c_str()) == 0);
    else
        WriteAll(Path(), "<settings><login>" + std::string(2 * 1024 * 1024, 'x') + "</login></settings>");
    auto front = MakeFront();
    QCOMPARE(errors_.size(), 1u);
    QVERIFY2(QString::fromStdString(errors_[0]).contains(reason), errors_[0].c_str());
    QCOMPARE(front->core.GetAccount().login, std::string());
}

void TestSettings::killedSavesLeaveNoTemporariesBehind()
{
    // A program killed while saving leaves its temporary file, which holds the sealed key. The next
    // save removes those whose writer is gone, and leaves alone what a running writer is still writing.
    auto front = MakeFront();
    WriteAll(Path(), "<settings><apikey>K</apikey></settings>");
    front = MakeFront();
    front->core.Save();
    for (int kill = 0; kill < 5; ++kill) {
        QProcess saver;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SNIPWELL_TEST_SAVE_LOOP", dir_->path());
        saver.setProcessEnvironment(env);
        saver.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(saver.waitForStarted());
        QTest::qWait(150 + 40 * kill);
        ::kill(pid_t(saver.processId()), SIGKILL);
        saver.waitForFinished();
    }
    const std::string live = Path() + ".tmp-1-0123456789abcdef"; // pid 1 runs as long as the machine
    const std::string oldFresh = Path() + ".tmp-0123456789abcdef0123456789abcdef";
    const std::string oldStale = Path() + ".tmp-fedcba9876543210fedcba9876543210";
    for (const std::string& path : {live, oldFresh, oldStale})
        WriteAll(path, "x");
    const struct timeval hourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    QVERIFY(::utimes(oldStale.c_str(), hourAgo) == 0);

    front->core.Save();
    QStringList left = QDir(dir_->path()).entryList({"pref.xml.tmp-*"}, QDir::Files);
    left.sort();
    QCOMPARE(left, QStringList(
                       {"pref.xml.tmp-0123456789abcdef0123456789abcdef", "pref.xml.tmp-1-0123456789abcdef"}));
    front = MakeFront();
    QCOMPARE(front->core.GetAccount().apiKey, std::string("K"));
}

int main(int argc, char** argv)
{
    // The save loop that killedSavesLeaveNoTemporariesBehind kills.
    if (const char* dir = std::getenv("SNIPWELL_TEST_SAVE_LOOP")) {
        engine::SettingsFile file(std::string(dir) + "/pref.xml", {"", std::string(dir) + "/keys", false});
        for (;;)
            file.Save({"looping", "K", "", "", ""});
    }
    QCoreApplication app(argc, argv);
    TestSettings test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_settings.moc"
