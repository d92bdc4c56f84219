// SPDX-License-Identifier: GPL-3.0-or-later
// Sealing the API key: the blob, both master-key sources, and everything that must not open.
#include "system/DataProtection.h"
#include "system/SysUtils.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <fstream>
#include <sodium.h>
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
    void sealedForOnePurposeOnly();
    void blobsOfOlderBuildsStillOpen();
    void firstSealsAtOnceShareOneKeyFile();
    void keyFilesThatAreInTheWay();
    void secretServiceSource();
    void aSilentKeyringCostsOneBoundedWait();

private:
    sys::DataProtection::Config Config(const QString& machineId = "0123456789abcdef0123456789abcdef");
    std::unique_ptr<QTemporaryDir> dir_;
};

sys::DataProtection::Config TestSealing::Config(const QString& machineId)
{
    const QString idPath = dir_->filePath("machine-id-" + machineId.left(8));
    std::ofstream(idPath.toStdString()) << machineId.toStdString() << "\n";
    sys::DataProtection::Config config;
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
    sys::DataProtection protection(Config());
    const std::string key = "R_0123456789abcdef0123456789abcdef";
    const std::string a = protection.Seal(key);
    const std::string b = protection.Seal(key);
    QVERIFY(protection.LastSealSource() == sys::DataProtection::KeySource::KeyFile);
    QVERIFY(a != b); // a fresh nonce every time
    QVERIFY(a.find(key) == std::string::npos);
    const QByteArray blob =
        QByteArray::fromBase64(QByteArray::fromStdString(a), QByteArray::AbortOnBase64DecodingErrors);
    QCOMPARE(QByteArray::fromStdString(a), blob.toBase64());        // standard alphabet, padded
    QCOMPARE(blob.size(), qsizetype(2 + 2 + 24 + key.size() + 16)); // no purpose given: its length is 0
    QCOMPARE(int(blob[0]), 3);
    QCOMPARE(int(blob[1]), 2);
    QCOMPARE(blob.mid(2, 2), QByteArray("\0\0", 2));
    QVERIFY(!blob.contains("R_0123"));

    QCOMPARE(protection.Unseal(a).value_or("<none>"), key);
    // A second object (as in a new process) finds the same master key.
    sys::DataProtection again(Config());
    QCOMPARE(again.Unseal(b).value_or("<none>"), key);
    QCOMPARE(again.Unseal(again.Seal("")).value_or("<none>"), std::string());
}

void TestSealing::keyFileIsPrivate()
{
    sys::DataProtection protection(Config());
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
    sys::DataProtection protection(Config());
    const std::string sealed = protection.Seal("secret");

    QVERIFY(::chmod(keyFile.c_str(), 0644) == 0);
    QVERIFY_THROWS_EXCEPTION(sys::Exception, protection.Seal("secret"));
    QVERIFY(!protection.Unseal(sealed).has_value());
    QVERIFY(::chmod(keyFile.c_str(), 0600) == 0);
    QCOMPARE(protection.Unseal(sealed).value_or(""), std::string("secret"));

    // A link planted in place of the key file is not followed.
    const std::string elsewhere = dir_->filePath("elsewhere.key").toStdString();
    QVERIFY(::rename(keyFile.c_str(), elsewhere.c_str()) == 0);
    QVERIFY(::symlink(elsewhere.c_str(), keyFile.c_str()) == 0);
    QVERIFY_THROWS_EXCEPTION(sys::Exception, protection.Seal("secret"));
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
    sys::DataProtection protection(Config());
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
    sys::DataProtection here(Config("0123456789abcdef0123456789abcdef"));
    const std::string sealed = here.Seal("secret");
    // Same user, same key file, another machine id.
    sys::DataProtection there(Config("fedcba9876543210fedcba9876543210"));
    QVERIFY(!there.Unseal(sealed).has_value());
    QCOMPARE(here.Unseal(sealed).value_or(""), std::string("secret"));
}

void TestSealing::keySourceOutOfReachIsNotNotOurs_data()
{
    // What happens to the key file after sealing; what Open must then say, and the reason's key words.
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");
    using S = sys::DataProtection::Opened::Status;
    QTest::newRow("nothing") << "" << int(S::Opened) << "";
    QTest::newRow("key file missing") << "remove" << int(S::SourceUnavailable) << "master.key is missing";
    QTest::newRow("key file readable by others") << "chmod" << int(S::SourceUnavailable) << "not private";
    QTest::newRow("key file of the wrong size") << "truncate" << int(S::SourceUnavailable) << "wrong size";
    QTest::newRow("machine id gone") << "machine-id" << int(S::SourceUnavailable) << "machine id";
    QTest::newRow("another master key") << "replace" << int(S::DoesNotOpen) << "another user";
}

