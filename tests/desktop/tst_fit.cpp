// SPDX-License-Identifier: GPL-3.0-or-later
// The strip and the options dialog under fonts, font sizes and screens other than the ones they were
// drawn for. Each row runs this program again (--measure) with the row's environment on the same X
// desktop, since font DPI, scale factor and the fonts installed are fixed when Qt starts; the child
// reports what it sees as JSON.
#include "TestSupport.h"
#include "app/untOptions.h"
#include "engine/Language.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStyleOption>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>

namespace
{

QJsonArray Rect(const QRect& r)
{
    return {r.x(), r.y(), r.width(), r.height()};
}

// Waits until the window is on screen with the window manager's frame around it.
bool ShownFramed(QWidget* window)
{
    if (!QTest::qWaitForWindowExposed(window, 30000))
        return false;
    return QTest::qWaitFor([window] { return window->frameGeometry() != window->geometry(); }, 10000);
}

// Where QLineEdit puts its text's baseline, in the coordinates of the edit's parent.
int EditBaseline(QLineEdit* edit)
{
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
    const QRect room = edit->style()
                           ->subElementRect(QStyle::SE_LineEditContents, &option, edit)
                           .marginsRemoved(edit->textMargins());
    const QFontMetrics metrics = edit->fontMetrics();
    return edit->mapTo(edit->window(), QPoint(0, room.y() + (room.height() - metrics.height() + 1) / 2)).y() +
           metrics.ascent();
}

// Where a vertically centred QLabel puts its baseline, in the window's coordinates.
int LabelBaseline(QLabel* label)
{
    const QFontMetrics metrics = label->fontMetrics();
    const QRect room = label->contentsRect();
    return label->mapTo(label->window(), QPoint(0, room.y() + (room.height() - metrics.height()) / 2)).y() +
           metrics.ascent();
}

// Focusable parts that a screen reader would announce without a name.
QStringList Unnamed(QWidget* window)
{
    QStringList unnamed;
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    for (QWidget* w : widgets) {
        if (!w->isVisible() || (w != window && w->focusPolicy() == Qt::NoFocus))
            continue;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        if (!a || a->text(QAccessible::Name).isEmpty())
            unnamed << QString(w->metaObject()->className()) + " " + w->objectName();
    }
    return unnamed;
}

// The top-level window of `className` once it shows, or nullptr.
QWidget* ShownWindow(const char* className)
{
    QWidget* shown = nullptr;
    (void)QTest::qWaitFor([&shown, className] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->inherits(className) && w->isVisible())
                shown = w;
        return shown != nullptr;
    });
    return shown;
}

QJsonObject Placement(QWidget* window)
{
    QJsonObject placement;
    placement["frame"] = Rect(window->frameGeometry());
    placement["screen"] = Rect(window->screen()->availableGeometry());
    return placement;
}

