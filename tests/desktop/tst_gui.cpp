// SPDX-License-Identifier: GPL-3.0-or-later
// The main window and the options dialog on a real X display (Xvfb + openbox, started by
// desktop-session.sh), with real message boxes answered from timers and the real X clipboard.
#include "TestFiles.h"
#include "TestServer.h"
#include "TestSupport.h"
#include "app/AccountsDialog.h"
#include "app/Desk.h"
#include "app/HistoryWindow.h"
#include "app/untMain.h"
#include "app/untOptions.h"
#include "app/untQr.h"
#include "desktop/Shell.h"
#include "system/SysUtils.h"
#include "toolkit/Application.h"
#include "toolkit/Forms.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QInputDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QToolTip>
#include <QtTest>
#include <fstream>
#include <sstream>

namespace
{

using testsupport::WhenModal;

} // namespace

// Each slot drives real widgets against one loopback server shared by the whole run, with a fresh
// settings directory for itself. Modal boxes block the click that opens them, so a test arms
// WhenModal first; the callback copies what it sees into locals, answers the box, and the checks
// follow once the click has returned. A shortening is different: the click returns at once and the
// test waits for btnShort to be enabled again. Saved settings must be in pref.xml before
// MakeWindow(), which reads them.
class TestGui : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void layoutCaptionsAndTabOrder();
    void shortItFillsTheShortBox();
    void failuresEmptyTheShortBox();
    void aFirstStartsFailureLeadsToPref();
    void pasteAndCopyThroughTheXClipboard();
    void aShortLinkIsReadWhole_data();
    void aShortLinkIsReadWhole();
    void linksLongerThanQtsDefaultLimit();
    void enterPressesTheFocusedButton();
    void prefOkUntouchedKeepsAKeyWhoseSourceIsAway();
    void prefChoosesAServiceThatTheNextStartUses();
    void anotherServiceNeverInheritsServerOrKey();
    void unknownServiceIsKeptAndSendsNothing();
    void prefRefusesControlCharactersInCredentials();
    void prefListsTheAccountsDomains();
    void secondRowTakesKeywordTitleAndDomain();
    void secondRowChoosesTheAccount();
    void prefKeepsAccountsAndRules();
    void importedServiceFromPrefAsksItsQuestions();
    void importsStandApartAndCancelUndoesThem();
    void aSlowServiceLeavesTheWindowWorking();
    void aLongWaitIsToldAndEscapeGivesUp();
    void optionsOkTrimsSavesAndSeals();
    void optionsCloseBoxAndKeysChangeNothing();
    void aLanguageChosenInPrefIsKept();
    void failedSaveKeepsCredentials();
    void prefTestSaysWhatHappened();
    void prefSaysWhatTheDesktopHoldsAndWhatIsTold();
    void windowMenuCommandReachesWMSysCommand();
    void aboutShowsIconVersionAndLicence();
    void brokenSettingsShowErrorBoxAndWindowStillOpens();
    void exceptionEscapingAHandlerEndsInErrorBox();
    void theDeskRunsWithoutAWindow();
    void windowsOpenByTheOneThatAsked();

private:
    std::unique_ptr<app::TfrmMain> MakeWindow();

    // Members are destroyed in reverse order, so at the end the window goes before its directory,
    // and both go before the server the window talks to. Keep window_ declared after the other
    // two.
    TestServer server_;
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<app::TfrmMain> window_;
    // Addresses the shell-open hook has received in the current test. init() empties the list, so
    // a test can demand an exact count, as windowMenuCommandReachesWMSysCommand does with one.
    std::vector<std::string> opened_;
};

// Qt Test runs this once before the other slots, and a failed check here keeps them from running
// at all. That suits conditions without which each later failure would be noise: no display, or no
// server to answer.
void TestGui::initTestCase()
{
    // The application object already exists by now, since main() creates it first. A platform
    // without X could get this far, but xprop, xdotool and the X clipboard helpers used below need
    // a display to connect to.
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run through desktop-session.sh");
    QVERIFY(server_.IsListening());
    // Installed once and kept for the whole run. The lambda holds this, which main() keeps on its
    // stack until qExec() has returned.
    desktop::SetShellOpenHook([this](const std::string& address) { opened_.push_back(address); });
}

// Runs before each test, and for a data-driven test before each of its rows, so nothing written to
// pref.xml or the history by one row reaches the next.
void TestGui::init()
{
    // The assignment destroys the previous QTemporaryDir, which removes its directory from the
    // disk. cleanup() has released the window by then, so no window is left working on files that
    // vanish.
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // The server outlives the tests, so what it recorded and how it answers must be put back: an
    // answer a test sets for /rest/v3/domains would otherwise still be there for the next one, and
    // counts of requests would include older ones.
    server_.ClearTargets();
    server_.ForgetAnswersFor();
    server_.SetBody(SuccessAnswer());
    opened_.clear();
}

// Qt Test calls this after a failed test too, when a QVERIFY has returned early. The window
// therefore goes away in either case before init() replaces the directory under it.
void TestGui::cleanup()
{
    window_.reset();
}

// Opens the main window on the current pref.xml and waits until it is on screen. Calling it a
// second time in a test stands for the next start of the program: the new window has nothing but
// the files in dir_ to go by. A message box raised during the start needs its WhenModal armed
// before this call.
std::unique_ptr<app::TfrmMain> TestGui::MakeWindow()
{
    // The base address given here reaches services that have no server of their own in the
    // settings: the bitly-v4 account in anotherServiceNeverInheritsServerOrKey has an empty
    // server, and its request still arrives at server_ on the loopback.
    auto window = testsupport::MakeWindow(dir_->path(), server_.BaseAddress());
    window->show();
    window->activateWindow();
    // A window not exposed within 30 seconds is destroyed here and comes back as nullptr, so a
    // QVERIFY(window_) in the test reports it in place of a crash on the first widget.
    if (!QTest::qWaitForWindowExposed(window.get(), 30000))
        return nullptr;
    return window;
}

// Pins the strip to the pixel at the design font: sizes, captions, focus order and accessible
// names as Qt knows them, then the allowed actions and the position as the window manager applied
// them.
void TestGui::layoutCaptionsAndTabOrder()
{
    window_ = MakeWindow();
    QVERIFY(window_);
    app::TfrmMain& w = *window_;
    QCOMPARE(w.windowTitle(), QString("Snipwell"));
    QCOMPARE(w.size(), QSize(601, 33));
    // Equal minimum and maximum sizes are what keeps the window from being resized, so the
    // geometry table below holds for as long as the window is open.
    QCOMPARE(w.minimumSize(), w.maximumSize());
    QVERIFY(w.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(w.edtShort->text(), QString::fromStdString(app::TfrmMain::MakerSiteAddress() + "/"));
    QCOMPARE(w.edtShorted->text(), QString::fromStdString(app::TfrmMain::SampleShortLink()));

    // The caption is compared for push buttons alone; the rows of the two edit boxes leave it
    // empty because their texts are checked above.
    struct Expected {
        QWidget* widget;
        QRect geometry;
        QString caption;
    };
    // Neighbours stand 7 pixels apart, for example 40 + 321 + 7 = 368, and the last button ends at
    // 568 + 25 = 593, which leaves 8 pixels to the width of 601. Widening one control therefore
    // means moving each one to its right.
    const std::vector<Expected> controls = {
        {w.btnPaste, {8, 8, 25, 21}, ">"},           {w.edtShort, {40, 8, 321, 21}, {}},
        {w.btnShort, {368, 8, 49, 21}, "Short it!"}, {w.edtShorted, {424, 8, 105, 21}, {}},
        {w.btnCopy, {536, 8, 25, 21}, ">"},          {w.Button1, {568, 8, 25, 21}, "Pref"},
    };
    // For each control but the last, the next in the focus chain must be the next in the table.
    // After the last one the modulo leads back to btnPaste; that step is left open by comparing
    // the value with itself, so five links are pinned, ending at Button1.
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const auto& c = controls[i];
        QCOMPARE(c.widget->geometry(), c.geometry);
        // Tab order follows the list.
        QCOMPARE(c.widget->nextInFocusChain(), controls[(i + 1) % controls.size()].widget == w.btnPaste
                                                   ? c.widget->nextInFocusChain()
                                                   : controls[(i + 1) % controls.size()].widget);
        // Screen readers get a name for every control.
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c.widget);
        QVERIFY(a && !a->text(QAccessible::Name).isEmpty());
        if (auto* button = qobject_cast<QPushButton*>(c.widget))
            QCOMPARE(button->text(), c.caption);
    }
    QCOMPARE(testsupport::ClippedCaptions(&w), QStringList());
    // The geometry above is in pixels while the font is in points. They fit together because
    // main() fixes 96 DPI, where 8 points are 8 × 96 / 72, about 10.7 pixels.
    QCOMPARE(w.font().pointSize(), 8);

    // The window manager offers minimise but no maximise, and the window sits where it was designed.
    QProcess xprop;
    // The window manager writes this property on the window, so it shows what openbox made of the
    // flags, which Qt's own windowFlags() cannot tell.
    xprop.start("xprop", {"-id", QString::number(w.winId()), "_NET_WM_ALLOWED_ACTIONS"});
    QVERIFY(xprop.waitForFinished(10000));
    const QString actions = QString::fromUtf8(xprop.readAllStandardOutput());
    QVERIFY2(actions.contains("_NET_WM_ACTION_MINIMIZE"), qPrintable(actions));
    // The bare word covers both properties the window manager could list, the horizontal and the
    // vertical maximise action.
    QVERIFY2(!actions.contains("MAXIMIZE"), qPrintable(actions));
    // The frame's corner is compared, title bar included, not that of the client area, which lies
    // further down.
    QCOMPARE(w.frameGeometry().topLeft(), QPoint(192, 124));
}

