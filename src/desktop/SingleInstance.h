// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "system/InstanceSocket.h"

#include <QObject>
#include <QString>
#include <functional>

namespace desktop
{

// One running window per user session. The instance owns org.snipwell.Snipwell on the session bus
// and exports Activate, ShortenClipboard, ShowHistory, ImportService and ShowBulk at /org/snipwell/Snipwell
// (interface org.snipwell.Snipwell); where there is no session bus (a bare X session) a local socket of the
// user's, in the runtime folder, does the same. The socket alone also takes the browser's host: a
// request as a JSON line, answered on the same connection once the handler has replied. The bus releases the
// name of a process that dies; a socket left behind by one is found dead and replaced, so a crashed instance
// never blocks the next start.
class SingleInstance : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.snipwell.Snipwell")
public:
    enum class Request { Activate, ShortenClipboard, ShowHistory, ImportService, ShowBulk };

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // Tries to become the running instance; false when another one is running already. Asking the bus
    // for the name is the check itself: a first start makes one round trip to the bus, not two.
    bool Claim();

    // Asks the running instance to carry out `request`; false when none answered. Needs a
    // QCoreApplication.
    // `argument`: the definition file for ImportService, the list for ShowBulk (an absolute path; ""
    // for none).
    static bool Ask(Request request, const QString& argument = {});

    // Where the socket lives (sys::InstanceSocketPath).
    static QString SocketPath();

    // Takes the browser host's requests: `request` is the JSON line as it came (unchecked), and
    // `reply` sends the one-line answer and ends the connection; it may be called later, from the event
    // loop, or never (a caller gone). Without a handler such requests are dropped unanswered.
    using BrowserHandler =
        std::function<void(const QByteArray& request, std::function<void(const QByteArray& answer)> reply)>;
    void SetBrowserHandler(BrowserHandler handler) { browserHandler_ = std::move(handler); }

public slots:
    Q_SCRIPTABLE void Activate();
    Q_SCRIPTABLE void ShortenClipboard();
    Q_SCRIPTABLE void ShowHistory();
    Q_SCRIPTABLE void ImportService(const QString& path);
    Q_SCRIPTABLE void ShowBulk(const QString& path);

signals:
    // A second start (or the bus) asked for `request`, with its file where it takes one (else "").
    // Queued, so that a bus caller has its answer before a box opens.
    void requested(desktop::SingleInstance::Request request, const QString& argument);

private:
    // Answers one client of the socket as its request arrives.
    void Serve(sys::InstanceChannel channel);
    void Deliver(Request request, const QString& argument = {});
    bool ListenOnSocket();
    BrowserHandler browserHandler_;
    sys::InstanceListener listener_;
    bool busName_ = false;
    bool socketLive_ = false; // another instance answered on the socket
};

} // namespace desktop
