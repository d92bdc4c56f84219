// pref.xml: the bytes written, what reading accepts and how it fails, and saves that cannot happen.
#include "TestFiles.h"
#include "toolkit/Dialogs.h"
#include "toolkit/SysUtils.h"
#include "untMain.h"

#include <QMenu>

#include <QTemporaryDir>
#include <QtTest>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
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
    void loginControlCharacterIsRefusedAndOldFileKept();
    void unwritableDirectoryKeepsOldFile();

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
    TfrmMain::Environment env;
    env.apiBaseAddress = "http://127.0.0.1:9";
    env.settingsFilePath = Path();
    env.protection.useSecretService = false;
    env.protection.keyDirectory = dir_->filePath("keys").toStdString();
    return std::make_unique<TfrmMain>(env);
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

void TestSettings::loginControlCharacterIsRefusedAndOldFileKept()
{
    // XML 1.0 cannot carry U+0001 at all; a save refuses it with a clear message instead of writing a
    // file that could never be read again, and the previous file stays as it was.
    const std::string old = "<settings><login>old</login></settings>";
    WriteAll(Path(), old);
    platform::TXMLOutDocument document;
    document.SetDeclaration("1.0", "UTF-8");
    document.SetDocumentElement("settings");
    document.AppendChild("login", "a\x01b");
    QVERIFY_THROWS_EXCEPTION(toolkit::Exception, document.SaveToFile(Path()));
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

QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
