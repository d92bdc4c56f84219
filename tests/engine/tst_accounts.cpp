// SPDX-License-Identifier: GPL-3.0-or-later
// Several accounts: how pref.xml keeps them beside the default one, the names and rules refused, where
// a link is sent, and which account a link of the history is asked about through.
#include "EngineSupport.h"
#include "TestFiles.h"
#include "TestServer.h"
#include "engine/Accounts.h"

#include <QTemporaryDir>
#include <QtTest>

namespace
{

engine::Account Shlink(const std::string& name, const std::string& server, const std::string& key)
{
    engine::Account account;
    account.name = name;
    account.service = "shlink";
    account.server = server;
    account.apiKey = key;
    return account;
}

} // namespace

class TestAccounts : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void anEarlierFileLoadsAndSavesAsItWas();
    void eachAccountKeepsItsOwnSealedKey();
    void namesAndRulesRefused_data();
    void namesAndRulesRefused();
    void hostsMatchRules_data();
    void hostsMatchRules();
    void linksGoWhereTheChoiceOrARuleSays();
    void aDamagedAccountsSectionIsNeverSavedOver();
    void aSaveKeepsWhatAnotherProgramChanged();
    void historyLinksAreAskedThroughTheirOwnAccount();

private:
    std::string Path() const { return dir_->filePath("pref.xml").toStdString(); }
    std::unique_ptr<testsupport::Front> MakeFront(const std::string& apiBase = "http://127.0.0.1:9")
    {
        return std::make_unique<testsupport::Front>(dir_->path(), apiBase);
    }

    std::unique_ptr<QTemporaryDir> dir_;
};

void TestAccounts::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

void TestAccounts::anEarlierFileLoadsAndSavesAsItWas()
{
    // As a version with one account wrote it, every optional element present.
    const std::string earlier =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<settings>\r\n  <login>bob</login>\r\n"
        "  <apikey></apikey>\r\n  <service>kutt</service>\r\n  <server>https://k.example"
        "</server>\r\n  <hotkey>Ctrl+Alt+S</hotkey>\r\n  <domain>s.example</domain>\r\n"
        "  <linkfields>1</linkfields>\r\n  <history>0</history>\r\n  <notify>0</notify>\r\n"
        "  <language>ru</language>\r\n</settings>\n";
    WriteAll(Path(), earlier);
    auto front = MakeFront();
    QVERIFY(front->told.empty());
    QCOMPARE(front->core.Accounts().size(), 1u);
    QCOMPARE(front->core.NameOf(front->core.GetAccount()), std::string("Kutt"));
    front->core.Save();
    QCOMPARE(ReadAll(Path()), earlier);
}

void TestAccounts::eachAccountKeepsItsOwnSealedKey()
{
    {
        auto front = MakeFront();
        front->Use(Shlink("", "https://one.example", "KEY-ONE"));
        QCOMPARE(front->core.AddAccount(Shlink("Work", "https://two.example", "KEY-TWO")).Why(),
                 std::string());
        QCOMPARE(front->core.AddAccount(Shlink("Home", "https://two.example", "KEY-HOME")).Why(),
                 std::string());
        front->core.Save();
    }
    std::string bytes = ReadAll(Path());
    for (const char* key : {"KEY-ONE", "KEY-TWO", "KEY-HOME"})
        QVERIFY2(bytes.find(key) == std::string::npos, bytes.c_str());
    auto front = MakeFront();
    QVERIFY(front->told.empty());
    const std::vector<const engine::Account*> all = front->core.Accounts();
    QCOMPARE(all.size(), 3u);
    QCOMPARE(all[1]->name, std::string("Work"));
    QCOMPARE(all[1]->apiKey, std::string("KEY-TWO"));
    QCOMPARE(all[2]->apiKey, std::string("KEY-HOME"));
    QVERIFY(!all[1]->id.empty() && all[1]->id != all[2]->id);

    // Renamed, the key still opens; swapped into the other account's element (same service, same
    // server), neither opens, and both are said to be unusable.
    QCOMPARE(front->core.RenameAccount("work", "Office").Why(), std::string());
    front->core.Save();
    front = MakeFront();
    QCOMPARE(front->core.FindAccount("office")->apiKey, std::string("KEY-TWO"));
    bytes = ReadAll(Path());
    const auto sealedAt = [&bytes](std::size_t from) {
        const std::size_t open = bytes.find("<apikey>", bytes.find("<account>", from)) + 8;
        return std::pair{open, bytes.find("</apikey>", open) - open};
    };
    const auto [first, firstLength] = sealedAt(0);
    const auto [second, secondLength] = sealedAt(first);
    const std::string a = bytes.substr(first, firstLength);
    const std::string b = bytes.substr(second, secondLength);
    bytes.replace(second, secondLength, a);
    bytes.replace(first, firstLength, b);
    WriteAll(Path(), bytes);
    front = MakeFront();
    QCOMPARE(front->told.size(), 2u);
    QVERIFY(front->core.FindAccount("Office")->apiKey.empty());
    QVERIFY(front->core.FindAccount("Home")->apiKey.empty());
    QCOMPARE(front->core.FindAccount("Kutt"), nullptr);
    QCOMPARE(front->core.GetAccount().apiKey, std::string("KEY-ONE"));
    // Kept as they were until keys are entered again (the default account's key is sealed anew).
    front->core.Save();
    const std::string saved = ReadAll(Path());
    QCOMPARE(saved.substr(saved.find("<accounts>")), bytes.substr(bytes.find("<accounts>")));
}

