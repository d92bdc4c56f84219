// SPDX-License-Identifier: GPL-3.0-or-later
// Pure functions: trimming, the toolkit's integer conversion, the query encoder and the box texts.
#include "desktop/SingleInstance.h"
#include "desktop/WaylandSession.h"
#include "engine/QueryEncoding.h"
#include "system/InstanceSocket.h"
#include "system/SysUtils.h"
#include "toolkit/Application.h"
#include "toolkit/Dialogs.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace std::string_literals;

// Runs small functions over tables of inputs, then drives the single-instance socket with real
// peers and real folders. Qt Test calls the slots in the order they are declared, and runs a slot
// once per row of the slot that bears its name plus "_data". QFETCH finds a column by its name, so
// a column and its fetch must agree in name and type. Tables hold QByteArray or QString, turned
// into std::string at the call. The last two tests change environment variables of the whole
// process, so their place at the end matters to whatever is added after them.
class TestBasics : public QObject
{
    Q_OBJECT
private slots:
    void encodeQueryValue_data();
    void encodeQueryValue();
    void encodeKeepsCallerStringAndEveryByte();
    void percentEscapeIsUpperCaseAndTerminated();
    void strToInt_data();
    void strToInt();
    void trim_data();
    void trim();
    void outsideTextIsShownInert_data();
    void outsideTextIsShownInert();
    void applicationTitle_data();
    void applicationTitle();
    void errorBoxFullStop_data();
    void errorBoxFullStop();
    void qtPlatformForTheSession_data();
    void qtPlatformForTheSession();
    void instanceSocketWaitsForNoPeer();
    void aSocketFolderOthersMadeIsRefusedAndSaid();
};

// The rows fix the rule: ASCII letters, digits and the underscore stay, a space becomes a plus,
// and other bytes become a percent sign with two hex digits. Hyphen, dot and tilde are escaped
// too, though many URL encoders leave them.
void TestBasics::encodeQueryValue_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("space") << QByteArray("a b") << QByteArray("a+b");
    QTest::newRow("two spaces") << QByteArray("a  b") << QByteArray("a++b");
    QTest::newRow("url punctuation") << QByteArray("a-b.c/d?e=1&f")
                                     << QByteArray("a%2Db%2Ec%2Fd%3Fe%3D1%26f");
    QTest::newRow("kept set") << QByteArray("AZaz09_") << QByteArray("AZaz09_");
    QTest::newRow("percent") << QByteArray("%") << QByteArray("%25");
    QTest::newRow("plus") << QByteArray("+") << QByteArray("%2B");
    QTest::newRow("tilde and star") << QByteArray("~*") << QByteArray("%7E%2A");
    QTest::newRow("line feed") << QByteArray("\n") << QByteArray("%0A");
    QTest::newRow("high byte") << QByteArray("\xE9") << QByteArray("%E9");
    // The length is given because the constructor would otherwise stop at the nul and make this
    // row the same as the empty one.
    QTest::newRow("nul byte") << QByteArray("\0", 1) << QByteArray("%00");
    QTest::newRow("leading spaces kept") << QByteArray("  x") << QByteArray("++x");
    // Escaping goes by byte, not by character: this letter is D0 B6 in UTF-8, so it gives two
    // escapes.
    QTest::newRow("utf-8 cyrillic") << QByteArray("ж") << QByteArray("%D0%B6");
    QTest::newRow("link") << QByteArray("http://www.test.com/a b?q=1")
                          << QByteArray("http%3A%2F%2Fwww%2Etest%2Ecom%2Fa+b%3Fq%3D1");
}

void TestBasics::encodeQueryValue()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    const std::string out = EncodeQueryValue(input.toStdString());
    QCOMPARE(QByteArray::fromStdString(out), expected);
}