void TestGui::shortItFillsTheShortBox()
{
    // The stream is a temporary, so it is flushed and closed at the end of this statement. Held in
    // a named variable it could still have the text in its buffer when MakeWindow() reads the
    // file.
    std::ofstream(dir_->filePath("pref.xml").toStdString())
        << "<settings><login>me</login><apikey>K</apikey></settings>";
    window_ = MakeWindow();
    QVERIFY(window_);
    window_->edtShort->clear();
    QTest::keyClicks(window_->edtShort, "  http://example.com/a b  ");
    // The click disables btnShort before it returns, as aSlowServiceLeavesTheWindowWorking checks.
    // The wait on the next line can therefore not be met by the state before the request.
    QTest::mouseClick(window_->btnShort, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(window_->btnShort->isEnabled(), 30000); // the answer is in
    QCOMPARE(window_->edtShorted->text(), QString("http://bit.ly/dBPR4i"));
    // The box shows the short link's end, its code, when it does not fit; the whole is in the tooltip.
    QCOMPARE(window_->edtShorted->cursorPosition(), window_->edtShorted->text().size());
    // The tooltip carries the whole link because the box, 105 pixels wide, may show no more than
    // its end.
    QCOMPARE(window_->edtShorted->toolTip(), window_->edtShorted->text());
    QVERIFY(window_->btnCopy->isEnabled());
    QCOMPARE(window_->edtShort->text(), QString("  http://example.com/a b  "));
    // Blanks around the link are cut for the request while the box keeps them as typed. Inside the
    // link the blank becomes a plus and the dot is escaped as well: example.com/a b goes out as
    // example%2Ecom%2Fa+b. With no service element in pref.xml the request takes the /v3/shorten
    // form.
    QCOMPARE(
        server_.LastTarget(),
        std::string("/v3/shorten?login=me&apiKey=K&longUrl=http%3A%2F%2Fexample%2Ecom%2Fa+b&format=xml"));
}

// Whatever goes wrong, the short box ends up empty and the long link stays as typed, so an old
// short link cannot be taken for the answer to the new request.
void TestGui::failuresEmptyTheShortBox()
{
    std::ofstream(dir_->filePath("pref.xml").toStdString())
        << "<settings><login>me</login><apikey>K</apikey></settings>";
    window_ = MakeWindow();
    QVERIFY(window_);
    // An empty message means that no box is expected. The loop then arms no answerer, and shown
    // keeps its empty value for the comparison.
    struct Case {
        std::string body;
        QString message;
    };
    // Three kinds of failure: a refusal in the service's own words, an answer that cannot be read
    // at all, and a well-formed success that carries no link. The last one is silent and just
    // leaves the short box empty.
    const std::vector<Case> cases = {
        {ServiceAnswer("500", "INVALID_URI", "<data/>"), QString::fromUtf8("Error: INVALID_URI")},
        // The general text first, the cause in words on the next line.
        {"not xml at all",
         QString::fromStdString(testsupport::kGeneralFailure) +
             "\nThe answer is not one this service gives: the address may be another service's"},
        {"<response><status_code>200</status_code></response>", QString()},
    };
    for (const auto& c : cases) {
        server_.SetBody(c.body);
        // A leftover from an earlier request, so that the empty box checked at the end was really
        // emptied and had not been empty all along.
        window_->edtShorted->setText("previous");
        window_->edtShort->setText(" word ");
        QString shown, title;
        // Starts as true, the failing value, so a box that is never seen cannot pass the check for
        // a box without an icon.
        bool hadIcon = true;
        if (!c.message.isEmpty()) {
            WhenModal([&](QWidget* modal) {
                auto* box = qobject_cast<QMessageBox*>(modal);
                if (!box)
                    return;
                shown = box->text();
                title = box->windowTitle();
                hadIcon = box->icon() != QMessageBox::NoIcon;
                // Enter presses the only button.
                QTest::keyClick(box, Qt::Key_Return);
            });
        }
        // The click returns while the request is still under way. The box comes up later, from the
        // event loop that the wait below runs, and is answered there by the callback.
        QTest::mouseClick(window_->btnShort, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(window_->btnShort->isEnabled(), 30000); // the answer is in
        QTRY_VERIFY_WITH_TIMEOUT(window_->btnShort->isEnabled(), 30000); // the answer is in
        QCOMPARE(shown, c.message);
        if (!c.message.isEmpty()) {
            QCOMPARE(title, QString::fromStdString(toolkit::ApplicationTitle()));
            QVERIFY(!hadIcon);
        }
        QCOMPARE(window_->edtShorted->text(), QString());
        QCOMPARE(window_->edtShort->text(), QString(" word "));
    }
}

// Runs two kinds of failure along two paths, four rounds in one window, then writes a login and
// key and shows how the same window's messages change once an account is set up.
void TestGui::aFirstStartsFailureLeadsToPref()
{
    // Nothing set up: the request still goes to the default service, and its failure says what to do
    // and offers the way there, from the strip and from the tray alike; a service that answers with a
    // refusal of its own keeps its words on their line, above the same cause.
    window_ = MakeWindow();
    QVERIFY(window_);
    const QString cause = "\nNo link service is set up yet: choose one and enter its key in Pref.";
    // The first answer cannot be read, so the general text stands above the cause. The second is a
    // refusal the service worded itself, and its own line takes the place of the general text.
    const std::vector<std::pair<std::string, QString>> answers = {
        {"not xml at all", QString::fromStdString(testsupport::kGeneralFailure) + cause},
        {ServiceAnswer("500", "MISSING_ARG_LOGIN", "<data/>"), "Error: MISSING_ARG_LOGIN" + cause},
    };
    for (const auto& [body, expected] : answers) {
        for (const bool fromTray : {false, true}) {
            server_.SetBody(body);
            QString shown;
            bool prefOpened = false;
            WhenModal([&](QWidget* modal) {
                auto* box = qobject_cast<QMessageBox*>(modal);
                // A failed QVERIFY inside a callback returns from the callback alone. The failure
                // is recorded and the test body goes on to its own checks.
                QVERIFY(box);
                shown = box->text();
                QAbstractButton* pref = nullptr;
                for (QAbstractButton* button : box->buttons())
                    if (button->text() == QString::fromUtf8("Pref…"))
                        pref = button;
                QVERIFY(pref);
                // OK is the default, so Enter dismisses the message; going to Pref takes a
                // deliberate choice.
                QCOMPARE(box->defaultButton(), box->button(QMessageBox::Ok));
                // Armed before the Pref button is pressed, because that press opens a second modal
                // window and the answer to it has to be waiting already. Cancel closes it without
                // saving, so the next round still finds nothing set up.
                WhenModal([&](QWidget* next) {
                    auto* dialog = qobject_cast<app::TfrmOptions*>(next);
                    prefOpened = dialog != nullptr;
                    if (dialog)
                        dialog->btnCancel->click();
                });
                pref->click();
            });
            // The tray shortens what the clipboard holds and the strip what its box holds, so each
            // round puts the same link in a different place.
            if (fromTray) {
                testsupport::SetXClipboard("https://example.com/first");
                window_->N1->trigger();
            } else {
                window_->edtShort->setText("https://example.com/first");
                QTest::mouseClick(window_->btnShort, Qt::LeftButton);
            }
            // The flag is set two callbacks deep, when the dialog has appeared, so it also tells
            // that the message box was read and shown is filled by now.
            QTRY_VERIFY_WITH_TIMEOUT(prefOpened, 30000);
            QCOMPARE(shown, expected);
            // Each round must end with the window idle: a press made while a request is still
            // running sends nothing, and the next round would then wait in vain.
            QTRY_VERIFY(window_->btnShort->isEnabled());
        }
    }
    // Once a key is there, a server that refuses it is named, and Pref is offered.
    std::ofstream(dir_->filePath("pref.xml").toStdString())
        << "<settings><login>me</login><apikey>K</apikey></settings>";
    // Reads the new file into the window that is already open, so the following messages differ
    // because of the login and key and not because of a restart.
    window_->LoadSettings();
    // An empty body with status 401: there are no words of the service to quote, so the message
    // has to be made from the status alone.
    server_.SetBody("", 401);
    QString keyRefused;
    WhenModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        QVERIFY(box);
        keyRefused = box->text();
        // OK and the way to Pref. The refusal further down, which the service words itself, offers
        // OK alone.
        QCOMPARE(box->buttons().size(), 2);
        box->button(QMessageBox::Ok)->click();
    });
    QTest::mouseClick(window_->btnShort, Qt::LeftButton);
    // Waiting for the text and not for the button: the callback fills it in when the box comes up,
    // and the comparison below needs it.
    QTRY_VERIFY_WITH_TIMEOUT(!keyRefused.isEmpty(), 30000);
    QCOMPARE(keyRefused, QString::fromStdString(testsupport::kGeneralFailure) +
                             "\nBitly, API v3 (login and API key) answered 401: the key was not accepted"
                             "\nCheck the login and key in Pref.");
    QTRY_VERIFY(window_->btnShort->isEnabled());

    // A refusal in the service's words, and a failure once a key is there: as they always were.
    server_.SetBody(ServiceAnswer("500", "INVALID_LOGIN", "<data/>"));
    QString refused;
    WhenModal([&](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            refused = box->text();
            QCOMPARE(box->buttons().size(), 1);
            box->button(QMessageBox::Ok)->click();
        }
    });
    QTest::mouseClick(window_->btnShort, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(refused, QString::fromUtf8("Error: INVALID_LOGIN"), 30000);
}

void TestGui::pasteAndCopyThroughTheXClipboard()
{
    window_ = MakeWindow();
    QVERIFY(window_);

    testsupport::SetXClipboard("  https://example.com/ж \n");
    QTest::mouseClick(window_->btnPaste, Qt::LeftButton);
    // Pasted as it is, blanks and line break included: trimming is for the request.
    QCOMPARE(window_->edtShort->text(), QString::fromUtf8("  https://example.com/ж \n"));
    // With the cursor at the start, an edit box narrower than the link shows its beginning. The
    // short box does the opposite and shows its end.
    QCOMPARE(window_->edtShort->cursorPosition(), 0);

    // A picture only: the box empties.
    const QByteArray png = PngBytes();
    testsupport::SetXClipboard(png, "image/png");
    QTest::mouseClick(window_->btnPaste, Qt::LeftButton);
    QCOMPARE(window_->edtShort->text(), QString());

    window_->edtShorted->setText(QString::fromUtf8("http://bit.ly/жx"));
    QTest::mouseClick(window_->btnCopy, Qt::LeftButton);
    // Read back from the X clipboard, so the bytes compared are those another program would be
    // given, here with a Cyrillic letter that must survive as UTF-8.
    QCOMPARE(QString::fromUtf8(testsupport::XClipboard()), QString::fromUtf8("http://bit.ly/жx"));
    // Said at the button, briefly.
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), QString("Copied"));
    QTRY_VERIFY_WITH_TIMEOUT(!QToolTip::isVisible(), 10000);
    // The text replaced the picture: no image is offered any more.
    QCOMPARE(QString::fromUtf8(testsupport::XClipboard("image/png")), QString());

    // Copying from an empty box clears the clipboard. Leaving the earlier link there would let the
    // next paste bring it back as if it had just been copied.
    window_->edtShorted->clear();
    QTest::mouseClick(window_->btnCopy, Qt::LeftButton);
    QCOMPARE(QString::fromUtf8(testsupport::XClipboard()), QString());
    QTRY_COMPARE(QToolTip::text(), QString("Nothing to copy"));
}

void TestGui::linksLongerThanQtsDefaultLimit()
{
    // Qt's edit boxes stop at 32,767 characters by default and cut a longer text silently, so another
    // link would be shortened. Neither box may cut.
    window_ = MakeWindow();
    QVERIFY(window_);
    // The prefix has 23 characters, so the link has 40,023, which is 7,256 more than the default
    // limit. It goes in by paste for one box and by setText() for the other.
    const QString link = "https://example.com/?q=" + QString(40000, 'x');
    testsupport::SetXClipboard(link.toUtf8());
    QTest::mouseClick(window_->btnPaste, Qt::LeftButton);
    QCOMPARE(window_->edtShort->text(), link);
    window_->edtShorted->setText(link);
    QCOMPARE(window_->edtShorted->text(), link);
}

void TestGui::enterPressesTheFocusedButton()
{
    // Space presses a focused button everywhere; in the main window Enter does too, as in any window.
    std::ofstream(dir_->filePath("pref.xml").toStdString())
        << "<settings><login>me</login><apikey>K</apikey></settings>";
    window_ = MakeWindow();
    QVERIFY(window_);
    window_->activateWindow();

    // The long-link box has the focus at start; Enter there shortens as "Short it!" does.
    QCOMPARE(window_->focusWidget(), window_->edtShort);
    window_->edtShorted->clear();
    // Return goes to the edit box itself, so this covers the path from the text box to the request
    // without the button having the focus.
    QTest::keyClick(window_->edtShort, Qt::Key_Return);
    // The box was cleared just before, so asking for text as well as for the enabled button cannot
    // succeed on the state before the key press.
    QTRY_VERIFY_WITH_TIMEOUT(window_->btnShort->isEnabled() && !window_->edtShorted->text().isEmpty(), 30000);
    QCOMPARE(window_->edtShorted->text(), QString("http://bit.ly/dBPR4i"));

    testsupport::SetXClipboard("http://example.com/enter");
    window_->btnPaste->setFocus();
    QTest::keyClick(window_->btnPaste, Qt::Key_Return);
    QCOMPARE(window_->edtShort->text(), QString("http://example.com/enter"));

    window_->edtShorted->clear();
    window_->btnShort->setFocus();
    QTest::keyClick(window_->btnShort, Qt::Key_Enter);               // the keypad's Enter
    QTRY_VERIFY_WITH_TIMEOUT(window_->btnShort->isEnabled(), 30000); // the answer is in
    QCOMPARE(window_->edtShorted->text(), QString("http://bit.ly/dBPR4i"));

    window_->edtShorted->setText("http://bit.ly/copied");
    window_->btnCopy->setFocus();
    QTest::keyClick(window_->btnCopy, Qt::Key_Return);
    QCOMPARE(QString::fromUtf8(testsupport::XClipboard()), QString("http://bit.ly/copied"));

    // Pref runs modally inside the key press, so keyClick() returns after the dialog has closed
    // and the flag can be checked at once, without a wait.
    bool opened = false;
    WhenModal([&](QWidget* modal) {
        if (auto* dialog = qobject_cast<app::TfrmOptions*>(modal)) {
            opened = true;
            dialog->close();
        }
    });
    window_->Button1->setFocus();
    QTest::keyClick(window_->Button1, Qt::Key_Return);
    QVERIFY(opened);
}