void TestAccounts::namesAndRulesRefused_data()
{
    QTest::addColumn<QString>("name");    // an account added
    QTest::addColumn<QString>("rule");    // a rule added for "Work", when not empty
    QTest::addColumn<QString>("refused"); // part of the reason, "" for accepted
    QTest::newRow("a name taken, case aside") << " work "
                                              << ""
                                              << "already";
    QTest::newRow("a blank name") << "   "
                                  << ""
                                  << "needs a name";
    QTest::newRow("a line break") << "A\nB"
                                  << ""
                                  << "control character";
    QTest::newRow("65 characters") << QString(65, 'x') << ""
                                   << "64 characters";
    QTest::newRow("10,000 characters") << QString(10000, QChar(0x436)) << ""
                                       << "64 characters";
    QTest::newRow("64 letters beyond ASCII") << QString(64, QChar(0x436)) << ""
                                             << "";
    QTest::newRow("every host") << ""
                                << "*"
                                << "every host";
    QTest::newRow("every host, dotted") << ""
                                        << "*.*"
                                        << "every host";
    QTest::newRow("a scheme and path") << ""
                                       << "https://example.org/x"
                                       << "not a host name";
    QTest::newRow("a blank inside") << ""
                                    << "exa mple.org"
                                    << "not a host name";
    QTest::newRow("hosts under one") << ""
                                     << "*.example.org"
                                     << "";
    QTest::newRow("an IDN host") << "" << QString::fromUtf8("пример.рф") << "";
}

void TestAccounts::namesAndRulesRefused()
{
    QFETCH(QString, name);
    QFETCH(QString, rule);
    QFETCH(QString, refused);
    auto front = MakeFront();
    front->Use(Shlink("", "https://one.example", "K"));
    QCOMPARE(front->core.AddAccount(Shlink("Work", "https://two.example", "K2")).Why(), std::string());
    const std::string why =
        (rule.isEmpty() ? front->core.AddAccount(Shlink(name.toStdString(), "https://three.example", "K3"))
                        : front->core.AddRule(rule.toStdString(), "Work"))
            .Why();
    QVERIFY2(refused.isEmpty() ? why.empty() : QString::fromStdString(why).contains(refused), why.c_str());
    // Nothing refused was kept.
    QCOMPARE(front->core.Accounts().size(), refused.isEmpty() && rule.isEmpty() ? 3u : 2u);
    QCOMPARE(front->core.Rules().size(), refused.isEmpty() && !rule.isEmpty() ? 1u : 0u);
}

void TestAccounts::hostsMatchRules_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("matches");
    QTest::newRow("the host itself") << "example.org"
                                     << "https://example.org/a" << true;
    QTest::newRow("case aside") << "Example.ORG"
                                << "https://EXAMPLE.org/a" << true;
    QTest::newRow("not a host under it") << "example.org"
                                         << "https://a.example.org/" << false;
    QTest::newRow("under a wildcard") << "*.example.org"
                                      << "http://a.b.example.org:8080/x" << true;
    QTest::newRow("the wildcard's own host") << "*.example.org"
                                             << "https://example.org" << true;
    QTest::newRow("a longer name") << "*.example.org"
                                   << "https://badexample.org/" << false;
    QTest::newRow("the name in the path") << "example.org"
                                          << "https://evil.test/example.org" << false;
    QTest::newRow("the name as a user") << "example.org"
                                        << "https://example.org@evil.test/" << false;
    // Where a browser would go: no scheme, a port, a final dot, a backslash before a user part.
    QTest::newRow("no scheme") << "*.corp.example"
                               << "intranet.corp.example/secret" << true;
    QTest::newRow("no scheme, a port") << "good.example"
                                       << "good.example:443/x" << true;
    QTest::newRow("a final dot") << "*.corp.example"
                                 << "https://intranet.corp.example./" << true;
    QTest::newRow("a backslash before @") << "*.corp.example"
                                          << "http://intranet.corp.example\\@evil.example/" << true;
    QTest::newRow("a backslash before @, the other host")
        << "evil.example"
        << "http://intranet.corp.example\\@evil.example/" << false;
    QTest::newRow("percent escapes in the host") << "corp.example"
                                                 << "https://corp.%65xample/" << true;
    QTest::newRow("another scheme") << "corp.example"
                                    << "ftp://corp.example/" << false;
    QTest::newRow("IDN as typed and as sent")
        << QString::fromUtf8("*.пример.рф") << "https://a.xn--e1afmkfd.xn--p1ai/" << true;
}