void TestBasics::encodeKeepsCallerStringAndEveryByte()
{
    // Holds the 256 byte values once each, beginning with a nul, so an encoder that stops at a nul
    // would return far too little. The expected size is 63 + 1 + 192 * 3 = 640.
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    const std::string copy = all;
    const std::string out = EncodeQueryValue(all);
    QCOMPARE(all, copy);
    // Only the 63 kept characters and the space escape nothing; every other byte takes three.
    QCOMPARE(out.size(), 63u + 1u + (256u - 64u) * 3u);
    // The cast matters: isalnum is undefined for a negative value, which a plain char above 0x7F
    // can be.
    for (char c : out)
        QVERIFY(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '+' || c == '%');
}

// The result must hold a percent sign, two digits and a nul. The nul at index 3 is checked first,
// since the QByteArray made from the bare pointer reads up to it. For b = 10 the expected text
// goes from "a" to "0a" to "0A", giving "%0A".
void TestBasics::percentEscapeIsUpperCaseAndTerminated()
{
    for (int b = 0; b < 256; ++b) {
        const auto e = PercentEscape(static_cast<std::uint8_t>(b));
        QCOMPARE(e[3], '\0');
        QCOMPARE(QByteArray(e.data()),
                 QByteArray("%") + QByteArray::number(b, 16).rightJustified(2, '0').toUpper());
    }
}

// The accepted form is leading spaces, at most one sign, then decimal digits, or hex digits after
// $, x, X, 0x or 0X. Nothing may follow the digits, and a tab does not count as a leading space.
void TestBasics::strToInt_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("value");
    QTest::newRow("plain") << QByteArray("200") << true << 200;
    QTest::newRow("leading space") << QByteArray(" 200") << true << 200;
    QTest::newRow("plus sign") << QByteArray("+200") << true << 200;
    QTest::newRow("minus sign") << QByteArray("-7") << true << -7;
    QTest::newRow("leading zero") << QByteArray("0200") << true << 200;
    QTest::newRow("dollar hex") << QByteArray("$C8") << true << 200;
    QTest::newRow("x hex") << QByteArray("xc8") << true << 200;
    QTest::newRow("X hex") << QByteArray("XC8") << true << 200;
    QTest::newRow("0x hex") << QByteArray("0xC8") << true << 200;
    QTest::newRow("0X hex") << QByteArray("0Xc8") << true << 200;
    QTest::newRow("negative hex") << QByteArray("-$10") << true << -16;
    // Eight hex digits fill all 32 bits and are taken as a bit pattern, so $FFFFFFFF is -1.
    // Decimal text gets no such wrap: 2147483648 is refused below.
    QTest::newRow("eight hex digits") << QByteArray("$FFFFFFFF") << true << -1;
    // Leading zeros do not count towards the eight digits: ten are written here, and the value is
    // still 0xC8 = 200.
    QTest::newRow("leading hex zeros") << QByteArray("$00000000C8") << true << 200;
    QTest::newRow("int max") << QByteArray("2147483647") << true << 2147483647;
    // The smallest int is computed because 2147483648 does not fit an int, so a minus sign before
    // that literal would give a wider type.
    QTest::newRow("int min") << QByteArray("-2147483648") << true << int(-2147483647 - 1);
    // From here on the text is refused, and the 0 only fills the column: strToInt compares the
    // value only when ok is true.
    QTest::newRow("above int max") << QByteArray("2147483648") << false << 0;
    QTest::newRow("below int min") << QByteArray("-2147483649") << false << 0;
    QTest::newRow("nine hex digits") << QByteArray("$100000000") << false << 0;
    QTest::newRow("trailing space") << QByteArray("200 ") << false << 0;
    QTest::newRow("empty") << QByteArray("") << false << 0;
    QTest::newRow("spaces only") << QByteArray("   ") << false << 0;
    QTest::newRow("sign only") << QByteArray("-") << false << 0;
    QTest::newRow("prefix only") << QByteArray("$") << false << 0;
    QTest::newRow("two signs") << QByteArray("+-1") << false << 0;
    QTest::newRow("tab before") << QByteArray("\t200") << false << 0;
    QTest::newRow("space after sign") << QByteArray("- 1") << false << 0;
    QTest::newRow("word") << QByteArray("OK") << false << 0;
    QTest::newRow("decimal point") << QByteArray("200.0") << false << 0;
    QTest::newRow("bad hex digit") << QByteArray("$G1") << false << 0;
}