// The sealed key and the file that opens it are separate. While keys/master.key is away, a plain
// OK in Pref must not replace a key that could not be shown, but a key that is typed must take its
// place.
void TestGui::prefOkUntouchedKeepsAKeyWhoseSourceIsAway()
{
    const std::string path = dir_->filePath("pref.xml").toStdString();
    std::ofstream(path) << "<settings><login>me</login><apikey>K-real</apikey></settings>";
    window_ = MakeWindow();
    QVERIFY(window_);
    // pref.xml was written above with the key in the clear; saving writes it back sealed, and the
    // resulting text is the reference for the comparison below.
    window_->SaveSettings();
    const std::string sealed = ReadAll(path);
    QVERIFY(QFile::rename(dir_->filePath("keys/master.key"), dir_->filePath("master.key.away")));

    QString notice;
    // Armed before the window is made, because this notice appears while the window is starting.
    WhenModal([&](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            notice = box->text();
            box->button(QMessageBox::Ok)->click();
        }
    });
    // The new window is built before the assignment destroys the old one, so the settings are read
    // again from the files while the first window is still alive.
    window_ = MakeWindow();
    QVERIFY(window_);
    QVERIFY2(notice.contains("cannot be opened") && notice.contains("Pref"), qPrintable(notice));

    // Pref, then OK without touching anything: the sealed key is written back as it was.
    WhenModal([&](QWidget* modal) {
        if (auto* dialog = qobject_cast<app::TfrmOptions*>(modal))
            dialog->btnOK->click();
    });
    QTest::mouseClick(window_->Button1, Qt::LeftButton);
    // The comparison is of the whole file. If the key that cannot be opened were saved as an empty
    // one, it would be lost for good, even after master.key is put back.
    QCOMPARE(ReadAll(path), sealed);

    // A key typed in Pref replaces it.
    WhenModal([&](QWidget* modal) {
        if (auto* dialog = qobject_cast<app::TfrmOptions*>(modal)) {
            QTest::keyClicks(dialog->edtAPIKey, "K-new");
            dialog->btnOK->click();
        }
    });
    QTest::mouseClick(window_->Button1, Qt::LeftButton);
    QVERIFY(ReadAll(path) != sealed);
    QCOMPARE(window_->ApiKey(), std::string("K-new"));
    // The old master.key is still away here, so this also shows that the newly typed key can be
    // opened again at the next start without it.
    window_ = MakeWindow();
    QCOMPARE(window_->ApiKey(), std::string("K-new"));
}

void TestGui::prefChoosesAServiceThatTheNextStartUses()
{
    window_ = MakeWindow();
    QVERIFY(window_);
    QString refusal, loginState, keyCaption, keyHint, kuttServer;
    bool stayedOpen = false;
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<app::TfrmOptions*>(modal);
        if (!dialog)
            return;
        // Kutt's empty server box says where the links go then.
        dialog->cmbService->setCurrentIndex(dialog->cmbService->findData("kutt"));
        kuttServer = dialog->edtServer->placeholderText();
        dialog->cmbService->setCurrentIndex(dialog->cmbService->findData("shlink"));
        // Kept as text and not as a flag: if the dialog never appears the string stays empty, and
        // the comparison fails instead of passing on a default.
        loginState = dialog->edtLogin->isEnabled() ? "enabled" : "disabled";
        keyCaption = dialog->lblAPIKey->text();
        // With no key yet, the hint line says where Shlink makes one.
        keyHint = dialog->lblDomainHint->toolTip();
        // Shlink is self-hosted: OK without a server is refused, with a message, and the dialog stays.
        WhenModal([&](QWidget* box) {
            if (auto* b = qobject_cast<QMessageBox*>(box)) {
                refusal = b->text();
                b->button(QMessageBox::Ok)->click();
            }
        });
        // The click returns once the refusal has been answered by the callback above. Whether the
        // dialog is still visible can therefore be read on the very next line, before the missing
        // values are filled in and OK is pressed again.
        dialog->btnOK->click();
        stayedOpen = dialog->isVisible();
        dialog->edtServer->setText(QString::fromStdString(server_.BaseAddress()));
        dialog->edtAPIKey->setText("K-shlink");
        dialog->btnOK->click();
    });
    QTest::mouseClick(window_->Button1, Qt::LeftButton);
    QCOMPARE(loginState, QString("disabled"));
    QCOMPARE(keyCaption, QString("API key:"));
    QCOMPARE(keyHint, QString("On the Shlink server: shlink api-key:generate"));
    QCOMPARE(kuttServer, QString("https://kutt.to (the default)"));
    QVERIFY2(refusal.contains("Shlink") && refusal.contains("http"), qPrintable(refusal));
    QVERIFY(stayedOpen);

    const QString file = QString::fromStdString(ReadAll(dir_->filePath("pref.xml").toStdString()));
    // The layout is pinned down to its line ends: a plain line feed after the declaration and at
    // the end of the file, a carriage return and line feed between the elements. The pattern for
    // the key takes Base64 characters alone, so K-shlink in the clear would fail it by its hyphen.
    const QRegularExpression layout(
        "^<\\?xml version=\"1\\.0\" encoding=\"UTF-8\"\\?>\n<settings>\r\n  <login></login>\r\n"
        "  <apikey>[A-Za-z0-9+/]+=*</apikey>\r\n  <service>shlink</service>\r\n  <server>" +
        QRegularExpression::escape(QString::fromStdString(server_.BaseAddress())) +
        "</server>\r\n</settings>\n$");
    QVERIFY2(layout.match(file).hasMatch(), qPrintable(file));

    // The next start reads the service and uses it.
    window_ = MakeWindow();
    QCOMPARE(window_->Service(), std::string("shlink"));
    server_.SetAnswer(testsupport::SuccessFor("shlink", "https://sho.rt/s"));
    server_.ClearTargets();
    window_->edtShort->setText("https://example.com/");
    QTest::mouseClick(window_->btnShort, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(window_->btnShort->isEnabled(), 30000); // the answer is in
    QCOMPARE(window_->edtShorted->text(), QString("https://sho.rt/s"));
    // The path shows which service's request was built, and the header shows that the sealed key
    // was opened again by the new window.
    QCOMPARE(server_.Requests().at(0).target, std::string("/rest/v3/short-urls"));
    QCOMPARE(server_.Requests().at(0).Header("X-Api-Key"), std::string("K-shlink"));
}

// A key belongs to the service it was entered for. The test goes from Kutt to Bitly and back to
// Kutt, and checks in both directions that neither the server address nor the key travels along to
// the newly chosen service.
void TestGui::anotherServiceNeverInheritsServerOrKey()
{
    const std::string base = server_.BaseAddress();
    // Kutt on a server of its own; Bitly chosen instead with a token typed.
    std::ofstream(dir_->filePath("pref.xml").toStdString())
        << testsupport::PrefFor("kutt", base + "/my-kutt", "", "K-kutt");
    window_ = MakeWindow();
    QVERIFY(window_);
    QString kuttKeyBack;
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<app::TfrmOptions*>(modal);
        if (!dialog)
            return;
        dialog->cmbService->setCurrentIndex(dialog->cmbService->findData("bitly-v4"));
        QTest::keyClicks(dialog->edtAPIKey, "T-bitly");
        // Each service's own entries come back while the dialog is open.
        dialog->cmbService->setCurrentIndex(dialog->cmbService->findData("kutt"));
        // Both boxes are joined into one string, so a single comparison tells which of the two did
        // not come back.
        kuttKeyBack = dialog->edtAPIKey->text() + "|" + dialog->edtServer->text();
        dialog->cmbService->setCurrentIndex(dialog->cmbService->findData("bitly-v4"));
        dialog->btnOK->click();
    });
    QTest::mouseClick(window_->Button1, Qt::LeftButton);
    QCOMPARE(kuttKeyBack, QString::fromStdString("K-kutt|" + base + "/my-kutt"));
    QCOMPARE(window_->Service(), std::string("bitly-v4"));
    // An empty server means the service's own address. The /my-kutt address from the file must not
    // stay, or the Bitly token would be sent there.
    QCOMPARE(window_->Server(), std::string());
    QCOMPARE(window_->ApiKey(), std::string("T-bitly"));
    server_.SetAnswer(testsupport::SuccessFor("bitly-v4", "https://bit.ly/b"));
    server_.ClearTargets();
    QCOMPARE(testsupport::Shorten(*window_, "https://example.com/a"), std::string("https://bit.ly/b"));
    QCOMPARE(server_.Requests().at(0).target, std::string("/v4/shorten"));

    // The other way: a saved Bitly token, Kutt chosen with a server and the masked key box left alone.
    WhenModal([&](QWidget* modal) {
        if (auto* dialog = qobject_cast<app::TfrmOptions*>(modal)) {
            dialog->cmbService->setCurrentIndex(dialog->cmbService->findData("kutt"));
            dialog->edtServer->setText(QString::fromStdString(base));
            dialog->btnOK->click();
        }
    });
    QTest::mouseClick(window_->Button1, Qt::LeftButton);
    QCOMPARE(window_->Service(), std::string("kutt"));
    QVERIFY(window_->ApiKey() != "T-bitly");
    server_.SetAnswer(testsupport::SuccessFor("kutt", "https://kutt.it/k"));
    server_.ClearTargets();
    QCOMPARE(testsupport::Shorten(*window_, "https://example.com/b"), std::string("https://kutt.it/k"));
    // No key goes to Kutt at all. The token saved for Bitly must not reach another service's
    // server, even if that makes the request fail for want of a key.
    QCOMPARE(server_.Requests().at(0).Header("X-API-KEY"), std::string());
}

// A service name this program does not know stays in pref.xml as it was, through a start and an OK
// in Pref, and it is never replaced by a default service that would then receive the links and the
// key.
void TestGui::unknownServiceIsKeptAndSendsNothing()
{
    const std::string path = dir_->filePath("pref.xml").toStdString();
    std::ofstream(path) << testsupport::PrefFor("tinyurl", "", "me", "K-tiny");
    QString atStart;
    // This message is raised during the start, so the callback has to be in place before
    // MakeWindow().
    WhenModal([&](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            atStart = box->text();
            box->button(QMessageBox::Ok)->click();
        }
    });
    window_ = MakeWindow();
    QVERIFY(window_);
    QVERIFY2(atStart.contains("tinyurl"), qPrintable(atStart));

    QString shown;
    // Starts as true, the value that fails, so the check proves that the dialog was really looked
    // at and its key box was closed.
    bool keyBoxOpen = true;
    WhenModal([&](QWidget* modal) {
        if (auto* dialog = qobject_cast<app::TfrmOptions*>(modal)) {
            shown = dialog->cmbService->currentText();
            keyBoxOpen = dialog->edtAPIKey->isEnabled();
            // OK without a change must write the unknown name back. Saving the list's first
            // service in its place would silently redirect the links.
            dialog->btnOK->click();
        }
    });
    QTest::mouseClick(window_->Button1, Qt::LeftButton);
    QCOMPARE(shown, QString("Unknown: tinyurl"));
    QVERIFY(!keyBoxOpen);
    QVERIFY(ReadAll(path).find("<service>tinyurl</service>") != std::string::npos);

    // "Short it!" says why and sends nothing, to Bitly or anywhere.
    server_.ClearTargets();
    QString refusal;
    WhenModal([&](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            refusal = box->text();
            box->button(QMessageBox::Ok)->click();
        }
    });
    window_->edtShort->setText("https://example.com/");
    QTest::mouseClick(window_->btnShort, Qt::LeftButton);
    QTRY_VERIFY(!refusal.isEmpty());
    QVERIFY2(refusal.contains("tinyurl"), qPrintable(refusal));
    // Counted after the message has been answered, so a request sent beside the refusal would be
    // recorded too.
    QCOMPARE(server_.Requests().size(), 0u);
}