void TestAccounts::hostsMatchRules()
{
    QFETCH(QString, pattern);
    QFETCH(QString, link);
    QFETCH(bool, matches);
    QCOMPARE(engine::HostMatches(pattern.toStdString(), link.toStdString()), matches);
}

void TestAccounts::linksGoWhereTheChoiceOrARuleSays()
{
    // Two servers of one service, each answering with its own short link and seeing only its own key.
    TestServer one;
    TestServer two;
    one.SetAnswer(testsupport::SuccessFor("shlink", "https://one.example/a"));
    two.SetAnswer(testsupport::SuccessFor("shlink", "https://two.example/b"));
    auto front = MakeFront();
    front->Use(Shlink("", one.BaseAddress(), "KEY-ONE"));
    QCOMPARE(front->core.AddAccount(Shlink("Work", two.BaseAddress(), "KEY-TWO")).Why(), std::string());
    QCOMPARE(front->core.AddRule("*.work.example", "Work", "w.example").Why(), std::string());

    QCOMPARE(front->Shorten("https://docs.work.example/x"), std::string("https://two.example/b"));
    QCOMPARE(front->Shorten("https://elsewhere.example/x"), std::string("https://one.example/a"));
    QCOMPARE(front->Shorten("intranet.work.example/secret"), std::string("https://two.example/b"));
    // What the window sends as typed holds nothing unseen either.
    QCOMPARE(front->Shorten("https://docs.work.example/a\u202eb"), std::string("<not sent>"));
    engine::LinkChoice chosen;
    chosen.account = "work";
    QCOMPARE(front->Shorten("https://elsewhere.example/y", chosen), std::string("https://two.example/b"));
    chosen.account = "Shlink"; // the default account, by its service's name
    QCOMPARE(front->Shorten("https://docs.work.example/y", chosen), std::string("https://one.example/a"));
    chosen.account = "Nobody";
    QCOMPARE(front->Shorten("https://docs.work.example/z", chosen), std::string("<not sent>"));

    QCOMPARE(one.RequestCount(), 2u);
    QCOMPARE(two.RequestCount(), 3u);
    for (const auto& request : one.Requests())
        QCOMPARE(request.Header("X-Api-Key"), std::string("KEY-ONE"));
    for (const auto& request : two.Requests())
        QCOMPARE(request.Header("X-Api-Key"), std::string("KEY-TWO"));
    // The rule's domain went with the link it routed, and the history knows which account made each.
    QVERIFY(two.Requests()[0].body.find("w.example") != std::string::npos);
    const std::vector<engine::HistoryEntry> made = front->core.GetHistory().Search({});
    QCOMPARE(made.size(), 5u);
    QCOMPARE(made[4].account, front->core.FindAccount("Work")->id);
    QCOMPARE(made[2].account, front->core.FindAccount("Work")->id);
    QCOMPARE(made[3].account, std::string());
}

void TestAccounts::aDamagedAccountsSectionIsNeverSavedOver()
{
    const std::string damaged =
        "<settings><login>bob</login><apikey></apikey><accounts><account><name><b>x</b>"
        "</name></account></accounts></settings>";
    WriteAll(Path(), damaged);
    auto front = MakeFront();
    QCOMPARE(front->core.GetAccount().login, std::string("bob"));
    QCOMPARE(front->told.size(), 1u);
    QVERIFY2(QString::fromStdString(front->told[0]).contains("only the default account is used"),
             front->told[0].c_str());
    QVERIFY_THROWS_EXCEPTION(std::exception, front->core.Save());
    QCOMPARE(ReadAll(Path()), damaged);
}