int Measure(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The language the environment asks for: the fit_ru entry measures the Russian texts.
    engine::SpeakLanguage({});
    QTemporaryDir dir;
    auto window = testsupport::MakeWindow(dir.path(), "http://127.0.0.1:9");
    window->show();
    if (!ShownFramed(window.get()))
        return 2;
    QTest::qWait(200); // a placement still under way arrives as a Move
    QJsonObject report;
    report["font"] = QFontInfo(window->font()).family();
    report["strip"] = QJsonArray{window->width(), window->height()};
    report["stripPlacement"] = Placement(window.get());
    report["stripClipped"] = QJsonArray::fromStringList(testsupport::ClippedCaptions(window.get()));
    report["stripUnnamed"] = QJsonArray::fromStringList(Unnamed(window.get()));
    report["stripRole"] = int(QAccessible::queryAccessibleInterface(window.get())->role());
    report["shortLinkTip"] = window->edtShorted->toolTip() == window->edtShorted->text();
    QJsonArray order;
    for (QWidget* w : {static_cast<QWidget*>(window->btnPaste), static_cast<QWidget*>(window->edtShort),
                       static_cast<QWidget*>(window->btnShort), static_cast<QWidget*>(window->edtShorted),
                       static_cast<QWidget*>(window->btnCopy), static_cast<QWidget*>(window->Button1)})
        order.append(Rect(w->geometry()));
    report["stripBoxes"] = order;

    auto* dialog = new app::TfrmOptions(window.get());
    dialog->show();
    if (!ShownFramed(dialog))
        return 2;
    QTest::qWait(200);
    report["dialogPlacement"] = Placement(dialog);
    QJsonArray services;
    for (int i = 0; i < dialog->cmbService->count(); ++i) {
        // The separator, and "Import…", which asks for a file, are no services.
        const QString id = dialog->cmbService->itemData(i).toString();
        if (id.isEmpty() || id == app::TfrmOptions::kImportItem)
            continue;
        dialog->cmbService->setCurrentIndex(i);
        QJsonObject service;
        service["id"] = dialog->cmbService->itemData(i).toString();
        service["size"] = QJsonArray{dialog->width(), dialog->height()};
        service["clipped"] = QJsonArray::fromStringList(testsupport::ClippedCaptions(dialog));
        service["unnamed"] = QJsonArray::fromStringList(Unnamed(dialog));
        int worst = 0;
        const QList<std::pair<QLabel*, QLineEdit*>> rows = {{dialog->lblServer, dialog->edtServer},
                                                            {dialog->lblAccount, dialog->edtLogin},
                                                            {dialog->lblAPIKey, dialog->edtAPIKey}};
        for (const auto& [label, edit] : rows)
            worst = std::max(worst, std::abs(LabelBaseline(label) - EditBaseline(edit)));
        service["baselineOffset"] = worst;
        service["serverBox"] = dialog->edtServer->isEnabled()
                                   ? QString("enabled")
                                   : "disabled: " + dialog->edtServer->placeholderText();
        services.append(service);
    }
    report["services"] = services;
    dialog->close();

    // The history by the strip, and a QR code from the tray (no strip to stand beside): each wholly on
    // the screen, title bar and all.
    window->ShowHistory();
    QWidget* history = ShownWindow("app::HistoryWindow");
    if (!history || !ShownFramed(history))
        return 3;
    QTest::qWait(200);
    report["historyPlacement"] = Placement(history);
    history->close();
    window->hide();
    window->Controller().ShowQr("https://s.example/a-short-link");
    QWidget* qr = ShownWindow("app::QrWindow");
    if (!qr || !ShownFramed(qr))
        return 4;
    QTest::qWait(200);
    report["qrPlacement"] = Placement(qr);
    std::fputs(QJsonDocument(report).toJson(QJsonDocument::Compact).constData(), stdout);
    return 0;
}

} // namespace

class TestFit : public QObject
{
    Q_OBJECT
private slots:
    void stripAndDialogFit_data();
    void stripAndDialogFit();
};

void TestFit::stripAndDialogFit_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<bool>("designed"); // the design font at its size: the strip keeps 601 by 33
    QTest::newRow("design font") << QStringList() << true;
    for (const char* dpi : {"120", "144", "192"})
        QTest::newRow(qPrintable(QString("font DPI %1").arg(dpi)))
            << QStringList{QString("QT_FONT_DPI=") + dpi, "QT_ENABLE_HIGHDPI_SCALING=0"} << false;
    // Half the screen's pixels: the designed position would leave most of the strip off screen.
    QTest::newRow("scale factor 2") << QStringList{"QT_SCALE_FACTOR=2"} << false;
    QTest::newRow("design font missing") << QStringList{"SNIPWELL_TEST_ONLY_DEJAVU=1"} << false;
}