// Runs the same attempt once for the login and once for the key. OK must refuse the text, leave
// the dialog open for correction and write nothing.
void TestGui::prefRefusesControlCharactersInCredentials()
{
    window_ = MakeWindow();
    QVERIFY(window_);
    // A key pasted with a line break would add a header line of its own to every request.
    for (const char* box : {"login", "key"}) {
        QString refusal;
        bool stayedOpen = false;
        WhenModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<app::TfrmOptions*>(modal);
            if (!dialog)
                return;
            QLineEdit* edit = std::string(box) == "login" ? dialog->edtLogin : dialog->edtAPIKey;
            // insert() puts the whole text in at once, as a paste does, with the carriage return
            // and line feed in the middle of it.
            edit->insert("tok\r\nX-Evil: 1");
            WhenModal([&](QWidget* inner) {
                if (auto* b = qobject_cast<QMessageBox*>(inner)) {
                    refusal = b->text();
                    b->button(QMessageBox::Ok)->click();
                }
            });
            dialog->btnOK->click();
            stayedOpen = dialog->isVisible();
            // Ends the modal dialog after the refusal. Without it the click on Button1 that opened
            // Pref would not return.
            dialog->reject();
        });
        QTest::mouseClick(window_->Button1, Qt::LeftButton);
        QVERIFY2(refusal.contains("control character"), qPrintable(refusal));
        QVERIFY2(stayedOpen, box);
        QVERIFY(window_->Login().empty() && window_->ApiKey().empty());
        // The directory started empty, so a pref.xml found here could have come from nothing but
        // the refused OK.
        QVERIFY(!QFile::exists(dir_->filePath("pref.xml")));
    }
}

void TestGui::prefListsTheAccountsDomains()
{
    const std::string path = dir_->filePath("pref.xml").toStdString();
    std::ofstream(path) << testsupport::PrefFor("shlink", server_.BaseAddress(), "", "K-shlink");
    TestServer::Answer domains;
    domains.contentType = "application/json";
    domains.body =
        R"({"domains":{"data":[{"domain":"s.example","isDefault":true},{"domain":"go.example","isDefault":false}]}})";
    // Set for this one path; requests to other paths still get the general answer, which
    // SetAnswer() changes further down for the link itself.
    server_.SetAnswerFor("/rest/v3/domains", domains);
    window_ = MakeWindow();
    QVERIFY(window_);
    QStringList listed;
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<app::TfrmOptions*>(modal);
        if (!dialog)
            return;
        // Fetched in the background once the dialog is open.
        if (!QTest::qWaitFor([&] { return dialog->cmbDomain->count() == 3; }, 20000))
            return dialog->reject();
        for (int i = 0; i < dialog->cmbDomain->count(); ++i)
            listed << dialog->cmbDomain->itemText(i);
        dialog->cmbDomain->setCurrentIndex(dialog->cmbDomain->findData("go.example"));
        dialog->btnOK->click();
    });
    QTest::mouseClick(window_->Button1, Qt::LeftButton);
    QCOMPARE(listed, (QStringList{"(the service's default)", "s.example", "go.example"}));
    // The first request is the one for the list of domains, made with the stored key before a link
    // is shortened.
    QCOMPARE(server_.Requests().at(0).Header("X-Api-Key"), std::string("K-shlink"));
    QVERIFY(ReadAll(path).find("<domain>go.example</domain>") != std::string::npos);
    server_.ClearTargets();
    server_.SetAnswer(testsupport::SuccessFor("shlink", "https://go.example/a"));
    QCOMPARE(testsupport::Shorten(*window_, "https://example.com/a"), std::string("https://go.example/a"));
    // Follows the choice to its end: picked in the dialog, written to pref.xml, and sent in the
    // JSON body of the next link.
    QCOMPARE(QJsonDocument::fromJson(QByteArray::fromStdString(server_.Requests().at(0).body))
                 .object()
                 .value("domain")
                 .toString(),
             QString("go.example"));

    // The service refuses the list: the stored choice stays, and the hint line says why.
    TestServer::Answer refused;
    refused.status = 401;
    refused.contentType = "application/problem+json";
    refused.body =
        R"({"type":"https://shlink.io/api/error/invalid-api-key","title":"Invalid API key","detail":"Provided API key does not exist or is invalid.","status":401})";
    server_.SetAnswerFor("/rest/v3/domains", refused);
    QString hint, chosen;
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<app::TfrmOptions*>(modal);
        if (!dialog)
            return;
        (void)QTest::qWaitFor([&] { return dialog->lblDomainHint->toolTip().contains("could not"); }, 20000);
        hint = dialog->lblDomainHint->toolTip();
        // The domain comes from the settings and not from the list, so it has to stay selected
        // although the server gave no list. Otherwise an OK at such a moment would drop the
        // choice.
        chosen = dialog->cmbDomain->currentData().toString();
        dialog->reject();
    });
    QTest::mouseClick(window_->Button1, Qt::LeftButton);
    QVERIFY2(hint.contains("Provided API key does not exist"), qPrintable(hint));
    QCOMPARE(chosen, QString("go.example"));
}

// Answers the first modal window that `wanted` accepts, passing over the ones under it meanwhile.
void WhenModalIs(std::function<bool(QWidget*)> wanted, std::function<void(QWidget*)> answer, int tries = 500)
{
    // Looks up to 501 times with 20 ms between the looks, so about ten seconds, then gives up
    // without an answer. The lambdas copy wanted and answer because this call has returned before
    // they run; what a callback captured by reference must live in the test until the last window
    // is closed.
    testsupport::WhenModal([wanted, answer, tries](QWidget* modal) {
        if (wanted(modal))
            answer(modal);
        else if (tries > 0)
            QTimer::singleShot(20, [=] { WhenModalIs(wanted, answer, tries - 1); });
    });
}

// Three modal windows stand on each other here: Pref, the accounts, and the form for a new
// account. Each answerer is armed before the click that opens its window, and each click returns
// when that window has closed, so the steps read from the inside out.
void TestGui::prefKeepsAccountsAndRules()
{
    const std::string path = dir_->filePath("pref.xml").toStdString();
    std::ofstream(path) << testsupport::PrefFor("shlink", server_.BaseAddress(), "", "K");
    window_ = MakeWindow();
    QVERIFY(window_);
    int listed = 0;
    QList<bool> removable;
    QString refused;
    QString tested;
    bool hostFits = false;
    WhenModalIs(
        [](QWidget* w) { return qobject_cast<app::TfrmOptions*>(w) != nullptr; },
        [&](QWidget* modal) {
            auto* pref = qobject_cast<app::TfrmOptions*>(modal);
            // The predicate matters because Pref is itself modal and still on top when this starts
            // looking. An answerer that took the first modal window would be handed Pref.
            WhenModalIs(
                [](QWidget* w) { return qobject_cast<app::AccountsDialog*>(w) != nullptr; },
                [&](QWidget* inner) {
                    auto* accounts = qobject_cast<app::AccountsDialog*>(inner);
                    // The form for a new account, filled in as a user would.
                    WhenModalIs(
                        [](QWidget* w) { return w->windowTitle() == "New account"; },
                        [](QWidget* form) {
                            // Found by position, in the order the form creates them: 0 is the
                            // name, 1 the server and 3 the key, while 2 is the box Kutt has no use
                            // for. A box added to the form shifts these numbers.
                            const auto edits = form->findChildren<QLineEdit*>();
                            edits.at(0)->setText("Work");
                            auto* service = form->findChild<QComboBox*>();
                            // A live service is offered first; the boxes follow the service, as in Pref.
                            QCOMPARE(service->itemData(0).toString(), QString("bitly-v4"));
                            service->setCurrentIndex(service->findData("kutt"));
                            QVERIFY(!edits.at(2)->isEnabled() && edits.at(1)->isEnabled() &&
                                    edits.at(3)->isEnabled());
                            edits.at(1)->setText("https://k.example");
                            edits.at(3)->setText("WORK-KEY");
                            form->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
                        });
                    // The default account cannot be removed, and Remove says so before it is pressed.
                    accounts->lstAccounts->setCurrentRow(0);
                    removable << accounts->btnRemove->isEnabled();
                    // Returns after the callback has pressed OK in the form, so the count on the
                    // next line already includes the new account.
                    accounts->btnAdd->click();
                    listed = accounts->lstAccounts->count();
                    accounts->lstAccounts->setCurrentRow(1);
                    removable << accounts->btnRemove->isEnabled();
                    // The name differs from the existing account's by its first letter's case
                    // alone. It is refused, so names are compared without regard to case, and
                    // "work" and "Work" cannot both exist.
                    engine::Account again;
                    again.name = "work";
                    again.service = "isgd";
                    refused = QString::fromStdString(accounts->Add(again));
                    // An empty string means that the rule was accepted; otherwise the text says
                    // why not, as with Add() above. The last argument is the domain, left empty
                    // here.
                    QCOMPARE(accounts->AddRule("*.links.example.org", "Work", ""), std::string());
                    // The host is shown whole; the empty domain takes no more than its caption.
                    QHeaderView* header = accounts->tblRules->horizontalHeader();
                    hostFits = header->sectionSize(0) >= accounts->tblRules->fontMetrics().horizontalAdvance(
                                                             "*.links.example.org") &&
                               header->sectionSize(2) < header->sectionSize(0);
                    // Typing a link is enough for the result to appear, with no button to press.
                    // The host docs.links.example.org falls under *.links.example.org, so the link
                    // goes to Work.
                    accounts->edtTestLink->setText("https://docs.links.example.org/a");
                    tested = accounts->lblTestResult->text();
                    accounts->btnClose->click();
                });
            // The accounts window is opened and closed within this click. Pref's OK comes after
            // it, and the file is read once Pref has closed as well.
            pref->btnAccounts->click();
            pref->btnOK->click();
        });
    QTest::mouseClick(window_->Button1, Qt::LeftButton);
    QCOMPARE(listed, 2);
    QCOMPARE(removable, (QList<bool>{false, true}));
    QVERIFY2(refused.contains("already"), qPrintable(refused));
    QCOMPARE(tested, QString("Goes to Work, by the rule for *.links.example.org."));
    QVERIFY(hostFits);
    // Kept in pref.xml beside the default account's elements, the key sealed.
    const std::string xml = ReadAll(path);
    QVERIFY(xml.find("<name>Work</name>") != std::string::npos);
    QVERIFY(xml.find("<host>*.links.example.org</host>") != std::string::npos);
    // The key typed for the added account must not be readable in the file, just as the default
    // account's key is not.
    QVERIFY(xml.find("WORK-KEY") == std::string::npos);
}

