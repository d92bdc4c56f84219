// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/SingleInstance.h"

#include "desktop/InstanceBus.h"
#include "system/InstanceSocket.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <memory>

namespace desktop
{

namespace
{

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

} // namespace

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

SingleInstance::~SingleInstance()
{
    if (busName_)
        ReleaseInstanceName();
}

QString SingleInstance::SocketPath()
{
    return sys::InstanceSocketPath();
}

bool SingleInstance::Claim()
{
    bool noBus = false;
    busName_ = ClaimInstanceName(this, noBus);
    if (!busName_ && !noBus)
        return false; // another instance has it
    // The socket too, for a client without the bus (started over ssh -X, or by a desktop action that
    // lost it); with the bus the name has decided already, so a socket in use is no reason to refuse,
    // unless a live instance started without the bus listens there: that one is the running instance.
    if (ListenOnSocket())
        return true;
    if (busName_ && socketLive_) {
        ReleaseInstanceName();
        busName_ = false;
    }
    return busName_;
}

bool SingleInstance::ListenOnSocket()
{
    switch (listener_.Listen(sys::InstanceSocketPath())) {
    case sys::InstanceListener::Outcome::Listening:
        break;
    case sys::InstanceListener::Outcome::Answered:
        socketLive_ = true;
        return false; // a live instance listens there
    case sys::InstanceListener::Outcome::Refused:
        return false;
    }
    auto* notifier = new QSocketNotifier(qintptr(listener_.Handle()), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        for (;;) {
            sys::InstanceChannel client = listener_.Accept();
            if (!client.Open())
                return;
            Serve(std::move(client));
        }
    });
    return true;
}

void SingleInstance::Serve(sys::InstanceChannel channel)
{
    // Read as the bytes come, never waited for on the event loop: a peer that trickles its request
    // keeps nothing else waiting. The whole request must be in within the deadline, or it is dropped.
    constexpr int kDeadlineMs = 2000;
    auto* peer = new QObject(this);
    auto client = std::make_shared<sys::InstanceChannel>(std::move(channel));
    auto* notifier = new QSocketNotifier(qintptr(client->Handle()), QSocketNotifier::Read, peer);
    auto received = std::make_shared<QByteArray>();
    auto drop = [peer, notifier, client] {
        notifier->setEnabled(false);
        *client = sys::InstanceChannel();
        peer->deleteLater();
    };
    auto* deadline = new QTimer(peer);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, peer, drop);
    deadline->start(kDeadlineMs);
    connect(notifier, &QSocketNotifier::activated, peer,
            [this, peer, client, received, drop, deadline, notifier] {
                const bool ended = !client->ReadAvailable(*received, kMostBrowserBytes);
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
                if (isBrowser || (verb && (verb->request == Request::ImportService ||
                                           verb->request == Request::ShowBulk))) {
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
                        client->Write(answer + '\n');
                        drop();
                    });
                    return;
                }
                if (complete && !isBrowser)
                    client->Write("ok\n");
                drop();
                if (!complete || isBrowser)
                    return;
                Deliver(verb->request, QFile::decodeName(argument));
            });
}

bool SingleInstance::Ask(Request request, const QString& argument)
{
    const bool withArgument = request == Request::ImportService || request == Request::ShowBulk;
    if (CallInstance(VerbOf(request).method, withArgument ? &argument : nullptr, kWaitMs))
        return true;
    const QString path = sys::InstanceSocketPath();
    if (path.isEmpty())
        return false;
    sys::InstanceChannel channel = sys::InstanceChannel::Connect(path);
    if (!channel.Open())
        return false;
    QByteArray message = VerbOf(request).word;
    if (withArgument)
        message += QFile::encodeName(argument) + '\n';
    return channel.Write(message) && channel.ReadLine(kWaitMs, 64) == "ok\n";
}

void SingleInstance::Deliver(Request request, const QString& argument)
{
    // Queued, so a D-Bus caller gets its reply before a box opens.
    QTimer::singleShot(0, this, [this, request, argument] { emit requested(request, argument); });
}

void SingleInstance::Activate()
{
    Deliver(Request::Activate);
}

void SingleInstance::ShortenClipboard()
{
    Deliver(Request::ShortenClipboard);
}

void SingleInstance::ShowHistory()
{
    Deliver(Request::ShowHistory);
}

void SingleInstance::ImportService(const QString& path)
{
    Deliver(Request::ImportService, path);
}

void SingleInstance::ShowBulk(const QString& path)
{
    Deliver(Request::ShowBulk, path);
}

} // namespace desktop
