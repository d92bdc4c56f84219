// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/SingleInstance.h"

#include "system/InstanceSocket.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace desktop
{

namespace
{

const QString kService = QStringLiteral("org.snipwell.Snipwell");
const QString kPath = QStringLiteral("/org/snipwell/Snipwell");
const QString kInterface = QStringLiteral("org.snipwell.Snipwell");
constexpr int kWaitMs = 3000;

// Each request: its word on the socket (a line) and its method on the bus.
struct Verb {
    SingleInstance::Request request;
    const char* word;
    const char* method;
};
constexpr Verb kVerbs[] = {
    {SingleInstance::Request::Activate, "activate\n", "Activate"},
    {SingleInstance::Request::ShortenClipboard, "shorten-clipboard\n", "ShortenClipboard"},
    {SingleInstance::Request::ShowHistory, "show-history\n", "ShowHistory"},
    {SingleInstance::Request::ImportService, "import-service\n", "ImportService"},
    {SingleInstance::Request::ShowBulk, "show-bulk\n", "ShowBulk"},
};
// The browser's host: one request as a JSON line after the word, answered with one JSON line once the
// work is done. It has no bus method: the host speaks to the socket alone.
constexpr char kBrowserWord[] = "browser\n";
// A browser's request holds a page's address, which may be long; the others hold a path at most.
constexpr qsizetype kMostBytes = 64 + 4096;
constexpr qsizetype kMostBrowserBytes = 64 + (1 << 20);
// How long a browser's request may take before its caller is dropped: longer than any request of the
// engine (30 s at most) and the wait for one the strip has under way.
constexpr int kBrowserAnswerMs = 120000;

const Verb& VerbOf(SingleInstance::Request request)
{
    for (const Verb& verb : kVerbs)
        if (verb.request == request)
            return verb;
    return kVerbs[0];
}

// A Unix socket address for `path`; false when the path does not fit.
bool Address(const QString& path, sockaddr_un& address)
{
    const QByteArray name = QFile::encodeName(path);
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (name.isEmpty() || name.size() >= qsizetype(sizeof address.sun_path))
        return false;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    return true;
}

} // namespace

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

SingleInstance::~SingleInstance()
{
    if (busName_)
        QDBusConnection::sessionBus().unregisterService(kService);
    if (listener_ >= 0) {
        ::close(listener_);
        ::unlink(QFile::encodeName(socketPath_).constData());
    }
}

QString SingleInstance::SocketPath()
{
    return sys::InstanceSocketPath();
}

bool SingleInstance::Claim()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        if (!bus.registerService(kService))
            return false; // another instance has it
        busName_ = true;
        bus.registerObject(kPath, this, QDBusConnection::ExportScriptableSlots);
    }
    // The socket too, for a client without the bus (started over ssh -X, or by a desktop action that
    // lost it); with the bus the name has decided already, so a socket in use is no reason to refuse,
    // unless a live instance started without the bus listens there: that one is the running instance.
    if (ListenOnSocket())
        return true;
    if (busName_ && socketLive_) {
        bus.unregisterObject(kPath);
        bus.unregisterService(kService);
        busName_ = false;
    }
    return busName_;
}

bool SingleInstance::ListenOnSocket()
{
    const QString path = sys::InstanceSocketPath();
    sockaddr_un address;
    if (path.isEmpty() || !Address(path, address))
        return false;
    const QByteArray name = QFile::encodeName(path);
    struct stat st {
    };
    if (::lstat(name.constData(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid())
            return false; // not ours: never removed
        if (const int probe = sys::ConnectInstance(path); probe >= 0) {
            ::close(probe);
            socketLive_ = true;
            return false; // a live instance listens there
        }
        ::unlink(name.constData()); // left by one that died
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0) {
        qWarning("single instance: cannot listen on %s: %s", name.constData(), std::strerror(errno));
        ::close(fd);
        return false;
    }
    listener_ = fd;
    socketPath_ = path;
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        for (;;) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (client < 0)
                return;
            Serve(client);
        }
    });
    return true;
}