// The two accounts talk to two different servers, so the server that records the request tells
// which account was used, without relying on the window's word for it.
void TestGui::secondRowChoosesTheAccount()
{
    // The default account at server_, a Kutt account at another server, a key for each.
    TestServer kutt;
    kutt.SetAnswer(testsupport::SuccessFor("kutt", "https://k.example/made"));
    // Written by hand because the file needs more than PrefFor() gives: a second account with an
    // id of its own, and linkfields set to 1, which shows the second row from the start.
    std::ofstream(dir_->filePath("pref.xml").toStdString())
        << "<settings><login></login><apikey>K</apikey><service>shlink</service><server>"
        << server_.BaseAddress()
        << "</server><linkfields>1</linkfields><accounts><account><id>w1</id><name>Work</name><apikey>WK"
           "</apikey><service>kutt</service><server>"
        << kutt.BaseAddress() << "</server></account></accounts></settings>";
    window_ = MakeWindow();
    QVERIFY(window_);
    QCOMPARE(window_->cmbDomain->accessibleName(), QString("Account and domain"));
    QStringList listed;
    for (int i = 0; i < window_->cmbDomain->count(); ++i)
        listed << window_->cmbDomain->itemText(i);
    // Entry 0 leaves the choice to the rules, 1 is the default account and 2 the added one. The
    // index used below depends on this order.
    QCOMPARE(listed, (QStringList{"(by rule, or Shlink)", "Shlink", "Work"}));
    QVERIFY(window_->edtTags->isEnabled());
    // Kutt's boxes as Kutt takes them, and the link goes to Kutt with Kutt's key alone.
    window_->cmbDomain->setCurrentIndex(2);
    QVERIFY(!window_->edtTags->isEnabled() && window_->edtKeyword->isEnabled());
    server_.ClearTargets();
    window_->edtShort->setText("https://example.com/work");
    QTest::mouseClick(window_->btnShort, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(window_->edtShorted->text(), QString("https://k.example/made"), 30000);
    // One request at Kutt with Kutt's own key and none at the other server: the default account's
    // key has gone nowhere.
    QCOMPARE(kutt.RequestCount(), 1u);
    QCOMPARE(kutt.Requests()[0].Header("X-API-KEY"), std::string("WK"));
    QCOMPARE(server_.RequestCount(), 0u);
    // Read from the database file itself and limited to the newest entry. It keeps the account's
    // id, w1, and not the name Work, so renaming an account does not cut its links loose.
    const auto made = engine::History(dir_->filePath("history.sqlite").toStdString()).Search({}, 1);
    QCOMPARE(made.at(0).account, std::string("w1"));
}

// Follows the optional second row through its life: switched on in Pref, sent with a link, emptied
// after success, kept after a refusal, left out by the tray's path, and limited to what the
// service can take.
void TestGui::secondRowTakesKeywordTitleAndDomain()
{
    const std::string path = dir_->filePath("pref.xml").toStdString();
    std::ofstream(path) << testsupport::PrefFor("shlink", server_.BaseAddress(), "", "K");
    window_ = MakeWindow();
    QVERIFY(window_);
    QCOMPARE(window_->size(), QSize(601, 33));
    QVERIFY(!window_->edtKeyword->isVisible());
    const QRect shortBox = window_->edtShorted->geometry();

    // Pref's "Keyword and title" adds the row; the strip's own row stays where it was.
    WhenModal([&](QWidget* modal) {
        if (auto* dialog = qobject_cast<app::TfrmOptions*>(modal)) {
            dialog->chkLinkFields->setChecked(true);
            dialog->btnOK->click();
        }
    });
    QTest::mouseClick(window_->Button1, Qt::LeftButton);
    // The row adds 25 pixels below, 33 + 25 = 58. The width stays 601, and the size is again fixed
    // by equal limits.
    QCOMPARE(window_->size(), QSize(601, 58));
    QCOMPARE(window_->minimumSize(), window_->maximumSize());
    QCOMPARE(window_->edtShorted->geometry(), shortBox);
    QVERIFY(window_->edtKeyword->isVisible() && window_->edtKeyword->isEnabled());
    QVERIFY(window_->edtTitle->isEnabled() && window_->cmbDomain->isEnabled());
    QCOMPARE(window_->edtKeyword->placeholderText(), QString("keyword (optional)"));
    QVERIFY(ReadAll(path).find("<linkfields>1</linkfields>") != std::string::npos);

    // A keyword goes with the link and is emptied once the link is made.
    server_.ClearTargets();
    server_.SetAnswer(testsupport::SuccessFor("shlink", "https://sho.rt/mine"));
    window_->edtShort->setText("https://example.com/k");
    window_->edtKeyword->setText("mine");
    window_->edtTitle->setText("A title");
    // Split at the commas with the blanks cut and the empty piece after the last comma dropped, so
    // "spring, sale ," becomes two tags.
    window_->edtTags->setText("spring, sale ,");
    window_->edtExpires->setText("7d");
    QTest::mouseClick(window_->btnShort, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(window_->edtShorted->text(), QString("https://sho.rt/mine"), 30000);
    const QJsonObject body =
        QJsonDocument::fromJson(QByteArray::fromStdString(server_.Requests().at(0).body)).object();
    QCOMPARE(body.value("customSlug").toString(), QString("mine"));
    QCOMPARE(body.value("title").toString(), QString("A title"));
    QCOMPARE(body.value("tags").toArray(), (QJsonArray{"spring", "sale"}));
    // 7d is sent as a point in time, 7 × 86,400 = 604,800 seconds from the press. The two minutes
    // allowed below cover the time between sending and comparing.
    const qint64 until =
        QDateTime::fromString(body.value("validUntil").toString(), Qt::ISODate).toSecsSinceEpoch();
    QVERIFY(std::abs(until - (QDateTime::currentSecsSinceEpoch() + 7 * 86400)) < 120);
    QCOMPARE(window_->edtTags->text(), QString());
    // Both belonged to that link: the next one is not sent with them.
    QCOMPARE(window_->edtKeyword->text(), QString());
    QCOMPARE(window_->edtTitle->text(), QString());
    // The success has just emptied the box, so the title is entered again to show that a refusal
    // keeps it along with the keyword.
    window_->edtTitle->setText("A title");

    // Refused (the slug is taken): the keyword stays for editing.
    TestServer::Answer taken;
    taken.status = 400;
    taken.contentType = "application/problem+json";
    taken.body =
        R"({"type":"https://shlink.io/api/error/non-unique-slug","detail":"Provided slug \"mine\" is already in use.","status":400})";
    server_.SetAnswer(taken);
    QString said;
    WhenModal([&](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            said = box->text();
            box->button(QMessageBox::Ok)->click();
        }
    });
    window_->edtKeyword->setText("mine");
    QTest::mouseClick(window_->btnShort, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!said.isEmpty(), 30000);
    QVERIFY2(said.contains("already in use"), qPrintable(said));
    QCOMPARE(window_->edtKeyword->text(), QString("mine"));
    QCOMPARE(window_->edtTitle->text(), QString("A title"));
    QCOMPARE(window_->edtShorted->text(), QString());

    // The tray's path never takes the row's keyword.
    server_.ClearTargets();
    server_.SetAnswer(testsupport::SuccessFor("shlink", "https://sho.rt/plain"));
    QCOMPARE(testsupport::Shorten(*window_, "https://example.com/p"), std::string("https://sho.rt/plain"));
    // The body must not have the member at all. The keyword is still in its box at this point,
    // left there by the refusal, so a path that read the row would send it.
    QVERIFY(!QJsonDocument::fromJson(QByteArray::fromStdString(server_.Requests().at(0).body))
                 .object()
                 .contains("customSlug"));

    // Both links made are in the history beside pref.xml, with what was asked of them; the refusal is not.
    const auto kept = engine::History(dir_->filePath("history.sqlite").toStdString()).Search("");
    // Three requests were answered, two of them with a link. The newest comes first, so the plain
    // link is entry 0 and the one with the keyword entry 1.
    QCOMPARE(kept.size(), 2u);
    QCOMPARE(kept[0].shortLink, std::string("https://sho.rt/plain"));
    QCOMPARE(kept[1].shortLink, std::string("https://sho.rt/mine"));
    QCOMPARE(kept[1].keyword, std::string("mine"));
    QCOMPARE(kept[1].title, std::string("A title"));
    QCOMPARE(kept[1].longLink, std::string("https://example.com/k"));
    QCOMPARE(kept[1].tags, (std::vector<std::string>{"spring", "sale"}));

    // An expiry that is no time sends nothing and says what it takes.
    server_.ClearTargets();
    QString told;
    WhenModal([&](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            told = box->text();
            box->button(QMessageBox::Ok)->click();
        }
    });
    window_->edtExpires->setText("next week");
    QTest::mouseClick(window_->btnShort, Qt::LeftButton);
    QTRY_VERIFY(!told.isEmpty());
    QVERIFY2(told.contains("7d"), qPrintable(told));
    // The expiry is checked before anything is sent. If the link went out without it, the user
    // would have a link that never expires.
    QCOMPARE(server_.RequestCount(), 0u);
    QCOMPARE(window_->edtExpires->text(), QString("next week"));

    // A service without tags offers no tag box, and says why.
    std::ofstream(path, std::ios::trunc) << testsupport::PrefFor("kutt", server_.BaseAddress(), "", "K");
    // Settings written anew start without the second row, as at the top of this test, so it has to
    // be switched on through Pref once more for Kutt.
    window_ = MakeWindow();
    QVERIFY(window_);
    WhenModal([&](QWidget* modal) {
        if (auto* dialog = qobject_cast<app::TfrmOptions*>(modal)) {
            dialog->chkLinkFields->setChecked(true);
            dialog->btnOK->click();
        }
    });
    QTest::mouseClick(window_->Button1, Qt::LeftButton);
    QVERIFY(!window_->edtTags->isEnabled() && window_->edtExpires->isEnabled());
    QCOMPARE(window_->edtTags->toolTip(), QString("Kutt keeps no tags"));
}

// The answer takes three seconds, and the test uses that time: it presses again, calls
// ShortenUrl() directly and changes the service in Pref, then checks that the running request was
// touched by none of it.
void TestGui::aSlowServiceLeavesTheWindowWorking()
{
    std::ofstream(dir_->filePath("pref.xml").toStdString()) << testsupport::PrefFor("", "", "me", "K");
    window_ = MakeWindow();
    QVERIFY(window_);
    TestServer::Answer slow;
    slow.body = SuccessAnswer("http://bit.ly/slow");
    slow.delay = std::chrono::milliseconds(3000);
    server_.SetAnswer(slow);
    server_.ClearTargets();

    window_->edtShort->setText("https://example.com/slow");
    QTest::mouseClick(window_->btnShort, Qt::LeftButton);
    // Back in the loop at once, busy: the button and the tray item wait, the cursor says so.
    QVERIFY(window_->Shortening());
    QVERIFY(!window_->btnShort->isEnabled());
    QVERIFY(!window_->N1->isEnabled());
    QCOMPARE(window_->cursor().shape(), Qt::BusyCursor);
    bool timerFired = false;
    // A timer can fire only if the event loop is running. With the request still under way on the
    // line after the wait, this shows that the window is not blocked.
    QTimer::singleShot(10, [&] { timerFired = true; });
    QTRY_VERIFY(timerFired);
    QVERIFY(window_->Shortening());
    // A second press sends nothing.
    QTest::mouseClick(window_->btnShort, Qt::LeftButton);
    // Returns false while a request is running, so a caller can tell that its link was not taken.
    QVERIFY(!window_->ShortenUrl("https://example.com/again", nullptr));

    // Pref opens meanwhile; what it saves applies to the next request, not to this one.
    WhenModal([&](QWidget* modal) {
        if (auto* dialog = qobject_cast<app::TfrmOptions*>(modal)) {
            dialog->cmbService->setCurrentIndex(dialog->cmbService->findData("kutt"));
            dialog->edtServer->setText(QString::fromStdString(server_.BaseAddress()));
            dialog->btnOK->click();
        }
    });
    QTest::mouseClick(window_->Button1, Qt::LeftButton);
    QCOMPARE(window_->Service(), std::string("kutt"));

    QTRY_VERIFY_WITH_TIMEOUT(window_->btnShort->isEnabled(), 30000);
    // The answer has Bitly's form and is read as Bitly's although Kutt is the saved service by
    // now: a request keeps the settings it was started with.
    QCOMPARE(window_->edtShorted->text(), QString("http://bit.ly/slow"));
    QVERIFY(window_->N1->isEnabled());
    QCOMPARE(window_->cursor().shape(), Qt::ArrowCursor);
    // One request in all: neither the second press nor the direct call was queued for later.
    QCOMPARE(server_.Requests().size(), 1u);

    server_.SetAnswer(testsupport::SuccessFor("kutt", "https://kutt.it/k"));
    QTest::mouseClick(window_->btnShort, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(window_->btnShort->isEnabled(), 30000);
    QCOMPARE(window_->edtShorted->text(), QString("https://kutt.it/k"));
    QCOMPARE(server_.Requests().back().target, std::string("/api/v2/links"));
}

// Follows an imported definition from the file to the request: its key is moved into sealed
// storage, and its two questions are answered, one by the keyword box and the other by an input
// box.
void TestGui::importedServiceFromPrefAsksItsQuestions()
{
    window_ = MakeWindow();
    QVERIFY(window_);
    // A definition that holds its key and asks for a keyword and a note before each link.
    const QString file = dir_->filePath("gui.sxcu");
    {
        // The inner block closes the file before the import reads it.
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // The keyword's prompt has nothing after the bar, so it has no default, while the note's
        // default is "default note". The key stands in a header, which is where the dialog reads
        // its caption from.
        out.write(
            "{\"Version\":\"16.0.0\",\"Name\":\"Gui\",\"DestinationType\":\"URLShortener\","
            "\"RequestMethod\":\"GET\",\"RequestURL\":\"" +
            QByteArray::fromStdString(server_.BaseAddress()) +
            "/g\",\"Headers\":{\"X-Api-Key\":\"gui-KEY\"},\"Parameters\":{\"url\":\"{input}\","
            "\"slug\":\"{prompt:Keyword|}\",\"note\":\"{inputbox:Note|default note}\"},\"Body\":\"None\"}");
    }
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<app::TfrmOptions*>(modal);
        QVERIFY(dialog);
        // Imports from the given path directly, without a file dialog to answer.
        QVERIFY(dialog->ImportDefinition(file.toStdString()));
        QCOMPARE(QString::fromStdString(dialog->Service()), QString("custom:Gui"));
        // In words, with where the key goes.
        QCOMPARE(dialog->lblAPIKey->text(), QString("Key (sent as the X-Api-Key header):"));
        QCOMPARE(dialog->edtAPIKey->text(), QString("gui-KEY"));
        dialog->chkLinkFields->setChecked(true);
        dialog->btnOK->click();
    });
    window_->Button1Click();
    QCOMPARE(window_->Service(), std::string("custom:Gui"));
    QCOMPARE(window_->ApiKey(), std::string("gui-KEY"));
    // Kept sealed: neither pref.xml nor the kept definition holds the key in the clear.
    for (const QString& path : {dir_->filePath("pref.xml"), dir_->filePath("services/Gui.sxcu")}) {
        QFile kept(path);
        QVERIFY2(kept.open(QIODevice::ReadOnly), qPrintable(path));
        QVERIFY(!kept.readAll().contains("gui-KEY"));
    }

    // The keyword box answers the keyword's prompt; the note is asked in a box.
    server_.SetBody("https://g.example/mine");
    QVERIFY(window_->edtKeyword->isEnabled());
    window_->edtKeyword->setText("mine");
    window_->edtShort->setText("https://example.com/long");
    // The question comes up after the press and before the request is sent, so its answerer is
    // armed first.
    WhenModal([](QWidget* modal) {
        auto* box = qobject_cast<QInputDialog*>(modal);
        QVERIFY(box);
        QCOMPARE(box->textValue(), QString("default note"));
        box->setTextValue("typed note");
        box->accept();
    });
    QTest::mouseClick(window_->btnShort, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(window_->edtShorted->text(), QString("https://g.example/mine"), 30000);
    const auto sent = server_.Requests().back();
    // Both answers are in the query. Here a blank becomes %20 and the dots stay as they are,
    // unlike the Bitly v3 request in shortItFillsTheShortBox, which has a plus and %2E.
    QCOMPARE(sent.target, std::string("/g?url=https%3A%2F%2Fexample.com%2Flong&slug=mine&note=typed%20note"));
    QCOMPARE(sent.Header("X-Api-Key"), std::string("gui-KEY"));
}