void TestBasics::strToInt()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, ok);
    QFETCH(int, value);
    // No row expects 12345, so a conversion that reports success without writing its result fails
    // the comparison.
    std::int32_t out = 12345;
    QCOMPARE(sys::TryStrToInt(text.toStdString(), out), ok);
    if (ok) {
        QCOMPARE(out, value);
        QCOMPARE(sys::StrToInt(text.toStdString()), value);
    } else {
        // Both functions must agree on what is a number: where TryStrToInt returns false, StrToInt
        // has to throw.
        QVERIFY_THROWS_EXCEPTION(sys::Exception, sys::StrToInt(text.toStdString()));
    }
}

// Trimming takes bytes from 0x00 to 0x20 off both ends and stops at the first other byte. Blanks
// between kept bytes stay.
void TestBasics::trim_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("blanks only") << QByteArray(" \t\r\n") << QByteArray();
    QTest::newRow("both ends") << QByteArray("  x  ") << QByteArray("x");
    // 01 and 1F go from the front and 02 from the back, where 7F stops the trimming because it
    // lies above the space.
    QTest::newRow("control characters") << QByteArray("\x01\x1Fx\x7F\x02") << QByteArray("x\x7F");
    QTest::newRow("inside kept") << QByteArray(" a b\tc ") << QByteArray("a b\tc");
    // A0 may be the last byte of a UTF-8 character (C3 A0 is one), so trimming it would cut text.
    // It also guards the comparison: as a signed char, A0 is negative and would pass for a control
    // character.
    QTest::newRow("high bytes kept") << QByteArray("\xA0x\xA0") << QByteArray("\xA0x\xA0");
    QTest::newRow("nul is a blank") << QByteArray("\0x\0", 3) << QByteArray("x");
}

void TestBasics::trim()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    QCOMPARE(QByteArray::fromStdString(sys::Trim(text.toStdString())), expected);
}

void TestBasics::outsideTextIsShownInert_data()
{
    // What a server or a history file may hold, as a terminal would obey it, and as it is printed.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("shown");      // in a message (line feeds and tabs kept)
    QTest::addColumn<QByteArray>("field");      // in one field of a tab-separated line
    QTest::addColumn<QByteArray>("jsonString"); // inside a JSON string
    QTest::newRow("plain and international text")
        << QByteArray("https://пример.рф/a b") << QByteArray("https://пример.рф/a b")
        << QByteArray("https://пример.рф/a b") << QByteArray("https://пример.рф/a b");
    // The literal is split after \x07 because a hex escape takes in all hex digits that follow,
    // and the b would become part of it. The JSON column keeps these control bytes raw, unlike the
    // other two.
    QTest::newRow("OSC title and a colour")
        << QByteArray("a\x1B]0;owned\x07"
                      "b\x1B[31m")
        << QByteArray("a\\x1B]0;owned\\x07b\\x1B[31m") << QByteArray("a\\x1B]0;owned\\x07b\\x1B[31m")
        << QByteArray("a\x1B]0;owned\x07"
                      "b\x1B[31m");
    // A message may span lines, but in a tab-separated line a raw line feed or tab would start a
    // new record or column, so only the field form escapes them.
    QTest::newRow("line feed and tab") << QByteArray("a\nb\tc") << QByteArray("a\nb\tc")
                                       << QByteArray("a\\x0Ab\\x09c") << QByteArray("a\nb\tc");
    // C2 9B is valid UTF-8 for U+009B, so it is named by code point. That notation is also a legal
    // JSON escape, which is why the JSON form can use it as well.
    QTest::newRow("C1 CSI as UTF-8") << QByteArray("a\xC2\x9B"
                                                   "31mb")
                                     << QByteArray("a\\u009B31mb") << QByteArray("a\\u009B31mb")
                                     << QByteArray("a\\u009B31mb");
    // Without a lead byte 9B is not UTF-8, so it is shown as a byte. JSON has no \x escape, and
    // that column leaves the byte alone.
    QTest::newRow("lone 8-bit CSI") << QByteArray("a\x9B"
                                                  "31m")
                                    << QByteArray("a\\x9B31m") << QByteArray("a\\x9B31m")
                                    << QByteArray("a\x9B"
                                                  "31m");
    // E2 80 AE is U+202E and E2 81 A6 is U+2066. They change the order in which the text around
    // them is drawn, so a name could read as something else.
    QTest::newRow("bidirectional override and isolate")
        << QByteArray("exe.\xE2\x80\xAEtxt\xE2\x81\xA6") << QByteArray("exe.\\u202Etxt\\u2066")
        << QByteArray("exe.\\u202Etxt\\u2066") << QByteArray("exe.\\u202Etxt\\u2066");
    // E2 opens a three-byte sequence whose last byte is missing. The decoder must not read past
    // the end, and the two bytes are escaped one by one.
    QTest::newRow("cut sequence at the end") << QByteArray("a\xE2\x80") << QByteArray("a\\xE2\\x80")
                                             << QByteArray("a\\xE2\\x80") << QByteArray("a\xE2\x80");
}