void TestAccounts::aSaveKeepsWhatAnotherProgramChanged()
{
    {
        auto setUp = MakeFront();
        setUp->Use(Shlink("Pub", "https://one.example", "KEY-PUB"));
        QCOMPARE(setUp->core.AddAccount(Shlink("Work", "https://two.example", "KEY-WORK")).Why(),
                 std::string());
        QCOMPARE(setUp->core.AddRule("*.corp.example", "Work").Why(), std::string());
        setUp->core.Save();
    }
    // The window reads the file; the command line then changes the default, a key and a name.
    auto window = MakeFront();
    const engine::Account shown = window->core.GetAccount();
    {
        auto cli = MakeFront();
        QCOMPARE(cli->core.MakeDefault("Work").Why(), std::string());
        cli->core.SetKey(cli->core.FindAccount("Pub")->id, "KEY-PUB-2");
        QCOMPARE(cli->core.RenameAccount("Work", "Office").Why(), std::string());
        QVERIFY(cli->core.Save().empty());
    }
    // Pref's OK in the window: only the shortcut and Pub's domain were changed there.
    engine::Account updated = shown;
    updated.hotkey = "Ctrl+Alt+K";
    updated.domain = "p.example";
    window->core.Confirm(shown, updated, false);
    QVERIFY(window->core.Save().empty());
    // The window holds what the file holds now, and so does the next program.
    const auto next = MakeFront();
    for (engine::Core* core : {&window->core, &next->core}) {
        QCOMPARE(core->Accounts().size(), 2u);
        QCOMPARE(core->NameOf(core->GetAccount()), std::string("Office"));
        QCOMPARE(core->GetAccount().apiKey, std::string("KEY-WORK"));
        QCOMPARE(core->GetAccount().hotkey, std::string("Ctrl+Alt+K"));
        const engine::Account* pub = core->FindAccount("Pub");
        QVERIFY(pub);
        QCOMPARE(pub->apiKey, std::string("KEY-PUB-2"));
        QCOMPARE(pub->domain, std::string("p.example"));
        QCOMPARE(core->AccountFor("https://intranet.corp.example/", {}), &core->GetAccount());
    }

    // Changes that no longer fit are said and left out; the rest is kept.
    auto first = MakeFront();
    auto second = MakeFront();
    QCOMPARE(first->core.AddAccount(Shlink("Home", "https://three.example", "K3")).Why(), std::string());
    QCOMPARE(first->core.AddAccount(Shlink("Spare", "https://three.example", "K4")).Why(), std::string());
    QCOMPARE(second->core.AddAccount(Shlink("home", "https://four.example", "K5")).Why(), std::string());
    QCOMPARE(second->core.RemoveAccount("Pub").Why(), std::string());
    QVERIFY(second->core.Save().empty());
    const std::vector<std::string> lost = first->core.Save();
    QCOMPARE(lost.size(), 1u);
    QVERIFY2(QString::fromStdString(lost[0]).contains("home", Qt::CaseInsensitive), lost[0].c_str());
    auto after = MakeFront();
    QCOMPARE(after->core.Accounts().size(), 3u);
    QCOMPARE(after->core.FindAccount("Home")->server, std::string("https://four.example"));
    QVERIFY(after->core.FindAccount("Spare"));
    QCOMPARE(after->core.FindAccount("Pub"), nullptr);
}

void TestAccounts::historyLinksAreAskedThroughTheirOwnAccount()
{
    auto front = MakeFront();
    front->Use(Shlink("", "https://one.example", "K1"));
    QCOMPARE(front->core.AddAccount(Shlink("Work", "https://two.example", "K2")).Why(), std::string());
    QCOMPARE(front->core.AddAccount(Shlink("Gone", "https://two.example", "K3")).Why(), std::string());
    const std::string work = front->core.FindAccount("Work")->id;
    const std::string gone = front->core.FindAccount("Gone")->id;
    QCOMPARE(front->core.RemoveAccount("Gone").Why(), std::string());
    QVERIFY(front->core.RemoveAccount("Shlink")); // the default stays

    engine::HistoryEntry entry{
        0, 1, "https://example.com/", "https://two.example/s", "shlink", "https://two.example"};
    std::string why;
    entry.account = work;
    QCOMPARE(front->core.AccountOf(entry, &why), front->core.FindAccount("Work"));
    // Made by an account that is gone: no other account of the same server is asked in its place.
    entry.account = gone;
    QCOMPARE(front->core.AccountOf(entry, &why), nullptr);
    QVERIFY2(QString::fromStdString(why).contains("gone"), why.c_str());
    // A link of an older history: the account of its service and server.
    entry.account.clear();
    QCOMPARE(front->core.AccountOf(entry, &why), front->core.FindAccount("Work"));
    entry.server = "https://three.example";
    QCOMPARE(front->core.AccountOf(entry, &why), nullptr);
}

QTEST_GUILESS_MAIN(TestAccounts)
#include "tst_accounts.moc"
