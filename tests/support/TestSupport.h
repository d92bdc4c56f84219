// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the test programs and the benchmarks share: a window set up for a test, the general failure
// text, and the X clipboard as another program sees it.
#include "EngineSupport.h"
#include "TestServer.h"
#include "app/untMain.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace testsupport
{

// A window's outside world inside `dir`: pref.xml there, the master key in a key file under
// `dir`/keys (never the desktop's keyring), requests to `apiBase` with `limits`.
app::TfrmMain::Environment Environment(const QString& dir, const std::string& apiBase,
                                       const sys::HttpClient::Limits& limits = {});

// A window made with Environment(); it reads `dir`/pref.xml as the program does at start.
std::unique_ptr<app::TfrmMain> MakeWindow(const QString& dir, const std::string& apiBase,
                                          const sys::HttpClient::Limits& limits = {});

// ShortenUrl, waited for with the event loop running (as the window's own loop would run): the short
// link, or "" after a failure.
std::string Shorten(app::TfrmMain& window, const std::string& link);

// Runs xdotool with `args` and waits for it (at most 10 s).
void Xdotool(const QStringList& args);

// Answers the next modal window from inside its own event loop: `answer` gets it once it shows (a
// window still open 15 s later is closed, so a failed check never hangs the run). Gives up after
// `timeoutMs` without one.
void WhenModal(std::function<void(QWidget*)> answer, int timeoutMs = 10000);

// Records the text of every message box the program would show, instead of showing it, while it lives.
class BoxRecorder : public std::vector<std::string>
{
public:
    BoxRecorder();
    ~BoxRecorder();
    BoxRecorder(const BoxRecorder&) = delete;
    BoxRecorder& operator=(const BoxRecorder&) = delete;
};

// Every caption of `window` that does not fit the room its style gives it: button captions, labels
// (nor may a label run into a box), and the text of each line edit placed on the window itself.
QStringList ClippedCaptions(QWidget* window);

// The visible top-level widget of one of Qt's own classes (QTipLabel, QBalloonTip), or nullptr.
QWidget* ShownWidget(const char* className);

// The X clipboard as another program reads it (xclip). The event loop keeps running meanwhile, since
// this very process may own the selection.
QByteArray XClipboard(const QString& target = "UTF8_STRING");

// Puts data on the X clipboard from another program (xclip), which stays its owner.
void SetXClipboard(const QByteArray& data, const QString& target = "UTF8_STRING");

// The standard error of a program a test starts, kept for the test and still passed on to the test's
// own: the positive sign that the program has finished with something (QT_LOGGING_RULES turns its
// lines on), where a fixed wait would only hope so.
class ProgramLog : public QObject
{
public:
    // Call before `program` starts; its standard output stays forwarded.
    void Attach(QProcess& program);
    // How often `line` has appeared so far.
    int Count(const QByteArray& line) const;
    // Waits until `line` has appeared `count` times in all (at most 20 s).
    bool WaitFor(const QByteArray& line, int count);

private:
    QByteArray text_;
};

// Returns once every X event sent to this process before the call has been dispatched by its event
// loop: a property change on a window of ours comes back as an event behind them, in order.
bool XEventsDispatched();

} // namespace testsupport

// A small picture as PNG bytes: what an image on the clipboard holds.
inline QByteArray PngBytes()
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    image.save(&buffer, "PNG");
    return png;
}