void TestSealing::keySourceOutOfReachIsNotNotOurs()
{
    QFETCH(QString, change);
    QFETCH(int, status);
    QFETCH(QString, reason);
    auto config = Config();
    const std::string sealed = sys::DataProtection(config).Seal("secret");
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

    const auto opened = sys::DataProtection(config).Open(sealed);
    QCOMPARE(int(opened.status), status);
    if (status == int(sys::DataProtection::Opened::Status::Opened))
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
    sys::DataProtection protection(config);
    const std::string sealed = protection.Seal("secret");
    QCOMPARE(int(QByteArray::fromBase64(QByteArray::fromStdString(sealed))[0]), 4);
    QCOMPARE(protection.Unseal(sealed).value_or(""), std::string("secret"));
    // A machine id that turns up later does not matter to such a blob.
    QCOMPARE(sys::DataProtection(Config()).Unseal(sealed).value_or(""), std::string("secret"));
}

void TestSealing::sealedForOnePurposeOnly()
{
    // A key entered for one service and server opens only for them: a server changed behind the user's
    // back does not get it, and the purpose written in the blob cannot be changed to match.
    sys::DataProtection protection(Config());
    const std::string sealed = protection.Seal("secret", "kutt\nhttps://mine.example");
    using S = sys::DataProtection::Opened::Status;
    const auto same = protection.Open(sealed, "kutt\nhttps://mine.example");
    QCOMPARE(int(same.status), int(S::Opened));
    QCOMPARE(same.secret, std::string("secret"));
    const auto moved = protection.Open(sealed, "kutt\nhttps://theirs.example");
    QCOMPARE(int(moved.status), int(S::OtherPurpose));
    QCOMPARE(moved.sealedFor, std::string("kutt\nhttps://mine.example"));
    QVERIFY(!protection.Unseal(sealed, "shlink\nhttps://mine.example").has_value());

    // The purpose rewritten inside the blob, same length: the tag no longer holds.
    QByteArray blob = QByteArray::fromBase64(QByteArray::fromStdString(sealed));
    const qsizetype at = blob.indexOf("mine");
    QVERIFY(at > 0);
    blob.replace(at, 4, "evil");
    const auto forged = protection.Open(blob.toBase64().toStdString(), "kutt\nhttps://evil.example");
    QCOMPARE(int(forged.status), int(S::DoesNotOpen));
    QVERIFY(forged.secret.empty());
}

void TestSealing::blobsOfOlderBuildsStillOpen()
{
    // Sealed by a build that bound no purpose (version 1: the two header bytes as associated data): it
    // opens for any purpose, so the next save can seal it anew.
    auto config = Config();
    sys::DataProtection protection(config);
    protection.Seal("make the master key");
    std::ifstream keyFile(config.keyDirectory + "/master.key", std::ios::binary);
    unsigned char master[32];
    QVERIFY(keyFile.read(reinterpret_cast<char*>(master), 32));
    const std::string label = "snipwell/apikey/v1\n0123456789abcdef0123456789abcdef";
    unsigned char key[32];
    crypto_generichash(key, 32, reinterpret_cast<const unsigned char*>(label.data()), label.size(), master,
                       32);
    const std::string secret = "old-key";
    QByteArray blob(2 + 24 + int(secret.size()) + 16, '\0');
    auto* bytes = reinterpret_cast<unsigned char*>(blob.data());
    bytes[0] = 1;
    bytes[1] = 2;
    randombytes_buf(bytes + 2, 24);
    unsigned long long length = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(bytes + 26, &length,
                                               reinterpret_cast<const unsigned char*>(secret.data()),
                                               secret.size(), bytes, 2, nullptr, bytes + 2, key);
    const auto opened = protection.Open(blob.toBase64().toStdString(), "kutt\nhttps://any.example");
    QCOMPARE(int(opened.status), int(sys::DataProtection::Opened::Status::Opened));
    QCOMPARE(opened.secret, secret);
}

void TestSealing::firstSealsAtOnceShareOneKeyFile()
{
    // Several first saves at once (two windows, a window and a script): each one must seal, and with the
    // same master key; none may see a key file that is still being written.
    auto config = Config();
    std::vector<std::unique_ptr<QProcess>> sealers;
    for (int i = 0; i < 8; ++i) {
        auto sealer = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SNIPWELL_TEST_SEAL_ONCE", QString::fromStdString(config.keyDirectory));
        env.insert("SNIPWELL_TEST_MACHINE_ID", QString::fromStdString(config.machineIdPath));
        sealer->setProcessEnvironment(env);
        sealers.push_back(std::move(sealer));
    }
    for (auto& sealer : sealers)
        sealer->start(QCoreApplication::applicationFilePath(), {});
    sys::DataProtection protection(config);
    for (auto& sealer : sealers) {
        QVERIFY(sealer->waitForFinished(30000));
        const QByteArray errors = sealer->readAllStandardError();
        QVERIFY2(sealer->exitCode() == 0, errors.constData());
        const std::string sealed = sealer->readAllStandardOutput().trimmed().toStdString();
        QCOMPARE(protection.Unseal(sealed).value_or("<none>"), std::string("raced"));
    }
    QCOMPARE(QDir(QString::fromStdString(config.keyDirectory)).entryList(QDir::Files),
             QStringList({"master.key"}));
}