void SingleInstance::Serve(int client)
{
    // Read as the bytes come, never waited for on the event loop: a peer that trickles its request
    // keeps nothing else waiting. The whole request must be in within the deadline, or it is dropped.
    constexpr int kDeadlineMs = 2000;
    auto* peer = new QObject(this);
    auto* notifier = new QSocketNotifier(client, QSocketNotifier::Read, peer);
    auto received = std::make_shared<QByteArray>();
    auto drop = [peer, notifier, client] {
        notifier->setEnabled(false);
        ::close(client);
        peer->deleteLater();
    };
    auto* deadline = new QTimer(peer);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, peer, drop);
    deadline->start(kDeadlineMs);
    connect(
        notifier, &QSocketNotifier::activated, peer,
        [this, peer, client, received, drop, deadline, notifier] {
            char chunk[4096];
            ssize_t n = 0;
            while (received->size() <= kMostBrowserBytes && (n = ::read(client, chunk, sizeof chunk)) > 0)
                received->append(chunk, n);
            const bool ended = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
            // The word on the first line; a file to import comes on a line of its own after it.
            const qsizetype firstEnd = received->indexOf('\n');
            const Verb* verb = nullptr;
            if (firstEnd >= 0)
                for (const Verb& v : kVerbs)
                    if (received->left(firstEnd + 1) == v.word)
                        verb = &v;
            const bool isBrowser = firstEnd >= 0 && received->left(firstEnd + 1) == kBrowserWord;
            QByteArray argument;
            bool complete = verb != nullptr;
            if (isBrowser ||
                (verb && (verb->request == Request::ImportService || verb->request == Request::ShowBulk))) {
                const qsizetype secondEnd = received->indexOf('\n', firstEnd + 1);
                complete = secondEnd >= 0;
                argument = received->mid(firstEnd + 1, secondEnd - firstEnd - 1);
            }
            const qsizetype cap = isBrowser ? kMostBrowserBytes : kMostBytes;
            const bool refused = (firstEnd >= 0 && !verb && !isBrowser) || received->size() > cap;
            if (!complete && !refused && !ended)
                return; // more to come
            deadline->stop();
            if (complete && isBrowser && browserHandler_) {
                // The caller waits for the answer on the same connection, however long the work takes.
                notifier->setEnabled(false);
                deadline->start(kBrowserAnswerMs);
                QPointer<QObject> alive(peer);
                browserHandler_(argument, [alive, client, drop](const QByteArray& answer) {
                    if (!alive)
                        return;
                    sys::WriteInstance(client, answer + '\n');
                    drop();
                });
                return;
            }
            if (complete && !isBrowser)
                sys::WriteInstance(client, "ok\n");
            drop();
            if (!complete || isBrowser)
                return;
            switch (verb->request) {
            case Request::Activate:
                Activate();
                break;
            case Request::ShortenClipboard:
                ShortenClipboard();
                break;
            case Request::ShowHistory:
                ShowHistory();
                break;
            case Request::ImportService:
                ImportService(QFile::decodeName(argument));
                break;
            case Request::ShowBulk:
                ShowBulk(QFile::decodeName(argument));
                break;
            }
        });
}

bool SingleInstance::Ask(Request request, const QString& argument)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(kService).value()) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(kService, kPath, kInterface, VerbOf(request).method);
        if (request == Request::ImportService || request == Request::ShowBulk)
            call << argument;
        if (bus.call(call, QDBus::Block, kWaitMs).type() == QDBusMessage::ReplyMessage)
            return true;
    }
    const QString path = sys::InstanceSocketPath();
    if (path.isEmpty())
        return false;
    const int fd = sys::ConnectInstance(path);
    if (fd < 0)
        return false;
    QByteArray message = VerbOf(request).word;
    if (request == Request::ImportService || request == Request::ShowBulk)
        message += QFile::encodeName(argument) + '\n';
    const bool answered = sys::WriteInstance(fd, message) && sys::ReadInstanceLine(fd, kWaitMs, 64) == "ok\n";
    ::close(fd);
    return answered;
}

void SingleInstance::Activate()
{
    // Queued, so a D-Bus caller gets its reply before a box opens.
    QTimer::singleShot(0, this, &SingleInstance::ActivateRequested);
}

void SingleInstance::ShortenClipboard()
{
    QTimer::singleShot(0, this, &SingleInstance::ShortenClipboardRequested);
}

void SingleInstance::ShowHistory()
{
    QTimer::singleShot(0, this, &SingleInstance::ShowHistoryRequested);
}

void SingleInstance::ImportService(const QString& path)
{
    QTimer::singleShot(0, this, [this, path] { emit ImportServiceRequested(path); });
}

void SingleInstance::ShowBulk(const QString& path)
{
    QTimer::singleShot(0, this, [this, path] { emit ShowBulkRequested(path); });
}

} // namespace desktop