void TestFit::stripAndDialogFit()
{
    QFETCH(QStringList, environment);
    QFETCH(bool, designed);
    QTemporaryDir fonts;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& setting : environment) {
        if (setting == "SNIPWELL_TEST_ONLY_DEJAVU=1") {
            // A fontconfig that knows DejaVu Sans alone, as on a system without the design font.
            QVERIFY(QFile::link("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                fonts.filePath("DejaVuSans.ttf")));
            QFile conf(fonts.filePath("fonts.conf"));
            QVERIFY(conf.open(QIODevice::WriteOnly));
            conf.write(
                "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig><dir>" +
                fonts.path().toUtf8() + "</dir><cachedir>" + fonts.filePath("cache").toUtf8() +
                "</cachedir></fontconfig>\n");
            conf.close();
            env.insert("FONTCONFIG_FILE", conf.fileName());
            continue;
        }
        env.insert(setting.section('=', 0, 0), setting.section('=', 1));
    }
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {"--measure"});
    QVERIFY(child.waitForFinished(90000));
    QCOMPARE(child.exitCode(), 0);
    const QByteArray out = child.readAllStandardOutput();
    const QJsonObject report = QJsonDocument::fromJson(out).object();
    QVERIFY2(!report.isEmpty(), out.constData());

    if (designed) {
        QCOMPARE(report["font"].toString(), QString("Liberation Sans"));
        QCOMPARE(report["strip"].toArray(), (QJsonArray{601, 33}));
    }
    if (environment.contains("SNIPWELL_TEST_ONLY_DEJAVU=1"))
        QCOMPARE(report["font"].toString(), QString("DejaVu Sans"));
    QCOMPARE(report["stripClipped"].toArray(), QJsonArray());
    QCOMPARE(report["stripUnnamed"].toArray(), QJsonArray());
    QCOMPARE(report["stripRole"].toInt(), int(QAccessible::Window));
    QVERIFY(report["shortLinkTip"].toBool());
    // The designed order and proportions: left to right without overlap, inside the strip, all of one
    // height; the long-link box stays the widest by far.
    const QJsonArray boxes = report["stripBoxes"].toArray();
    const QJsonArray strip = report["strip"].toArray();
    int rightEdge = 0;
    for (const QJsonValue& value : boxes) {
        const QJsonArray box = value.toArray();
        QVERIFY2(box[0].toInt() > rightEdge, qPrintable(QJsonDocument(boxes).toJson()));
        rightEdge = box[0].toInt() + box[2].toInt();
        QCOMPARE(box[3].toInt(), boxes[0].toArray()[3].toInt());
        QVERIFY(box[1].toInt() + box[3].toInt() < strip[1].toInt());
    }
    QVERIFY(rightEdge < strip[0].toInt());
    QVERIFY(boxes[1].toArray()[2].toInt() > 3 * boxes[3].toArray()[2].toInt() - 10);

    // Wholly on screen; where it was designed whenever that fits.
    for (const char* window : {"stripPlacement", "dialogPlacement", "historyPlacement", "qrPlacement"}) {
        const QJsonArray f = report[window].toObject()["frame"].toArray();
        const QJsonArray s = report[window].toObject()["screen"].toArray();
        const QRect frame(f[0].toInt(), f[1].toInt(), f[2].toInt(), f[3].toInt());
        const QRect screen(s[0].toInt(), s[1].toInt(), s[2].toInt(), s[3].toInt());
        QVERIFY2(screen.contains(frame),
                 qPrintable(QString("%1: %2 on %3")
                                .arg(window, QJsonDocument(f).toJson(QJsonDocument::Compact),
                                     QJsonDocument(s).toJson(QJsonDocument::Compact))));
        const bool designedFits = screen.contains(QRect(QPoint(192, 124), frame.size()));
        if (designedFits &&
            (QByteArray(window) == "stripPlacement" || QByteArray(window) == "dialogPlacement"))
            QCOMPARE(frame.topLeft(), QPoint(192, 124));
    }

    // The dialog: one size for every service, captions on their boxes' line, nothing cut or unnamed.
    const QJsonArray services = report["services"].toArray();
    for (const QJsonValue& value : services) {
        const QJsonObject service = value.toObject();
        const QByteArray id = service["id"].toString().toUtf8();
        QVERIFY2(service["size"] == services[0].toObject()["size"], id.constData());
        QVERIFY2(service["clipped"].toArray().isEmpty(),
                 QJsonDocument(service["clipped"].toArray()).toJson().constData());
        QVERIFY2(service["unnamed"].toArray().isEmpty(),
                 QJsonDocument(service["unnamed"].toArray()).toJson().constData());
        QVERIFY2(service["baselineOffset"].toInt() <= 1, id.constData());
        const QString server = service["serverBox"].toString();
        QVERIFY2(server == "enabled" ||
                     server == "disabled: " + QCoreApplication::translate("app::TfrmOptions",
                                                                          "not used by this service"),
                 qPrintable(server));
    }
}

int main(int argc, char** argv)
{
    if (argc >= 2 && qstrcmp(argv[1], "--measure") == 0)
        return Measure(argc, argv);
    QCoreApplication app(argc, argv);
    engine::SpeakLanguage({});
    TestFit test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_fit.moc"