// Importing and removing act on the services directory at once, while the dialog is still open.
// Cancel therefore has to undo them, by deleting an imported file or by putting back a removed
// one.
void TestGui::importsStandApartAndCancelUndoesThem()
{
    window_ = MakeWindow();
    const QString file = dir_->filePath("long.sxcu");
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("{\"Version\":\"16.0.0\",\"Name\":\"An imported service with a name longer than any\","
                  "\"DestinationType\":\"URLShortener\",\"RequestMethod\":\"GET\",\"RequestURL\":\"" +
                  QByteArray::fromStdString(server_.BaseAddress()) +
                  "/l\",\"Parameters\":{\"url\":\"{input}\"}}");
    }
    const QString kept = dir_->filePath("services/An imported service with a name longer than any.sxcu");
    // Makes an answerer that presses the button with the given caption. The inner lambda copies
    // the caption, because it runs after this call has returned.
    const auto pressed = [](const QString& caption) {
        return [caption](QWidget* box) {
            for (auto* button : box->findChildren<QAbstractButton*>())
                if (button->text() == caption)
                    button->click();
        };
    };

    // Imported, then cancelled: the dialog kept its size, the service stood apart, and nothing stays.
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<app::TfrmOptions*>(modal);
        QVERIFY(dialog);
        const QSize before = dialog->size();
        QVERIFY(dialog->ImportDefinition(file.toStdString()));
        // The long name must not widen the dialog when it enters the list of services.
        QCOMPARE(dialog->size(), before);
        const int at = dialog->cmbService->currentIndex();
        // The entry just above the imported one must be a separator, which sets imported services
        // apart from the built-in ones.
        QCOMPARE(dialog->cmbService->itemData(at - 1, Qt::AccessibleDescriptionRole).toString(),
                 QStringLiteral("separator"));
        QVERIFY(dialog->btnRemoveService->isVisible());
        QVERIFY(QFile::exists(kept));
        dialog->btnCancel->click();
    });
    window_->Button1Click();
    QVERIFY(!QFile::exists(kept));

    // Imported and kept with OK; then removed in the dialog and cancelled: it is back.
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<app::TfrmOptions*>(modal);
        QVERIFY(dialog && dialog->ImportDefinition(file.toStdString()));
        dialog->btnOK->click();
    });
    window_->Button1Click();
    QVERIFY(QFile::exists(kept));
    const std::string before = ReadAll(kept.toStdString());
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<app::TfrmOptions*>(modal);
        QVERIFY(dialog && dialog->btnRemoveService->isVisible());
        // The removal asks first, and the click on btnRemoveService waits for that answer, so the
        // file can be checked right after it.
        WhenModal(pressed("Remove"));
        dialog->btnRemoveService->click();
        QVERIFY(!QFile::exists(kept));
        QVERIFY(dialog->cmbService->findText("An imported service with a name longer than any") < 0);
        dialog->btnCancel->click();
    });
    window_->Button1Click();
    QVERIFY(QFile::exists(kept));
    // Cancel must bring the definition back byte for byte, and with it the service that the saved
    // settings still name.
    QCOMPARE(ReadAll(kept.toStdString()), before);
    QCOMPARE(window_->Service(), std::string("custom:An imported service with a name longer than any"));
}

// The first answer takes six seconds, long enough to see the notice and then give up. The test
// goes on past that time to make sure the abandoned answer does nothing when it comes.
void TestGui::aLongWaitIsToldAndEscapeGivesUp()
{
    std::ofstream(dir_->filePath("pref.xml").toStdString()) << testsupport::PrefFor("", "", "me", "K");
    window_ = MakeWindow();
    QVERIFY(window_);
    TestServer::Answer slow;
    slow.body = SuccessAnswer("http://bit.ly/late");
    slow.delay = std::chrono::milliseconds(6000);
    server_.SetAnswer(slow);
    window_->edtShorted->setText("http://bit.ly/before");
    window_->edtShort->setText("https://example.com/slow");
    QTest::mouseClick(window_->btnShort, Qt::LeftButton);
    // Past a second the short box says what is awaited.
    QTRY_COMPARE_WITH_TIMEOUT(window_->edtShorted->placeholderText(),
                              QString::fromUtf8("Waiting for the server… Esc cancels"), 5000);
    // An edit box shows its placeholder only while it is empty, so the earlier short link has to
    // make way for the notice. Copy is closed meanwhile, as there is nothing to copy.
    QCOMPARE(window_->edtShorted->text(), QString());
    QVERIFY(!window_->btnCopy->isEnabled());

    // Escape gives up: everything is back as it was, and the late answer shows nothing.
    QTest::keyClick(window_->edtShort, Qt::Key_Escape);
    QVERIFY(!window_->Shortening());
    QVERIFY(window_->btnShort->isEnabled());
    QVERIFY(window_->btnCopy->isEnabled());
    QCOMPARE(window_->edtShorted->text(), QString("http://bit.ly/before"));
    QCOMPARE(window_->edtShorted->placeholderText(), QString());
    QVERIFY(window_->isVisible());
    // Longer than the six seconds of the delayed answer, so it has had its chance to arrive and to
    // put up a box or change the link.
    QTest::qWait(6500);
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(window_->edtShorted->text(), QString("http://bit.ly/before"));

    // The next request goes as any other, and a quick one never shows the wait.
    server_.SetBody(SuccessAnswer("http://bit.ly/next"));
    QTest::mouseClick(window_->btnShort, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(window_->edtShorted->text(), QString("http://bit.ly/next"), 30000);
    QCOMPARE(window_->edtShorted->placeholderText(), QString());
}

// Takes credentials with blanks around them through the dialog to the window, the file, the dialog
// opened again, and a window made anew.
void TestGui::optionsOkTrimsSavesAndSeals()
{
    window_ = MakeWindow();
    QVERIFY(window_);
    QString caption;
    // Starts with an entry, so that a dialog never seen fails the check for an empty list.
    QStringList clipped{"not checked"};
    QString credentialRows;
    QPoint position;
    bool keyMasked = false;
    QString loginShown = "unset";
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<app::TfrmOptions*>(modal);
        if (!dialog)
            return;
        caption = dialog->windowTitle();
        clipped = testsupport::ClippedCaptions(dialog);
        credentialRows =
            dialog->lblAccount->text() + "|" + dialog->lblAPIKey->text() +
            (dialog->edtLogin->isEnabled() && dialog->edtAPIKey->isEnabled() ? "|enabled" : "|disabled");
        position = dialog->frameGeometry().topLeft();
        keyMasked = dialog->edtAPIKey->echoMode() == QLineEdit::Password;
        loginShown = dialog->edtLogin->text();
        QTest::keyClicks(dialog->edtLogin, "  ");
        // Together with the two blanks typed before it the box holds blanks on both sides, and the
        // ampersand has to be escaped in the XML and read back unchanged.
        dialog->edtLogin->insert(QString::fromUtf8("Иван&Co "));
        QTest::keyClick(dialog->edtLogin, Qt::Key_Tab);
        // Tab moved the dialog's focus to the key box (the window itself may not be active yet).
        if (dialog->focusWidget() != dialog->edtAPIKey)
            loginShown = "Tab did not reach the key box";
        // The tab in front is trimmed like a blank, so it does not count as a control character
        // inside the key, which OK would refuse.
        dialog->edtAPIKey->insert("\tR_secret ");
        QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
    });
    QTest::mouseClick(window_->Button1, Qt::LeftButton);
    QCOMPARE(caption, QString::fromUtf8("Preferences"));
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(", ")));
    // With the default service the credential rows are the ones people know: both boxes open, the
    // same captions.
    QCOMPARE(credentialRows, QString("Your account:|API Key|enabled"));
    QCOMPARE(position, QPoint(192, 124));
    QVERIFY(keyMasked);
    QCOMPARE(loginShown, QString());
    QCOMPARE(window_->Login(), std::string("Иван&Co"));
    QCOMPARE(window_->ApiKey(), std::string("R_secret"));
    const std::string file = ReadAll(dir_->filePath("pref.xml").toStdString());
    QVERIFY(file.find("<login>Иван&amp;Co</login>") != std::string::npos);
    QVERIFY(file.find("R_secret") == std::string::npos);
    // The dialog is released once its handler has returned.
    QTRY_COMPARE(window_->findChildren<app::TfrmOptions*>().size(), 0);

    // The next opening shows what was stored, trimmed.
    QString shownLogin, shownKey;
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<app::TfrmOptions*>(modal);
        if (!dialog)
            return;
        shownLogin = dialog->edtLogin->text();
        shownKey = dialog->edtAPIKey->text();
        dialog->btnOK->setFocus();
        QTest::keyClick(dialog->btnOK, Qt::Key_Space);
    });
    QTest::mouseClick(window_->Button1, Qt::LeftButton);
    QCOMPARE(shownLogin, QString::fromUtf8("Иван&Co"));
    QCOMPARE(shownKey, QString("R_secret"));

    // A new window, as at the next start, reads the same credentials.
    window_ = MakeWindow();
    QCOMPARE(window_->Login(), std::string("Иван&Co"));
    QCOMPARE(window_->ApiKey(), std::string("R_secret"));
}

