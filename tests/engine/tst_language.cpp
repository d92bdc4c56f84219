// SPDX-License-Identifier: GPL-3.0-or-later
// Which language the program speaks, and that the Russian translation compiled into it keeps the texts
// the window has always shown byte for byte, while without it everything is English.
#include "engine/Language.h"
#include "engine/Settings.h"
#include "engine/Shortener.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <fstream>

class TestLanguage : public QObject
{
    Q_OBJECT
private slots:
    void chosenAsGettextWould_data();
    void chosenAsGettextWould();
    void keptInPrefXml();
    void englishByDefault();
    void russianKeepsTheWindowsTexts();
};

void TestLanguage::chosenAsGettextWould_data()
{
    QTest::addColumn<QByteArray>("language"); // LANGUAGE
    QTest::addColumn<QByteArray>("all");      // LC_ALL
    QTest::addColumn<QByteArray>("messages"); // LC_MESSAGES
    QTest::addColumn<QByteArray>("lang");     // LANG
    QTest::addColumn<QString>("kept");        // pref.xml's <language>
    QTest::addColumn<QString>("spoken");

    QTest::newRow("nothing set") << QByteArray() << QByteArray() << QByteArray() << QByteArray() << ""
                                 << "en";
    QTest::newRow("English locale") << QByteArray() << QByteArray() << QByteArray()
                                    << QByteArray("en_US.UTF-8") << ""
                                    << "en";
    QTest::newRow("Russian locale") << QByteArray() << QByteArray() << QByteArray()
                                    << QByteArray("ru_RU.UTF-8") << ""
                                    << "ru";
    QTest::newRow("LANGUAGE over a C locale")
        << QByteArray("ru") << QByteArray() << QByteArray() << QByteArray("C") << ""
        << "ru";
    QTest::newRow("LANGUAGE's first language we ship")
        << QByteArray("de_DE:ru:en") << QByteArray() << QByteArray() << QByteArray("de_DE.UTF-8") << ""
        << "ru";
    QTest::newRow("LC_ALL over LANG") << QByteArray() << QByteArray("en_GB.UTF-8")
                                      << QByteArray("ru_RU.UTF-8") << QByteArray("ru_RU.UTF-8") << ""
                                      << "en";
    QTest::newRow("LC_MESSAGES over LANG")
        << QByteArray() << QByteArray() << QByteArray("ru_RU@latin") << QByteArray("en_US.UTF-8") << ""
        << "ru";
    QTest::newRow("a language we do not ship")
        << QByteArray() << QByteArray() << QByteArray() << QByteArray("de_DE.UTF-8") << ""
        << "en";
    QTest::newRow("Pref's choice over the locale")
        << QByteArray("ru") << QByteArray() << QByteArray() << QByteArray("ru_RU.UTF-8") << "en"
        << "en";
    QTest::newRow("Pref's Russian under English")
        << QByteArray() << QByteArray() << QByteArray() << QByteArray("en_US.UTF-8") << "ru"
        << "ru";
    QTest::newRow("a kept language we do not ship follows the locale")
        << QByteArray() << QByteArray() << QByteArray() << QByteArray("ru_RU.UTF-8") << "xx"
        << "ru";
}

void TestLanguage::chosenAsGettextWould()
{
    QFETCH(QByteArray, language);
    QFETCH(QByteArray, all);
    QFETCH(QByteArray, messages);
    QFETCH(QByteArray, lang);
    QFETCH(QString, kept);
    QFETCH(QString, spoken);
    const std::pair<const char*, QByteArray> variables[] = {
        {"LANGUAGE", language}, {"LC_ALL", all}, {"LC_MESSAGES", messages}, {"LANG", lang}};
    for (const auto& [name, value] : variables)
        value.isEmpty() ? qunsetenv(name) : qputenv(name, value);
    QCOMPARE(QString::fromStdString(engine::ChooseLanguage(kept.toStdString())), spoken);
}

