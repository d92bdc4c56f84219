// SPDX-License-Identifier: GPL-3.0-or-later
// What the tray shows on the XEmbed path (trayer): the hint of the icon, the menu's caption and
// the balloon's title, text and icon, read from the very widgets Qt puts on screen. The real pointer
// (xdotool) clicks; the clipboard is the real X clipboard. The StatusNotifierItem path has
// the same checks, through D-Bus, in the tray_sni entry. The texts are those of the language the
// environment asks for: the tray_texts_ru entry runs the same checks in Russian.
#include "TestServer.h"
#include "TestSupport.h"
#include "app/Desk.h"
#include "app/untMain.h"
#include "app/untOptions.h"
#include "app/untQr.h"
#include "engine/Language.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QtTest>
#include <fstream>

namespace
{

bool Russian()
{
    return engine::SpokenLanguage() == "ru";
}

// The text the language in use shows: English, or the Russian one.
QString Said(const char* english, const char* russian)
{
    return QString::fromUtf8(Russian() ? russian : english);
}

// Every text a window and what it holds put before the user: captions, titles, tips, names read
// aloud, hints in empty boxes, list items, actions and column headers.
QStringList TextsOf(QWidget* window)
{
    QStringList texts;
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    for (QWidget* w : widgets) {
        texts << w->windowTitle() << w->toolTip() << w->accessibleName() << w->accessibleDescription();
        if (auto* label = qobject_cast<QLabel*>(w))
            texts << label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(w))
            texts << button->text();
        if (auto* edit = qobject_cast<QLineEdit*>(w))
            texts << edit->placeholderText();
        if (auto* box = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < box->count(); ++i)
                texts << box->itemText(i) << box->itemData(i, Qt::ToolTipRole).toString();
        if (auto* view = qobject_cast<QAbstractItemView*>(w); view && view->model())
            for (int column = 0; column < view->model()->columnCount(); ++column)
                texts << view->model()->headerData(column, Qt::Horizontal).toString()
                      << view->model()->headerData(column, Qt::Horizontal, Qt::ToolTipRole).toString();
        for (QAction* action : w->actions())
            texts << action->text() << action->toolTip();
    }
    texts.removeAll(QString());
    return texts;
}

} // namespace

class TestTrayTexts : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { engine::SpeakLanguage({}); }
    void hintMenuAndBalloon();
    void everyWindowSpeaksOneLanguage();
    void everyServiceShortensTheClipboard();
};

void TestTrayTexts::hintMenuAndBalloon()
{
    QVERIFY2(!qEnvironmentVariableIsEmpty("SNIPWELL_TEST_TRAYER_PID"),
             "run through desktop-session.sh --tray");
    TestServer server;
    QTemporaryDir dir;
    app::TfrmMain window(testsupport::Environment(dir.path(), server.BaseAddress()));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, 30000));

    QSystemTrayIcon* tray = nullptr;
    const auto docked = [&] {
        tray = window.findChild<QSystemTrayIcon*>();
        return !window.isVisible() && tray && !tray->geometry().isEmpty();
    };
    // A window manager still settling a new window may drop the first request.
    for (int attempt = 0; attempt < 8 && !docked(); ++attempt) {
        window.WMSysCommand(app::TfrmMain::SC_MINIMIZE);
        (void)QTest::qWaitFor(docked, 4000);
    }
    QVERIFY2(docked(), "not docked in the tray");
    // The icon's own X window, wherever the tray host has put it.
    QWidget* icon = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qstrcmp(w->metaObject()->className(), "QSystemTrayIconSys") == 0)
            icon = w;
    QVERIFY(icon);
    const QString iconWindow = QString::number(icon->winId());

    // The hint: what the icon's window shows when the pointer rests on it. (Qt under Xvfb delivers the
    // pointer's arrival but never wakes its tool tip timer for a window embedded in the tray host, so
    // the text is read from that window rather than from a tip on screen.)
    QCOMPARE(icon->toolTip(), Said("Shorten your links!", "Сократи свои ссылки!"));

    // The right button opens the menu, whose first item shortens (the history under a separator);
    // with blanks on the clipboard it says so in a balloon.
    testsupport::SetXClipboard("  \n");
    testsupport::Xdotool({"mousemove", "--window", iconWindow, "6", "6", "click", "3"});
    QVERIFY2(QTest::qWaitFor([&] { return window.PopupMenu1->isVisible(); }, 15000), "no menu");
    // Everything the window offers is there for a window that lives in the tray, in the tray's language.
    QStringList items;
    for (QAction* action : window.PopupMenu1->actions())
        items << (action->isSeparator() ? "—" : action->text());
    QCOMPARE(items,
             Said("Shorten|Expand|—|History…|Shorten many…|Show|Preferences…|—|Quit",
                  "Сократить|Раскрыть ссылку|—|История…|Сократить много ссылок…|Показать|Опции…|—|Выход")
                 .split('|'));
    testsupport::Xdotool({"key", "Down", "Return"});
    QVERIFY2(QTest::qWaitFor([] { return testsupport::ShownWidget("QBalloonTip"); }, 15000), "no balloon");

    QStringList texts;
    QImage picture;
    for (QLabel* label : testsupport::ShownWidget("QBalloonTip")->findChildren<QLabel*>()) {
        if (!label->pixmap().isNull())
            picture = label->pixmap().toImage();
        else if (!label->text().isEmpty())
            texts << label->text();
    }
    QCOMPARE(texts, (QStringList{Said("Error", "Ошибка"), Said("No link given", "Не задана ссылка")}));
    QVERIFY2(!picture.isNull(), "the balloon has no icon");
    const QImage error =
        window.style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(picture.size()).toImage();
    QCOMPARE(picture.convertToFormat(QImage::Format_ARGB32), error.convertToFormat(QImage::Format_ARGB32));
    QCOMPARE(server.Targets().size(), 0u);

    // "Show" brings the window back from the tray; "Quit" ends the program.
    const auto item = [&](const QString& text) {
        for (QAction* action : window.PopupMenu1->actions())
            if (action->text() == text)
                return action;
        return static_cast<QAction*>(nullptr);
    };
    item(Said("Show", "Показать"))->trigger();
    QTRY_VERIFY(window.isVisible());
    QSignalSpy closed(&window, &app::TfrmMain::closed);
    item(Said("Quit", "Выход"))->trigger();
    QCOMPARE(closed.size(), 1);
    QVERIFY(!window.isVisible());
}

