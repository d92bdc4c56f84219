#include "TestSupport.h"

#include "toolkit/Dialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>
#include <QtTest>

namespace testsupport
{

app::TfrmMain::Environment Environment(const QString& dir, const std::string& apiBase,
                                       const sys::HttpClient::Limits& limits)
{
    return CoreEnvironment(dir, apiBase, limits);
}

std::unique_ptr<app::TfrmMain> MakeWindow(const QString& dir, const std::string& apiBase,
                                          const sys::HttpClient::Limits& limits)
{
    return std::make_unique<app::TfrmMain>(Environment(dir, apiBase, limits));
}

std::string Shorten(app::TfrmMain& window, const std::string& link)
{
    return WaitForShortLink([&](const auto& done) { return window.ShortenUrl(link, done); });
}

void Xdotool(const QStringList& args)
{
    Run("xdotool", args);
}

void WhenModal(std::function<void(QWidget*)> answer, int timeoutMs)
{
    auto* timer = new QTimer;
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, answer, started, timeoutMs] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible()) {
            timer->stop();
            timer->deleteLater();
            // A failed check inside `answer` returns early; the window must not stay open and hang the run.
            QPointer<QWidget> guard(modal);
            QTimer::singleShot(15000, [guard] {
                if (guard && guard->isVisible())
                    guard->close();
            });
            answer(modal);
        } else if (started->elapsed() > timeoutMs) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

BoxRecorder::BoxRecorder()
{
    toolkit::SetMessageBoxHook(
        [this](toolkit::BoxKind, const std::string&, const std::string& text) { push_back(text); });
}

BoxRecorder::~BoxRecorder()
{
    toolkit::SetMessageBoxHook(nullptr);
}

QStringList ClippedCaptions(QWidget* window)
{
    QStringList clipped;
    for (auto* button : window->findChildren<QPushButton*>()) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const QRect room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        if (button->fontMetrics().horizontalAdvance(button->text()) > room.width())
            clipped << button->text();
    }
    const auto onWindow = [window](QWidget* w) { return QRect(w->mapTo(window, QPoint(0, 0)), w->size()); };
    for (auto* label : window->findChildren<QLabel*>()) {
        const QSize need = label->fontMetrics().size(Qt::TextShowMnemonic, label->text());
        if (need.width() > label->contentsRect().width() || need.height() > label->contentsRect().height())
            clipped << label->text();
        for (auto* edit : window->findChildren<QLineEdit*>())
            if (onWindow(label).intersects(onWindow(edit)))
                clipped << label->text() + " (covers a box)";
    }
    for (auto* edit : window->findChildren<QLineEdit*>()) {
        if (edit->parentWidget() != window || edit->echoMode() != QLineEdit::Normal)
            continue;
        // The room QLineEdit paints its text in: the style's contents, less the text margins and the
        // two pixels it keeps free on either side.
        QStyleOptionFrame option;
        option.initFrom(edit);
        option.lineWidth =
            edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
        const QRect room = edit->style()
                               ->subElementRect(QStyle::SE_LineEditContents, &option, edit)
                               .marginsRemoved(edit->textMargins())
                               .adjusted(2, 0, -2, 0);
        if (edit->fontMetrics().horizontalAdvance(edit->text()) > room.width())
            clipped << edit->text();
    }
    return clipped;
}

QWidget* ShownWidget(const char* className)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && qstrcmp(w->metaObject()->className(), className) == 0)
            return w;
    return nullptr;
}

QByteArray XClipboard(const QString& target)
{
    QProcess xclip;
    xclip.start("xclip", {"-o", "-selection", "clipboard", "-t", target});
    if (!QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, 10000)) {
        xclip.kill();
        xclip.waitForFinished();
        return "<xclip hung>";
    }
    return xclip.readAllStandardOutput();
}

void SetXClipboard(const QByteArray& data, const QString& target)
{
    QProcess xclip;
    xclip.start("xclip", {"-i", "-selection", "clipboard", "-t", target});
    xclip.write(data);
    xclip.closeWriteChannel();
    if (!QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, 10000))
        qWarning("xclip did not hand the data over");
    // xclip forks and serves the selection until someone else takes it; give X a moment to know.
    QTest::qWait(200);
}

} // namespace testsupport