void TestBasics::outsideTextIsShownInert()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, shown);
    QFETCH(QByteArray, field);
    QFETCH(QByteArray, jsonString);
    QCOMPARE(QByteArray::fromStdString(sys::Displayable(text.toStdString())), shown);
    QCOMPARE(QByteArray::fromStdString(sys::DisplayableField(text.toStdString())), field);
    // The JSON pass runs over a writer's output, whose own escapes it leaves as they are.
    QCOMPARE(QByteArray::fromStdString(sys::JsonDisplayable(text.toStdString())), jsonString);
}

// The title is the file name up to its first dot, with the first letter as it stands and the rest
// in lower case: SnipWell becomes Snipwell.
void TestBasics::applicationTitle_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::newRow("plain") << "/usr/bin/snipwell"
                           << "snipwell";
    QTest::newRow("mixed case") << "/opt/x/SnipWell"
                                << "Snipwell";
    QTest::newRow("first dot on") << "/a/Snip.Well.exe"
                                  << "Snip";
    // The folder has to go before the dot is looked for; the other way round, this path would be
    // cut to "/a".
    QTest::newRow("dotted directory") << "/a.b/Tool"
                                      << "Tool";
    QTest::newRow("no directory") << "SNIPWELL"
                                  << "Snipwell";
    QTest::newRow("cyrillic") << QString::fromUtf8("/usr/bin/ССЫЛКА") << QString::fromUtf8("Ссылка");
    // A lower-case first letter is not raised. Lower-casing must work on characters, since these
    // letters take two bytes each.
    QTest::newRow("cyrillic first lower") << QString::fromUtf8("сСЫЛКА.bin") << QString::fromUtf8("ссылка");
}

void TestBasics::applicationTitle()
{
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(QString::fromStdString(toolkit::ApplicationTitleFromPath(path.toStdString())), title);
}

// A full stop is added after a letter or digit, and left out after the closing marks listed here
// and for an empty message.
void TestBasics::errorBoxFullStop_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("letter") << "Cannot open clipboard"
                            << "Cannot open clipboard.";
    QTest::newRow("full stop") << "Done."
                               << "Done.";
    QTest::newRow("closing parenthesis") << "Oops )"
                                         << "Oops )";
    QTest::newRow("digit") << "Line: 3"
                           << "Line: 3.";
    // The last letter is two bytes in UTF-8, so looking at the final byte alone would not show
    // that it is a letter.
    QTest::newRow("cyrillic") << QString::fromUtf8("Ошибка") << QString::fromUtf8("Ошибка.");
    QTest::newRow("exclamation") << "Stop!"
                                 << "Stop!";
}