void TestSealing::keyFilesThatAreInTheWay()
{
    auto config = Config();
    const std::string keyFile = config.keyDirectory + "/master.key";
    QVERIFY(QDir().mkpath(QString::fromStdString(config.keyDirectory)));
    ::chmod(config.keyDirectory.c_str(), 0700);
    // An empty key file, as a crash of an older build left it, sealed nothing: it is made anew.
    std::ofstream(keyFile).close();
    QVERIFY(::chmod(keyFile.c_str(), 0600) == 0);
    sys::DataProtection protection(config);
    QCOMPARE(protection.Unseal(protection.Seal("after a crash")).value_or(""), std::string("after a crash"));
    struct stat st {
    };
    QVERIFY(::stat(keyFile.c_str(), &st) == 0);
    QCOMPARE(st.st_size, off_t(32));

    // A FIFO in its place: refused at once, instead of waiting for a writer that never comes.
    QVERIFY(::unlink(keyFile.c_str()) == 0);
    QVERIFY(::mkfifo(keyFile.c_str(), 0600) == 0);
    try {
        protection.Seal("x");
        QFAIL("sealed with a FIFO as the key file");
    } catch (const sys::Exception& e) {
        QVERIFY2(QString(e.what()).contains("not a regular file"), e.what());
    }
}

void TestSealing::secretServiceSource()
{
    if (qgetenv("SNIPWELL_TEST_SECRET_SERVICE") != "1")
        QSKIP("runs in the sealing_secret_service entry, inside its own D-Bus session and keyring");
    auto config = Config();
    config.useSecretService = true;
    sys::DataProtection protection(config);
    QVERIFY(protection.SecretServiceAvailable());
    const std::string sealed = protection.Seal("key-in-keyring");
    QVERIFY(protection.LastSealSource() == sys::DataProtection::KeySource::SecretService);
    QCOMPARE(int(QByteArray::fromBase64(QByteArray::fromStdString(sealed))[1]), 1);
    QVERIFY(!QFile::exists(dir_->filePath("data/snipwell/master.key")));
    QCOMPARE(sys::DataProtection(config).Unseal(sealed).value_or(""), std::string("key-in-keyring"));

    // The blob names its source: without the Secret Service it does not open, even with a key file,
    // and it reads as out of reach, not as a key in the clear.
    auto fileOnly = config;
    fileOnly.useSecretService = false;
    sys::DataProtection noService(fileOnly);
    noService.Seal("make a key file");
    QVERIFY(!noService.Unseal(sealed).has_value());
    QVERIFY(noService.Open(sealed).status == sys::DataProtection::Opened::Status::SourceUnavailable);
}

void TestSealing::aSilentKeyringCostsOneBoundedWait()
{
    if (qgetenv("SNIPWELL_TEST_SECRET_SERVICE") != "silent")
        QSKIP("runs in the sealing_silent_keyring entry, with a secret service that never answers");
    const QString log = qEnvironmentVariable("SNIPWELL_TEST_SECRET_LOG");
    const auto calls = [&] {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : qsizetype(-1);
    };
    auto config = Config();
    config.useSecretService = true;
    sys::DataProtection protection(config);
    // The first seal waits for the keyring, gives up and falls back to the key file.
    const std::string sealed = protection.Seal("key-one");
    QVERIFY(protection.LastSealSource() == sys::DataProtection::KeySource::KeyFile);
    const qsizetype afterFirst = calls();
    QVERIFY2(afterFirst > 1, "the secret service was never asked"); // "ready" and at least one call
    // The fallback holds for the run: the keyring is not asked again, by this sealer or another.
    sys::DataProtection again(config);
    QVERIFY(!again.SecretServiceAvailable());
    again.Seal("key-two");
    QVERIFY(again.LastSealSource() == sys::DataProtection::KeySource::KeyFile);
    QCOMPARE(again.Unseal(sealed).value_or(""), std::string("key-one"));
    QCOMPARE(calls(), afterFirst);
}

int main(int argc, char** argv)
{
    // One of the sealers that firstSealsAtOnceShareOneKeyFile starts together.
    if (const char* keys = std::getenv("SNIPWELL_TEST_SEAL_ONCE")) {
        try {
            sys::DataProtection::Config config;
            config.keyDirectory = keys;
            config.machineIdPath = std::getenv("SNIPWELL_TEST_MACHINE_ID");
            config.useSecretService = false;
            std::printf("%s\n", sys::DataProtection(config).Seal("raced").c_str());
            return 0;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
    }
    QCoreApplication app(argc, argv);
    TestSealing test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_sealing.moc"
