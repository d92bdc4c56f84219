#include "desktop/SingleInstance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{

namespace
{

const QString kService = QStringLiteral("org.snipwell.Snipwell");
const QString kPath = QStringLiteral("/org/snipwell/Snipwell");
const QString kInterface = QStringLiteral("org.snipwell.Snipwell");
constexpr int kWaitMs = 3000;

QByteArray Word(SingleInstance::Request request)
{
    return request == SingleInstance::Request::Activate ? "activate\n" : "shorten-clipboard\n";
}

} // namespace

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

SingleInstance::~SingleInstance()
{
    if (busName_)
        QDBusConnection::sessionBus().unregisterService(kService);
}

QString SingleInstance::SocketPath()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    struct stat st {
    };
    if (!runtime.isEmpty() && ::stat(QFile::encodeName(runtime).constData(), &st) == 0 &&
        st.st_uid == ::geteuid() && (st.st_mode & 077) == 0)
        return runtime + "/snipwell-instance";
    // No private runtime folder: one of our own in /tmp, closed to others.
    const QString folder = QDir::tempPath() + "/snipwell-" + QString::number(::geteuid());
    ::mkdir(QFile::encodeName(folder).constData(), 0700);
    // Anyone may have made that name first: only a folder that is ours and closed to others is used.
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        return {};
    return folder + "/instance";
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
    // lost it); with the bus the name has decided already, so a socket in use is no reason to refuse.
    return ListenOnSocket() || busName_;
}

bool SingleInstance::ListenOnSocket()
{
    const QString path = SocketPath();
    if (path.isEmpty())
        return false;
    struct stat st {
    };
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid())
            return false; // not ours: never removed
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(kWaitMs))
            return false;                 // a live instance listens there
        QLocalServer::removeServer(path); // left by one that died
    }
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path)) {
        qWarning("single instance: cannot listen on %s: %s", qPrintable(path),
                 qPrintable(server_->errorString()));
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* client = server_->nextPendingConnection()) {
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            connect(client, &QLocalSocket::readyRead, client, [this, client] {
                if (!client->canReadLine())
                    return;
                const QByteArray word = client->readLine(64);
                client->write("ok\n");
                client->flush();
                client->disconnectFromServer();
                // After the answer: the request may open a modal box.
                QTimer::singleShot(0, this, [this, word] {
                    if (word == Word(Request::Activate))
                        Activate();
                    else if (word == Word(Request::ShortenClipboard))
                        ShortenClipboard();
                });
            });
        }
    });
    return true;
}

bool SingleInstance::Ask(Request request)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(kService).value()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            kService, kPath, kInterface, request == Request::Activate ? "Activate" : "ShortenClipboard");
        if (bus.call(call, QDBus::Block, kWaitMs).type() == QDBusMessage::ReplyMessage)
            return true;
    }
    const QString path = SocketPath();
    if (path.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(kWaitMs))
        return false;
    socket.write(Word(request));
    if (!socket.waitForBytesWritten(kWaitMs))
        return false;
    while (!socket.canReadLine())
        if (!socket.waitForReadyRead(kWaitMs))
            return false;
    return socket.readLine(8) == "ok\n";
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

} // namespace platform