void TestBasics::errorBoxFullStop()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(QString::fromStdString(toolkit::ErrorBoxText(message.toStdString())), shown);
}

// Makes a main with a QCoreApplication, so the tests need no display yet still have the event loop
// that the socket test waits on.
QTEST_GUILESS_MAIN(TestBasics)
void TestBasics::qtPlatformForTheSession_data()
{
    // An expected value is a Qt platform list, tried from left to right, so the second name is the
    // fallback. An empty one means that nothing is to be chosen for the user.
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("wayland");
    QTest::addColumn<bool>("x");
    QTest::addColumn<bool>("dataControl");
    QTest::addColumn<bool>("tools");
    QTest::addColumn<QString>("expected");
    // The user's choice and plain X sessions are left alone.
    QTest::newRow("user set xcb on sway") << "xcb" << true << true << true << true << "";
    QTest::newRow("user set wayland on GNOME") << "wayland" << true << true << false << true << "";
    QTest::newRow("X11 session") << "" << false << true << false << false << "";
    // sway, KDE Plasma: the clipboard is reachable without focus on Wayland itself.
    QTest::newRow("data-control and tools") << "" << true << true << true << true << "wayland;xcb";
    // GNOME (no data-control), or the tools missing: XWayland, whose clipboard Mutter serves.
    QTest::newRow("no data-control") << "" << true << true << false << true << "xcb;wayland";
    QTest::newRow("data-control, no tools") << "" << true << true << true << false << "xcb;wayland";
    // No XWayland at all: Wayland, the only display there is.
    QTest::newRow("no XWayland") << "" << true << false << false << false << "wayland;xcb";
}

void TestBasics::qtPlatformForTheSession()
{
    QFETCH(QString, user);
    QFETCH(bool, wayland);
    QFETCH(bool, x);
    QFETCH(bool, dataControl);
    QFETCH(bool, tools);
    QFETCH(QString, expected);
    // The session is described by plain values, so a row can stand for a desktop other than the
    // one the test runs on.
    desktop::SessionFacts facts;
    facts.userPlatform = user.toStdString();
    facts.waylandDisplay = wayland;
    facts.xDisplay = x;
    facts.dataControl = dataControl;
    facts.clipboardTools = tools;
    QCOMPARE(QString::fromStdString(desktop::ChooseQtPlatform(facts)), expected);
}