void TestLanguage::keptInPrefXml()
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("pref.xml").toStdString();
    engine::SettingsFile settings(path, {"", dir.filePath("keys").toStdString(), false});
    engine::Account account;
    account.language = "ru";
    settings.Save(account);
    QCOMPARE(QString::fromStdString(engine::KeptLanguage(path)), QStringLiteral("ru"));
    engine::Account loaded;
    QVERIFY(settings.Load(loaded));
    QCOMPARE(QString::fromStdString(loaded.language), QStringLiteral("ru"));

    // The system's choice is no element at all: the file stays what older builds wrote.
    account.language.clear();
    settings.Save(account);
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    QVERIFY2(text.find("language") == std::string::npos, text.c_str());
    QCOMPARE(QString::fromStdString(engine::KeptLanguage(path)), QString());

    // Read while pref.xml is not there yet: the defaults' file; a broken file or none is no choice.
    const std::string defaults = dir.filePath("defaults.xml").toStdString();
    std::ofstream(defaults) << "<settings><language> ru </language></settings>";
    QCOMPARE(QString::fromStdString(engine::KeptLanguage(dir.filePath("none.xml").toStdString(), defaults)),
             QStringLiteral("ru"));
    std::ofstream(path) << "<settings><language>ru";
    QCOMPARE(QString::fromStdString(engine::KeptLanguage(path)), QString());
    QCOMPARE(QString::fromStdString(engine::KeptLanguage(dir.filePath("none.xml").toStdString())), QString());
}

void TestLanguage::englishByDefault()
{
    qputenv("LANG", "en_US.UTF-8");
    qunsetenv("LANGUAGE");
    qunsetenv("LC_ALL");
    qunsetenv("LC_MESSAGES");
    QCOMPARE(QString::fromStdString(engine::SpeakLanguage({})), QStringLiteral("en"));
    QCOMPARE(QString::fromStdString(engine::GeneralFailure()), QStringLiteral("Something went wrong :)"));
    QCOMPARE(QString::fromStdString(engine::services::ErrorMessage("INVALID_URI")),
             QStringLiteral("Error: INVALID_URI"));
    // Counts in English words, the plural read from the source.
    QCOMPARE(engine::Counted(QT_TRANSLATE_N_NOOP("engine", "%n domain(s)"), 1), std::string("1 domain"));
    QCOMPARE(engine::Counted(QT_TRANSLATE_N_NOOP("engine", "%n domain(s)"), 21), std::string("21 domains"));
}

void TestLanguage::russianKeepsTheWindowsTexts()
{
    // Chosen in Pref over an English locale.
    QCOMPARE(QString::fromStdString(engine::SpeakLanguage("ru")), QStringLiteral("ru"));
    QCOMPARE(QString::fromStdString(engine::GeneralFailure()), QString::fromUtf8("Что-то пошло не так :)"));
    QCOMPARE(QString::fromStdString(engine::services::ErrorMessage("INVALID_URI")),
             QString::fromUtf8("Ошибка: INVALID_URI"));
    // A refusal without a text: the prefix alone, its blank kept.
    QCOMPARE(QString::fromStdString(engine::services::ErrorMessage("")), QString::fromUtf8("Ошибка: "));
    struct Text {
        const char* context;
        const char* source;
        const char* shown;
        const char* comment = nullptr;
    };
    const Text texts[] = {
        {"app::TfrmMain", "Shorten", "Сократить"},
        {"app::TfrmMain", "Shorten your links!", "Сократи свои ссылки!"},
        {"app::Desk", "Error", "Ошибка"},
        {"app::Desk", "No link given", "Не задана ссылка"},
        {"app::TfrmOptions", "Preferences", "Опции"},
        // The captions that were always English stay so.
        {"app::TfrmOptions", "Your account:", "Your account:"},
        {"app::TfrmOptions", "API Key", "API Key"},
        {"app::TfrmOptions", "OK", "OK"},
        // Expanding a link reads as such, never as restoring a window.
        {"app::TfrmMain", "Expand", "Раскрыть ссылку", "where a short link leads"},
    };
    for (const Text& text : texts)
        QCOMPARE(QCoreApplication::translate(text.context, text.source, text.comment),
                 QString::fromUtf8(text.shown));
    // Qt's own buttons follow where Qt's translations are installed.
    if (QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_ru.qm"))
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString::fromUtf8("Отмена"));
    // Counts take Russian's three plural forms (what Pref's Test says of a server's domains).
    for (const auto& [count, shown] :
         {std::pair{1, "1 домен"}, std::pair{3, "3 домена"}, std::pair{5, "5 доменов"},
          std::pair{21, "21 домен"}, std::pair{12, "12 доменов"}})
        QCOMPARE(
            QString::fromStdString(engine::Counted(QT_TRANSLATE_N_NOOP("engine", "%n domain(s)"), count)),
            QString::fromUtf8(shown));
    // Numbers and dates follow a language chosen in Pref.
    QCOMPARE(QLocale().language(), QLocale::Russian);
}

QTEST_GUILESS_MAIN(TestLanguage)
#include "tst_language.moc"