// The width is given as a text to be measured, so the rows hold for other fonts. An expected text
// that starts with an asterisk gives the ending alone: how much of the beginning fits depends on
// the font.
void TestGui::aShortLinkIsReadWhole_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("room"); // the text whose width the box has
    QTest::addColumn<QString>("shown");
    QTest::newRow("fits") << "https://s.io/ab"
                          << "https://s.io/ab"
                          << "https://s.io/ab";
    QTest::newRow("fits without its scheme") << "http://127.0.0.1:24001/spring"
                                             << "127.0.0.1:24001/spring"
                                             << "127.0.0.1:24001/spring";
    // The host gives way, the code stays whole.
    QTest::newRow("a long host") << "https://links.example-company.com/spring"
                                 << "links.exam/spring"
                                 << "*/spring";
    // Only a path longer than the box loses its start, and its end still shows.
    QTest::newRow("a long path") << "https://s.io/a-very-long-keyword-for-a-link"
                                 << "a-very-long"
                                 << "*-a-link";
}

void TestGui::aShortLinkIsReadWhole()
{
    QFETCH(QString, link);
    QFETCH(QString, room);
    QFETCH(QString, shown);
    const QFontMetrics metrics(QApplication::font());
    const int width = metrics.horizontalAdvance(room);
    const QString fitted = toolkit::FitLink(link, metrics, width);
    // Holds for each row: however the link is shortened, the result, ellipsis included, must not
    // be wider than the box.
    QVERIFY2(metrics.horizontalAdvance(fitted) <= width, qPrintable(fitted));
    if (shown.startsWith('*')) {
        // mid(1) drops the asterisk. For "a long host" the result must contain the ellipsis,
        // U+2026, and end with /spring.
        QVERIFY2(fitted.contains(QChar(0x2026)) && fitted.endsWith(shown.mid(1)), qPrintable(fitted));
        if (shown == "*/spring") // the host's start too: it says whose link it is
            QVERIFY2(fitted.startsWith("li"), qPrintable(fitted));
    } else {
        QCOMPARE(fitted, shown);
    }
}

void TestGui::aLanguageChosenInPrefIsKept()
{
    window_ = MakeWindow();
    QString notice;
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<app::TfrmOptions*>(modal);
        if (!dialog)
            return;
        dialog->cmbLanguage->setCurrentIndex(dialog->cmbLanguage->findData(QStringLiteral("ru")));
        // Armed before OK is pressed, since the notice comes up while that press is being handled.
        WhenModal([&](QWidget* box) {
            if (auto* message = qobject_cast<QMessageBox*>(box)) {
                notice = message->text();
                message->accept();
            }
        });
        QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
    });
    QTest::mouseClick(window_->Button1, Qt::LeftButton);
    // The window's texts are made once: the choice is told to apply from the next start.
    QCOMPARE(notice, QStringLiteral("Snipwell speaks the language you chose from its next start on."));
    QVERIFY(ReadAll(dir_->filePath("pref.xml").toStdString()).find("<language>ru</language>") !=
            std::string::npos);

    // Back to the system's language: no element, no notice (the system's is English here).
    notice.clear();
    WhenModal([&](QWidget* modal) {
        if (auto* dialog = qobject_cast<app::TfrmOptions*>(modal)) {
            QCOMPARE(dialog->cmbLanguage->currentData().toString(), QStringLiteral("ru"));
            // Entry 0 stands for the system's language, which is stored by leaving the element
            // out.
            dialog->cmbLanguage->setCurrentIndex(0);
            QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
        }
    });
    QTest::mouseClick(window_->Button1, Qt::LeftButton);
    QVERIFY(ReadAll(dir_->filePath("pref.xml").toStdString()).find("language") == std::string::npos);
    QCOMPARE(notice, QString());
}

void TestGui::optionsCloseBoxAndKeysChangeNothing()
{
    std::ofstream(dir_->filePath("pref.xml").toStdString()) << "<settings><login>old</login></settings>";
    const std::string before = ReadAll(dir_->filePath("pref.xml").toStdString());
    window_ = MakeWindow();
    QVERIFY(window_);
    // Each way out but OK closes Pref and keeps nothing: Escape, Cancel, the close box.
    for (const QString way : {"Escape", "Cancel", "close box"}) {
        // Read after Enter and before the way out is taken, so a dialog that Enter closed is told
        // apart from one closed as intended.
        bool openAfterEnter = false;
        WhenModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<app::TfrmOptions*>(modal);
            if (!dialog)
                return;
            dialog->activateWindow();
            QTest::keyClicks(dialog->edtLogin, "changed");
            // Enter in a box presses nothing: OK is not the default button.
            QTest::keyClick(dialog->edtLogin, Qt::Key_Return);
            // A close the key asked for would be posted: handled before the dialog is looked at.
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            openAfterEnter = dialog->isVisible();
            if (way == "Escape") {
                QTest::keyClick(dialog->edtLogin, Qt::Key_Escape);
            } else if (way == "Cancel") {
                QCOMPARE(dialog->btnCancel->text().remove('&'), QString("Cancel"));
                dialog->btnCancel->click();
            } else {
                // Through the window manager.
                QProcess::startDetached("xdotool", {"key", "--clearmodifiers", "alt+F4"});
                // Ends the round with a warning if the key never arrives, as the click below would
                // otherwise not return. The dialog is the timer's context, so the timer is dropped
                // if the dialog is destroyed first.
                QTimer::singleShot(5000, dialog, [dialog] {
                    qWarning("the window manager did not close the dialog; closing it directly");
                    dialog->close();
                });
            }
        });
        QTest::mouseClick(window_->Button1, Qt::LeftButton);
        QVERIFY2(openAfterEnter, qPrintable(way));
        QCOMPARE(window_->Login(), std::string("old"));
        QCOMPARE(ReadAll(dir_->filePath("pref.xml").toStdString()), before);
        // The dialog is released from the event loop after its handler has returned. Waiting here
        // lets the next round start without the old one.
        QTRY_COMPARE(window_->findChildren<app::TfrmOptions*>().size(), 0);
    }
}

void TestGui::failedSaveKeepsCredentials()
{
    // The settings path names a directory that does not exist: every save fails.
    auto env = testsupport::Environment(dir_->filePath("missing"), server_.BaseAddress());
    // Kept outside the missing directory, so the key can be sealed and the failure comes from
    // writing the settings, which is the case meant here.
    env.protection.keyDirectory = dir_->filePath("keys").toStdString(); // sealing works; saving does not
    // Built directly because MakeWindow() would use dir_ itself, where saving succeeds.
    window_ = std::make_unique<app::TfrmMain>(env);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get(), 30000));

    QString error;
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<app::TfrmOptions*>(modal);
        if (!dialog)
            return;
        dialog->edtLogin->setText("new");
        dialog->edtAPIKey->setText("KEY");
        WhenModal([&](QWidget* box) {
            if (auto* b = qobject_cast<QMessageBox*>(box)) {
                // A box of another kind leaves this text in its place, so the comparison below
                // fails with the reason in plain view.
                error = b->icon() == QMessageBox::Critical ? b->text() : "not an error box";
                b->button(QMessageBox::Ok)->click();
            }
        });
        dialog->btnOK->click();
    });
    QTest::mouseClick(window_->Button1, Qt::LeftButton);
    QTRY_COMPARE(error, QString("No such file or directory."));
    // What was typed stays in force for the running program although it could not be written, so
    // the user can shorten now and save later.
    QCOMPARE(window_->Login(), std::string("new"));
    QCOMPARE(window_->ApiKey(), std::string("KEY"));
    QTRY_COMPARE(window_->findChildren<app::TfrmOptions*>().size(), 0);
}

void TestGui::prefSaysWhatTheDesktopHoldsAndWhatIsTold()
{
    window_ = MakeWindow();
    QVERIFY(window_);
    // Built here and shown without a modal loop, so its methods can be called directly, with no
    // answerer in between.
    app::TfrmOptions dialog(window_.get());
    engine::Account account = window_->Account();
    dialog.LoadAccount(account);
    // Told by default; unchecked, the account says so.
    QVERIFY(dialog.chkNotify->isChecked());
    dialog.chkNotify->setChecked(false);
    dialog.StoreAccount(account);
    QVERIFY(!account.tellMade);
    // Where the desktop's portal holds the shortcut: which keys it gave, and where to change them.
    dialog.ShowDesktopShortcut("Ctrl+Alt+S");
    // Taken before the long text is shown: the hint line may not make the dialog grow.
    const QSize before = dialog.size();
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.activateWindow();
    // Said while the shortcut's box has the focus; the service's hint comes back after.
    dialog.edtHotkey->setFocus();
    QTRY_VERIFY(dialog.lblDomainHint->toolTip().contains("Ctrl+Alt+S"));
    const QString said = dialog.lblDomainHint->toolTip();
    QVERIFY2(said.contains("Ctrl+Alt+S") && said.contains("desktop's keyboard settings"), qPrintable(said));
    QCOMPARE(dialog.edtHotkey->toolTip(), said);
    QCOMPARE(dialog.size(), before);
    dialog.edtLogin->setFocus();
    QTRY_VERIFY(!dialog.lblDomainHint->toolTip().contains("Ctrl+Alt+S"));
}

// Presses Test twice in one dialog, first with a server that refuses the key and then with one
// that accepts it, and checks what the hint line says, that an edit takes back the old answer, and
// what was sent.
void TestGui::prefTestSaysWhatHappened()
{
    window_ = MakeWindow();
    QVERIFY(window_);
    server_.SetAnswerFor("/rest/v3/domains", TestServer::Json(R"({"detail":"Invalid API key"})", 401));
    QStringList said;
    QString afterEdit;
    QString keptAfterAltQ;
    bool sameSizeAfter = false;
    std::size_t sentBeforeCancel = 0;
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<app::TfrmOptions*>(modal);
        if (!dialog)
            return;
        dialog->activateWindow();
        // Alt with a letter reaches a button through the active window's shortcuts, so the keys
        // below would do nothing before the window manager has activated the dialog.
        QTRY_COMPARE(QApplication::activeWindow(), dialog);
        const QSize size = dialog->size();
        dialog->cmbService->setCurrentIndex(dialog->cmbService->findData("shlink"));
        dialog->edtServer->setText(QString::fromStdString(server_.BaseAddress()));
        dialog->edtAPIKey->setFocus();
        QTest::keyClicks(dialog->edtAPIKey, "K-wrong");
        // Alt and a letter that names no mnemonic, with the key selected: the key stays as typed.
        dialog->edtAPIKey->selectAll();
        QTest::keyClick(dialog->edtAPIKey, Qt::Key_Q, Qt::AltModifier);
        keptAfterAltQ = dialog->edtAPIKey->text();
        // Drops the selection and puts the cursor at the end. The Backspace further down then
        // takes one character, where it would otherwise wipe the whole key.
        dialog->edtAPIKey->end(false);
        server_.ClearTargets();
        // Alt+T, from the key box: the answer comes into the dialog, whole.
        // A mnemonic presses its button a moment later, as a click would.
        const auto answered = [dialog] {
            // An answer is complete when the hint line has left its resting name and the button is
            // both enabled and released. While it is still shown pressed, a new click could fall
            // into the old one.
            return dialog->lblDomainHint->accessibleName() != "Hint" && dialog->btnTest->isEnabled() &&
                   !dialog->btnTest->isDown();
        };
        QTest::keyClick(dialog->edtAPIKey, Qt::Key_T, Qt::AltModifier);
        QTRY_VERIFY(answered());
        said << dialog->lblDomainHint->text();
        said << (testsupport::ClippedCaptions(dialog).isEmpty() ? "whole" : "clipped");
        // Typing in a box makes the answer stale: it goes.
        QTest::keyClick(dialog->edtAPIKey, Qt::Key_Backspace);
        afterEdit = dialog->lblDomainHint->text();
        sameSizeAfter = dialog->size() == size;
        server_.SetAnswerFor("/rest/v3/domains",
                             TestServer::Json(R"({"domains":{"data":[{"domain":"s.example"}]}})"));
        dialog->btnTest->click();
        QTRY_VERIFY(answered());
        said << dialog->lblDomainHint->text();
        // Counted before Cancel, so that a request made while the dialog closes is not taken for a
        // test.
        sentBeforeCancel = server_.RequestCount();
        dialog->btnCancel->click();
    });
    QTest::mouseClick(window_->Button1, Qt::LeftButton);
    QCOMPARE(said, QStringList({"The server answered 401: the key was not accepted", "whole",
                                "It works: the server answered and accepted the key (1 domain)"}));
    QVERIFY2(!afterEdit.contains("401"), qPrintable(afterEdit));
    QCOMPARE(keptAfterAltQ, QString("K-wrong"));
    QVERIFY(sameSizeAfter);
    // Each test is one request (the domains fetched as the boxes lost the focus come on top of it); none
    // of them made a link.
    for (const auto& request : server_.Requests())
        QCOMPARE(request.method + " " + request.target, std::string("GET /rest/v3/domains"));
    // A lower bound, because the lists of domains fetched on the side use the same path and their
    // number is not fixed.
    QVERIFY(sentBeforeCancel >= 2);
}