// The peers and the instance share this thread. A connect succeeds before the instance has
// accepted it, because the kernel queues it, but an answer needs the event loop to run in between.
void TestBasics::instanceSocketWaitsForNoPeer()
{
    // No session bus: the socket in the runtime folder is the way in.
    QTemporaryDir runtime;
    QVERIFY(::chmod(QFile::encodeName(runtime.path()).constData(), 0700) == 0);
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    // Names a bus socket that does not exist, so the claim cannot reach the real session bus. Both
    // variables must be set before Claim.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + runtime.filePath("no-bus").toUtf8());
    desktop::SingleInstance instance;
    QVERIFY(instance.Claim());
    int activated = 0;
    connect(&instance, &desktop::SingleInstance::requested, [&](desktop::SingleInstance::Request request) {
        // Counts instead of setting a flag, so that the last check also notices a request that was
        // acted on twice.
        activated += request == desktop::SingleInstance::Request::Activate ? 1 : 0;
    });
    const auto connectPeer = [&] {
        // Zeroed first, because the memcpy below copies the path without its final nul. The path
        // has to fit sun_path, which is 108 bytes on Linux.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(runtime.filePath("snipwell-instance"));
        std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        return ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? fd : -1;
    };

    // A request in two pieces, the second sent only after the program's loop has run with the first:
    // a program that waits for the rest on its own thread never gets it.
    const int slow = connectPeer();
    QVERIFY(slow >= 0);
    QCOMPARE(::send(slow, "acti", 4, MSG_NOSIGNAL), ssize_t(4));
    // qWait runs the event loop, so "acti" is delivered alone and the instance has to keep it
    // until "vate" and the line feed arrive.
    QTest::qWait(200);
    QCOMPARE(::send(slow, "vate\n", 5, MSG_NOSIGNAL), ssize_t(5));
    QTRY_COMPARE(activated, 1);
    char reply[8] = {};
    // This read blocks without running the event loop, so it comes only after the request has been
    // seen to arrive. The zeroed buffer ends the three reply bytes with a nul for the comparison
    // below.
    QCOMPARE(::read(slow, reply, sizeof reply), ssize_t(3));
    QCOMPARE(QByteArray(reply), QByteArray("ok\n"));
    ::close(slow);

    // A peer that never finishes is dropped at its deadline, and nothing is done for it.
    const int stalled = connectPeer();
    QVERIFY(stalled >= 0);
    QCOMPARE(::send(stalled, "act", 3, MSG_NOSIGNAL), ssize_t(3));
    // recv gives 0 once the other side has closed, and -1 while the connection is open with
    // nothing to read. MSG_DONTWAIT keeps it from blocking the loop that has to enforce the
    // deadline; 10 s is only the upper limit of the wait.
    QTRY_VERIFY_WITH_TIMEOUT(::recv(stalled, reply, sizeof reply, MSG_DONTWAIT) == 0, 10000);
    ::close(stalled);
    QCOMPARE(activated, 1);
}

// Takes one folder through its states: open to everyone, owned by someone else, then private and
// our own. A refusal is an empty path with the reason in problem.
void TestBasics::aSocketFolderOthersMadeIsRefusedAndSaid()
{
    // No runtime folder: the folder in the temporary folder decides, and another user may make it first.
    QTemporaryDir tmp;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray tmpdir = qgetenv("TMPDIR");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", tmp.path().toUtf8());
    // The name carries the effective user id, so user 1000 gets snipwell-1000 and users sharing a
    // temporary folder do not collide.
    const QString folder = tmp.filePath("snipwell-" + QString::number(::geteuid()));
    QVERIFY(QDir().mkdir(folder));
    QString problem;
    // The mode is set by chmod because the umask may take bits away from what mkdir asks for.
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0777) == 0);
    QCOMPARE(sys::InstanceSocketPath(&problem), QString());
    QCOMPARE(problem, folder + " can be used by others");
    // Only a privileged process may give a folder to another user, so this part is skipped for
    // ordinary users.
    if (::geteuid() == 0) {
        QVERIFY(::chown(QFile::encodeName(folder).constData(), 65534, 65534) == 0);
        // With the mode now private, the owner is the only reason left to refuse the folder.
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0700) == 0);
        QCOMPARE(sys::InstanceSocketPath(&problem), QString());
        QCOMPARE(problem, folder + " belongs to another user");
        QVERIFY(::chown(QFile::encodeName(folder).constData(), 0, 0) == 0);
    }
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0700) == 0);
    QCOMPARE(sys::InstanceSocketPath(&problem), folder + "/instance");
    // problem still held the last refusal, so this shows that a successful call clears it.
    QCOMPARE(problem, QString());
    qputenv("XDG_RUNTIME_DIR", runtime);
    qputenv("TMPDIR", tmpdir);
    // qgetenv returns an empty value for an unset variable too. Putting that back would leave the
    // variable set but empty, so it is removed instead.
    if (tmpdir.isEmpty())
        qunsetenv("TMPDIR");
    if (runtime.isEmpty())
        qunsetenv("XDG_RUNTIME_DIR");
}

#include "tst_basics.moc"
