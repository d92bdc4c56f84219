// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestSupport.h"

#include "toolkit/Dialogs.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>
#include <QtTest>
#include <cstdio>
#include <cstdlib>
#include <xcb/xcb.h>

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
        if (label->wordWrap() ? label->heightForWidth(label->width()) > label->height()
                              : need.width() > label->contentsRect().width() ||
                                    need.height() > label->contentsRect().height())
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
    // xclip forks and serves the selection; it is ours to test with once another program can read it.
    if (!QTest::qWaitFor([&] { return XClipboard(target) == data; }, 10000))
        qWarning("the clipboard does not read back what xclip was given");
}

void ProgramLog::Attach(QProcess& program)
{
    program.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    connect(&program, &QProcess::readyReadStandardError, this, [this, &program] {
        const QByteArray more = program.readAllStandardError();
        text_ += more;
        std::fwrite(more.constData(), 1, std::size_t(more.size()), stderr);
    });
}

int ProgramLog::Count(const QByteArray& line) const
{
    return int(text_.count(line));
}

bool ProgramLog::WaitFor(const QByteArray& line, int count)
{
    return QTest::qWaitFor([&] { return Count(line) >= count; }, 20000);
}

namespace
{

class PropertyWatch : public QAbstractNativeEventFilter
{
public:
    PropertyWatch(xcb_window_t window, xcb_atom_t atom) : window_(window), atom_(atom) {}
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            const auto* property = static_cast<const xcb_property_notify_event_t*>(message);
            seen_ = seen_ || (property->window == window_ && property->atom == atom_);
        }
        return false;
    }
    bool Seen() const { return seen_; }

private:
    xcb_window_t window_;
    xcb_atom_t atom_;
    bool seen_ = false;
};

} // namespace

bool XEventsDispatched()
{
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return false;
    xcb_connection_t* connection = x11->connection();
    // A window of our own that asks for property events and nothing else.
    const xcb_window_t window = xcb_generate_id(connection);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    const char name[] = "_SNIPWELL_TEST_MARK";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
    if (!atom) {
        xcb_destroy_window(connection, window);
        return false;
    }
    PropertyWatch watch(window, atom->atom);
    qApp->installNativeEventFilter(&watch);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom->atom, XCB_ATOM_STRING, 8, 1, "x");
    xcb_flush(connection);
    const bool seen = QTest::qWaitFor([&] { return watch.Seen(); }, 20000);
    qApp->removeNativeEventFilter(&watch);
    xcb_destroy_window(connection, window);
    xcb_flush(connection);
    std::free(atom);
    return seen;
}

} // namespace testsupport