void TestGui::windowMenuCommandReachesWMSysCommand()
{
    window_ = MakeWindow();
    QVERIFY(window_);
    QMenu* menu = window_->WindowMenu();
    const auto actions = menu->actions();
    QVERIFY(actions.size() >= 2);
    QVERIFY(actions[actions.size() - 2]->isSeparator());
    // The command comes last, after a separator, and its number is carried in the action's data,
    // which is what tells the entries apart regardless of their captions.
    QCOMPARE(actions.last()->text(), QString::fromStdString(app::TfrmMain::MakerSiteCaption()));
    QCOMPARE(actions.last()->data().toUInt(), app::TfrmMain::kMakerSiteCommand);
    int makerCommands = 0;
    for (QAction* a : actions)
        makerCommands += a->data().toUInt() == app::TfrmMain::kMakerSiteCommand;
    QCOMPARE(makerCommands, 1);

    // A real right click on the window's free area opens the window menu.
    const QPoint free = window_->mapToGlobal(QPoint(3, 31));
    // The click comes from another process through the X server. It is started without waiting,
    // since the menu can open only when this process gets back to its event loop.
    QProcess::startDetached(
        "xdotool", {"mousemove", QString::number(free.x()), QString::number(free.y()), "click", "3"});
    QTRY_VERIFY(menu->isVisible());
    // Worked out once the menu is on screen, because before that its position is not known.
    const QPoint item = menu->mapToGlobal(menu->actionGeometry(actions.last()).center());
    QProcess::startDetached(
        "xdotool", {"mousemove", QString::number(item.x()), QString::number(item.y()), "click", "1"});
    QTRY_COMPARE(opened_.size(), 1u);
    QCOMPARE(opened_[0], app::TfrmMain::MakerSiteAddress());

    // "History…" answers Ctrl+H with the menu closed, even in a text box, and the menu shows the key.
    for (QAction* a : actions)
        if (a->data().toUInt() == app::TfrmMain::kHistoryCommand) {
            QCOMPARE(a->shortcut(), QKeySequence("Ctrl+H"));
            QVERIFY(a->isShortcutVisibleInContextMenu());
        }
    // A shortcut is delivered to the active window alone, and the menu just used may have taken
    // the activation away.
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    window_->edtShort->setFocus();
    QTest::keyClick(window_->edtShort, Qt::Key_H, Qt::ControlModifier);
    const auto historyShown = [] {
        const QWidgetList windows = QApplication::topLevelWidgets();
        return std::any_of(windows.begin(), windows.end(),
                           [](QWidget* w) { return qobject_cast<app::HistoryWindow*>(w) && w->isVisible(); });
    };
    QTRY_VERIFY(historyShown());

    // Other commands get the standard handling.
    window_->WMSysCommand(app::TfrmMain::SC_MINIMIZE);
    // Minimising may either iconify the strip or hide it, and both are accepted. The count after
    // it shows that this command did not open the maker's site again.
    QTRY_VERIFY(window_->isMinimized() || !window_->isVisible());
    QCOMPARE(opened_.size(), 1u);
}

void TestGui::aboutShowsIconVersionAndLicence()
{
    window_ = MakeWindow();
    QVERIFY(window_);
    QString text, title;
    bool hasIcon = false;
    QStringList clipped;
    WhenModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box)
            return;
        text = box->text();
        title = box->windowTitle();
        hasIcon = !box->iconPixmap().isNull();
        clipped = testsupport::ClippedCaptions(box);
        box->button(QMessageBox::Ok)->click();
    });
    // F1, the desktop's help key, from the long-link box.
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    // The box opens inside the key press, so its text and title are ready for the checks that
    // follow directly.
    QTest::keyClick(window_->edtShort, Qt::Key_F1);
    QCOMPARE(title, QString("About Snipwell"));
    QVERIFY2(QRegularExpression("^Snipwell \\d+\\.\\d+\\.\\d+\n").match(text).hasMatch() &&
                 text.contains("GNU General Public License, version 3 or later") &&
                 text.endsWith(QString::fromStdString(app::TfrmMain::MakerSiteAddress())),
             qPrintable(text));
    QVERIFY(hasIcon);
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(", ")));
    // The icon's pixels are compiled in from the PNGs the package installs: every size the same picture
    // (compared premultiplied, as the window system holds it).
    const QIcon icon = window_->windowIcon();
    for (int side : {16, 32, 64}) {
        // The icon's picture is held premultiplied and the file's is not, so the file's pixels are
        // multiplied by their alpha before they are compared.
        const QImage drawn = icon.pixmap(side).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage file = QImage(QString(SNIPWELL_ICONS "/snipwell-%1.png").arg(side))
                                .convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(drawn.size(), QSize(side, side));
        QCOMPARE(file.size(), QSize(side, side));
        int differing = 0;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                differing += drawn.pixel(x, y) != qPremultiply(file.pixel(x, y));
        QVERIFY2(differing == 0, qPrintable(QString("%1 px: %2 pixels differ").arg(side).arg(differing)));
    }
}

void TestGui::brokenSettingsShowErrorBoxAndWindowStillOpens()
{
    std::ofstream(dir_->filePath("pref.xml").toStdString()) << "<settings><login>half";
    QString error;
    WhenModal([&](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            error = box->text();
            box->button(QMessageBox::Ok)->click();
        }
    });
    window_ = MakeWindow();
    QVERIFY(window_);
    QVERIFY2(error.contains("\nLine: 1") && error.endsWith('.'), qPrintable(error));
    // The fragment "half" must not be taken for a login. The check of the window menu after it
    // shows that the window was built to its end in spite of the error.
    QCOMPARE(window_->Login(), std::string());
    QCOMPARE(window_->WindowMenu()->actions().last()->data().toUInt(), app::TfrmMain::kMakerSiteCommand);
}

namespace
{

// Throws from its event handler, which is how an error in any handler leaves it: into the event
// loop, with no caller in the test to catch it.
class Throwing : public QObject
{
public:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User)
            throw sys::Exception("Cannot open clipboard");
        return QObject::event(e);
    }
};

} // namespace

void TestGui::exceptionEscapingAHandlerEndsInErrorBox()
{
    Throwing target;
    QString error;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    WhenModal([&](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            error = box->text();
            icon = box->icon();
            box->button(QMessageBox::Ok)->click();
        }
    });
    // postEvent() takes over the event, so it is not deleted here. Delivery happens in the wait
    // below and not in this call, which is why the exception does not surface in the test itself.
    QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
    QTRY_COMPARE(error, QString("Cannot open clipboard."));
    QCOMPARE(icon, QMessageBox::Critical);
    // The loop goes on.
    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    QTRY_VERIFY(ran);
}

// Uses the controller with no front at all. A shortening must report busy and then idle, end once,
// replace the clipboard's link by the short one and be kept in the history.
void TestGui::theDeskRunsWithoutAWindow()
{
    // The use cases need no strip: the clipboard's link is shortened in place and kept, and the signals
    // tell a front when the request runs and when all of it is over.
    app::Desk desk(testsupport::Environment(dir_->path(), server_.BaseAddress()));
    desk.Start(false);
    std::vector<bool> busy;
    int ended = 0;
    connect(&desk, &app::Desk::busyChanged, this, [&busy](bool on) { busy.push_back(on); });
    connect(&desk, &app::Desk::shorteningEnded, this, [&ended] { ++ended; });
    server_.SetBody(SuccessAnswer("http://bit.ly/desk"));
    testsupport::SetXClipboard("https://example.com/through-the-desk");
    desk.ShortenClipboard();
    QTRY_COMPARE_WITH_TIMEOUT(ended, 1, 15000);
    QCOMPARE(busy, (std::vector<bool>{true, false}));
    QTRY_COMPARE(testsupport::XClipboard(), QByteArray("http://bit.ly/desk"));
    const std::vector<engine::HistoryEntry> kept = desk.Recent(5);
    QCOMPARE(kept.size(), 1u);
    QCOMPARE(kept.front().longLink, std::string("https://example.com/through-the-desk"));

    // Nothing to shorten: over at once, nothing sent, the clipboard as it was.
    server_.ClearTargets();
    testsupport::SetXClipboard("two words");
    desk.ShortenClipboard();
    // The end is announced even when there was nothing to shorten, and at once, so no wait is
    // needed. busy keeps its two entries from the first round, as no request was started.
    QCOMPARE(ended, 2);
    QCOMPARE(busy.size(), 2u);
    QVERIFY(server_.Targets().empty());
    QCOMPARE(testsupport::XClipboard(), QByteArray("two words"));
    for (QWidget* widget : QApplication::topLevelWidgets())
        QVERIFY2(!widget->isVisible(), qPrintable(widget->objectName() + " " + widget->windowTitle()));
}

void TestGui::windowsOpenByTheOneThatAsked()
{
    // The history and a QR code open beside the strip, on its screen, not where the window manager
    // happens to put a new window; a QR code asked for in the history opens beside the history.
    window_ = MakeWindow();
    QVERIFY(window_);
    const QRect room = window_->screen()->availableGeometry();
    // The opened window must lie wholly on the screen, must not overlap the one that asked, and
    // must stand to its right, to its left or below it. Standing above it alone is not accepted.
    const auto besideWithoutCovering = [&room](QWidget* opened, QWidget* asker) {
        if (!QTest::qWaitForWindowExposed(opened, 10000))
            return false;
        const QRect at = opened->frameGeometry();
        return room.contains(at) && !at.intersects(asker->frameGeometry()) &&
               (at.left() > asker->frameGeometry().right() || at.right() < asker->frameGeometry().left() ||
                at.top() > asker->frameGeometry().bottom());
    };
    window_->ShowHistory();
    app::HistoryWindow* history = window_->HistoryWindow();
    QVERIFY(history);
    QVERIFY2(
        besideWithoutCovering(history, window_.get()),
        qPrintable(QString("%1,%2").arg(history->frameGeometry().x()).arg(history->frameGeometry().y())));
    // With the history closed, the strip is what the QR window below is measured against.
    history->close();

    window_->Controller().ShowQr("http://bit.ly/qr");
    app::QrWindow* qr = nullptr;
    // ShowQr() hands back no window here, so it is looked for by type among the top-level ones.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<app::QrWindow*>(w))
            qr = found;
    QVERIFY(qr);
    QVERIFY(besideWithoutCovering(qr, window_.get()));
    qr->close();
}

// Takes the place of QTEST_MAIN, which would create a plain QApplication where these tests run
// under toolkit::Application.
int main(int argc, char** argv)
{
    toolkit::Application app(argc, argv);
    // Points then convert to the same number of pixels on any screen, which the pixel geometry in
    // layoutCaptionsAndTabOrder depends on.
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestGui test;
    // QTEST_MAIN would record the source path for finding test data, so a main() of one's own has
    // to do it. The macro brings its own semicolon.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_gui.moc"