void TestTrayTexts::everyWindowSpeaksOneLanguage()
{
    // The strip, its menus, Pref, the history, the bulk window and a QR window, as a user meets them.
    TestServer server;
    QTemporaryDir dir;
    app::TfrmMain window(testsupport::Environment(dir.path(), server.BaseAddress()));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, 30000));
    window.ShowHistory();
    QWidget* history = nullptr;
    QTRY_VERIFY((history = testsupport::ShownWidget("app::HistoryWindow")) != nullptr);
    window.Controller().ShowBulk();
    QWidget* bulk = nullptr;
    QTRY_VERIFY((bulk = testsupport::ShownWidget("app::BulkWindow")) != nullptr);
    app::TfrmOptions pref(&window);
    app::QrWindow qr("https://sho.rt/abc");
    QStringList texts = TextsOf(&window) + TextsOf(window.PopupMenu1) + TextsOf(history) + TextsOf(bulk) +
                        TextsOf(&pref) + TextsOf(&qr);
    for (QMenu* menu : window.findChildren<QMenu*>())
        texts += TextsOf(menu);

    static const QRegularExpression cyrillic(QStringLiteral("\\p{Cyrillic}"));
    if (!Russian()) {
        QCOMPARE(texts.filter(cyrillic), QStringList());
        QCOMPARE(pref.windowTitle(), QStringLiteral("Preferences"));
        return;
    }
    // In Russian, the captions the window always had stand as they were, English ones too.
    QCOMPARE(pref.windowTitle(), QString::fromUtf8("Опции"));
    QCOMPARE(bulk->windowTitle(), QString::fromUtf8("Сократить много ссылок — Snipwell"));
    QCOMPARE(window.btnShort->text(), QStringLiteral("Short it!"));
    QCOMPARE(window.Button1->text(), QStringLiteral("Pref"));
    QCOMPARE(pref.lblAccount->text(), QStringLiteral("Your account:"));
    QCOMPARE(pref.lblAPIKey->text(), QStringLiteral("API Key"));
    QCOMPARE(pref.btnOK->text(), QStringLiteral("OK"));
}

void TestTrayTexts::everyServiceShortensTheClipboard()
{
    // The tray's "Shorten" for each service: the link on the X clipboard goes to the service's fake
    // and the clipboard then holds the short link.
    TestServer server;
    for (const engine::services::Catalog::Entry& entry : engine::services::BuiltInCatalog().All()) {
        const engine::services::ServiceInfo& info = *entry;
        const std::string id(info.id);
        QTemporaryDir dir;
        std::ofstream(dir.filePath("pref.xml").toStdString()) << testsupport::PrefFor(
            id == "bitly-v3" ? "" : id, id == "bitly-v3" ? "" : server.BaseAddress(), "me", "K");
        app::TfrmMain window(testsupport::Environment(dir.path(), server.BaseAddress()));
        const std::string shortLink = "https://sho.rt/" + id;
        server.SetAnswer(testsupport::SuccessFor(id, shortLink));
        server.ClearTargets();
        testsupport::SetXClipboard(" https://example.com/" + QByteArray::fromStdString(id) + "\n");
        window.N1Click();
        QVERIFY2(
            QTest::qWaitFor([&] { return testsupport::XClipboard() == QByteArray::fromStdString(shortLink); },
                            10000),
            qPrintable(QString::fromStdString(id) + ": " + testsupport::XClipboard()));
        QCOMPARE(server.Requests().size(), 1u);
    }
}

QTEST_MAIN(TestTrayTexts)
#include "tst_traytexts.moc"
