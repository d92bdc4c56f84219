// Sealing the API key: the blob, both master-key sources, and everything that must not open.
#include "platform/DataProtection.h"
#include "toolkit/SysUtils.h"

#include <QTemporaryDir>
#include <QtTest>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

class TestSealing : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void keyFileRoundTripAndBlobLayout();
    void keyFileIsPrivate();
    void refusesKeyFilesOthersCanReach();
    void whatDoesNotOpen_data();
    void whatDoesNotOpen();
    void otherMachineDoesNotOpen();
    void keySourceOutOfReachIsNotNotOurs_data();
    void keySourceOutOfReachIsNotNotOurs();
    void noMachineIdSealsForTheUserAlone();
    void secretServiceSource();

private:
    platform::TDataProtection::Config Config(const QString& machineId = "0123456789abcdef0123456789abcdef");
    std::unique_ptr<QTemporaryDir> dir_;
};

platform::TDataProtection::Config TestSealing::Config(const QString& machineId)
{
    const QString idPath = dir_->filePath("machine-id-" + machineId.left(8));
    std::ofstream(idPath.toStdString()) << machineId.toStdString() << "\n";
    platform::TDataProtection::Config config;
    config.machineIdPath = idPath.toStdString();
    config.keyDirectory = dir_->filePath("data/snipwell").toStdString();
    config.useSecretService = false;
    return config;
}

void TestSealing::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

void TestSealing::keyFileRoundTripAndBlobLayout()
{
    platform::TDataProtection protection(Config());
    const std::string key = "R_0123456789abcdef0123456789abcdef";
    const std::string a = protection.Seal(key);
    const std::string b = protection.Seal(key);
    QVERIFY(protection.LastSealSource() == platform::TDataProtection::KeySource::KeyFile);
    QVERIFY(a != b); // a fresh nonce every time
    QVERIFY(a.find(key) == std::string::npos);
    const QByteArray blob =
        QByteArray::fromBase64(QByteArray::fromStdString(a), QByteArray::AbortOnBase64DecodingErrors);
    QCOMPARE(QByteArray::fromStdString(a), blob.toBase64()); // standard alphabet, padded
    QCOMPARE(blob.size(), qsizetype(2 + 24 + key.size() + 16));
    QCOMPARE(int(blob[0]), 1);
    QCOMPARE(int(blob[1]), 2);
    QVERIFY(!blob.contains("R_0123"));

    QCOMPARE(protection.Unseal(a).value_or("<none>"), key);
    // A second object (as in a new process) finds the same master key.
    platform::TDataProtection again(Config());
    QCOMPARE(again.Unseal(b).value_or("<none>"), key);
    QCOMPARE(again.Unseal(again.Seal("")).value_or("<none>"), std::string());
}

void TestSealing::keyFileIsPrivate()
{
    platform::TDataProtection protection(Config());
    protection.Seal("x");
    struct stat dirStat {
    }, fileStat{};
    QCOMPARE(::stat(dir_->filePath("data/snipwell").toLocal8Bit().constData(), &dirStat), 0);
    QCOMPARE(::stat(dir_->filePath("data/snipwell/master.key").toLocal8Bit().constData(), &fileStat), 0);
    QCOMPARE(dirStat.st_mode & 0777, 0700u);
    QCOMPARE(fileStat.st_mode & 0777, 0600u);
    QCOMPARE(fileStat.st_size, off_t(32));
}

void TestSealing::refusesKeyFilesOthersCanReach()
{
    const std::string keyFile = dir_->filePath("data/snipwell/master.key").toStdString();
    platform::TDataProtection protection(Config());
    const std::string sealed = protection.Seal("secret");

    QVERIFY(::chmod(keyFile.c_str(), 0644) == 0);
    QVERIFY_THROWS_EXCEPTION(toolkit::Exception, protection.Seal("secret"));
    QVERIFY(!protection.Unseal(sealed).has_value());
    QVERIFY(::chmod(keyFile.c_str(), 0600) == 0);
    QCOMPARE(protection.Unseal(sealed).value_or(""), std::string("secret"));

    // A link planted in place of the key file is not followed.
    const std::string elsewhere = dir_->filePath("elsewhere.key").toStdString();
    QVERIFY(::rename(keyFile.c_str(), elsewhere.c_str()) == 0);
    QVERIFY(::symlink(elsewhere.c_str(), keyFile.c_str()) == 0);
    QVERIFY_THROWS_EXCEPTION(toolkit::Exception, protection.Seal("secret"));
    QVERIFY(!protection.Unseal(sealed).has_value());
}

void TestSealing::whatDoesNotOpen_data()
{
    QTest::addColumn<int>("flipAt"); // -1: use `text` as it is
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("version byte") << 0 << QByteArray();
    QTest::newRow("source byte") << 1 << QByteArray();
    QTest::newRow("nonce") << 5 << QByteArray();
    QTest::newRow("ciphertext") << 30 << QByteArray();
    QTest::newRow("tag") << -2 << QByteArray();
    QTest::newRow("not base64") << -1 << QByteArray("R_abc-def!");
    QTest::newRow("base64 but short") << -1 << QByteArray("AQI=");
    QTest::newRow("unpadded") << -1 << QByteArray("AQIAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
}

void TestSealing::whatDoesNotOpen()
{
    QFETCH(int, flipAt);
    QFETCH(QByteArray, text);
    platform::TDataProtection protection(Config());
    std::string sealed;
    if (flipAt == -1) {
        sealed = text.toStdString();
        protection.Seal("make the master key");
    } else {
        QByteArray blob = QByteArray::fromBase64(QByteArray::fromStdString(protection.Seal("secret-key")));
        const int at = flipAt >= 0 ? flipAt : int(blob.size()) + flipAt;
        blob[at] = char(blob[at] ^ 0x01);
        sealed = blob.toBase64().toStdString();
    }
    QVERIFY(!protection.Unseal(sealed).has_value());
}

void TestSealing::otherMachineDoesNotOpen()
{
    platform::TDataProtection here(Config("0123456789abcdef0123456789abcdef"));
    const std::string sealed = here.Seal("secret");
    // Same user, same key file, another machine id.
    platform::TDataProtection there(Config("fedcba9876543210fedcba9876543210"));
    QVERIFY(!there.Unseal(sealed).has_value());
    QCOMPARE(here.Unseal(sealed).value_or(""), std::string("secret"));
}

void TestSealing::keySourceOutOfReachIsNotNotOurs_data()
{
    // What happens to the key file after sealing; what Open must then say, and the reason's key words.
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");
    using S = platform::TDataProtection::Opened::Status;
    QTest::newRow("nothing") << "" << int(S::Opened) << "";
    QTest::newRow("key file missing") << "remove" << int(S::SourceUnavailable) << "master.key is missing";
    QTest::newRow("key file readable by others") << "chmod" << int(S::SourceUnavailable) << "not private";
    QTest::newRow("key file of the wrong size") << "truncate" << int(S::SourceUnavailable) << "wrong size";
    QTest::newRow("machine id gone") << "machine-id" << int(S::SourceUnavailable) << "machine id";
    QTest::newRow("another master key") << "replace" << int(S::NotSealedHere) << "";
}

void TestSealing::keySourceOutOfReachIsNotNotOurs()
{
    QFETCH(QString, change);
    QFETCH(int, status);
    QFETCH(QString, reason);
    auto config = Config();
    const std::string sealed = platform::TDataProtection(config).Seal("secret");
    const std::string keyFile = config.keyDirectory + "/master.key";
    if (change == "remove")
        QVERIFY(::unlink(keyFile.c_str()) == 0);
    else if (change == "chmod")
        QVERIFY(::chmod(keyFile.c_str(), 0644) == 0);
    else if (change == "truncate")
        QVERIFY(::truncate(keyFile.c_str(), 16) == 0);
    else if (change == "machine-id")
        QVERIFY(::unlink(config.machineIdPath.c_str()) == 0);
    else if (change == "replace")
        std::ofstream(keyFile, std::ios::binary | std::ios::trunc) << std::string(32, 'x');

    const auto opened = platform::TDataProtection(config).Open(sealed);
    QCOMPARE(int(opened.status), status);
    if (status == int(platform::TDataProtection::Opened::Status::Opened))
        QCOMPARE(opened.secret, std::string("secret"));
    else
        QVERIFY(opened.secret.empty());
    QVERIFY2(QString::fromStdString(opened.reason).contains(reason), opened.reason.c_str());
    QVERIFY(opened.reason.find("secret") == std::string::npos);
}

void TestSealing::noMachineIdSealsForTheUserAlone()
{
    // Containers often have no machine id: sealing still works, bound to the user, and says so.
    auto config = Config();
    config.machineIdPath = dir_->filePath("no-such-machine-id").toStdString();
    platform::TDataProtection protection(config);
    const std::string sealed = protection.Seal("secret");
    QCOMPARE(int(QByteArray::fromBase64(QByteArray::fromStdString(sealed))[0]), 2);
    QCOMPARE(protection.Unseal(sealed).value_or(""), std::string("secret"));
    // A machine id that turns up later does not matter to such a blob.
    QCOMPARE(platform::TDataProtection(Config()).Unseal(sealed).value_or(""), std::string("secret"));
}

void TestSealing::secretServiceSource()
{
    if (qgetenv("SNIPWELL_TEST_SECRET_SERVICE") != "1")
        QSKIP("runs in the sealing_secret_service entry, inside its own D-Bus session and keyring");
    auto config = Config();
    config.useSecretService = true;
    platform::TDataProtection protection(config);
    QVERIFY(protection.SecretServiceAvailable());
    const std::string sealed = protection.Seal("key-in-keyring");
    QVERIFY(protection.LastSealSource() == platform::TDataProtection::KeySource::SecretService);
    QCOMPARE(int(QByteArray::fromBase64(QByteArray::fromStdString(sealed))[1]), 1);
    QVERIFY(!QFile::exists(dir_->filePath("data/snipwell/master.key")));
    QCOMPARE(platform::TDataProtection(config).Unseal(sealed).value_or(""), std::string("key-in-keyring"));

    // The blob names its source: without the Secret Service it does not open, even with a key file,
    // and it reads as out of reach, not as a key in the clear.
    auto fileOnly = config;
    fileOnly.useSecretService = false;
    platform::TDataProtection noService(fileOnly);
    noService.Seal("make a key file");
    QVERIFY(!noService.Unseal(sealed).has_value());
    QVERIFY(noService.Open(sealed).status == platform::TDataProtection::Opened::Status::SourceUnavailable);
}

QTEST_GUILESS_MAIN(TestSealing)
#include "tst_sealing.moc"
