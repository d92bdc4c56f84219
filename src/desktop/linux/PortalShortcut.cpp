// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/PortalShortcut.h"
#include "desktop/linux/PortalShortcut.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QLoggingCategory>
#include <QProcess>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <unistd.h>

namespace
{

// With QtInfoMsg as the threshold, info messages and warnings show by default, while debug
// messages need a logging rule to switch them on.
Q_LOGGING_CATEGORY(lcPortal, "snipwell.shortcut", QtInfoMsg)

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
// A Request object reports the outcome of one call through its Response signal. A Session object
// holds the shortcut until Close is called on it or it signals Closed.
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kSession = QStringLiteral("org.freedesktop.portal.Session");

// One entry of the portal's a(sa{sv}): a shortcut's id and its properties.
struct ShortcutEntry {
    QString id;
    QVariantMap properties;
};

// Both operators stand in the same namespace as ShortcutEntry, so that Qt's templates for lists
// and metatypes find them by argument-dependent lookup. They must write and read the fields in the
// same order, id and then properties, to match the signature (sa{sv}).
QDBusArgument& operator<<(QDBusArgument& argument, const ShortcutEntry& entry)
{
    argument.beginStructure();
    argument << entry.id << entry.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, ShortcutEntry& entry)
{
    argument.beginStructure();
    argument >> entry.id >> entry.properties;
    argument.endStructure();
    return argument;
}

} // namespace

// The macro specializes a Qt template and has to stand at global scope, so the unnamed namespace
// ends before it and desktop opens after it.
Q_DECLARE_METATYPE(ShortcutEntry)

namespace desktop
{

namespace
{

void RegisterTypes()
{
    // The initializer of a function's static runs once, however many PortalShortcut objects are
    // made. Without the registration Qt could not marshal the list of entries that SendBind puts
    // into a QVariant.
    static const bool registered = [] {
        qDBusRegisterMetaType<ShortcutEntry>();
        qDBusRegisterMetaType<QList<ShortcutEntry>>();
        return true;
    }();
    (void)registered;
}

// What the desktop said our shortcut's keys are, from a list of shortcuts; empty when it is not there.
QString TriggerOf(const QDBusArgument& argument)
{
    // The list is unpacked whole and then searched by id. An entry without a trigger_description
    // gives an empty string too, so an empty result does not tell the two cases apart.
    QList<ShortcutEntry> entries;
    argument >> entries;
    for (const ShortcutEntry& entry : entries)
        if (entry.id == QLatin1String(PortalShortcut::kShortcutId))
            return entry.properties.value(QStringLiteral("trigger_description")).toString();
    return {};
}

// Both callers deal with 0, which is success, before they come here. 1 means the user cancelled;
// other values get the general wording.
QString ResponseWords(uint response)
{
    return response == 1
               ? QCoreApplication::translate("desktop::PortalShortcut",
                                             "the desktop asked, and the shortcut was cancelled")
               : QCoreApplication::translate("desktop::PortalShortcut", "the desktop refused the shortcut");
}

} // namespace

PortalShortcut::PortalShortcut(QObject* parent) : QObject(parent)
{
    RegisterTypes();
}

PortalShortcut::~PortalShortcut()
{
    Clear();
}

bool PortalShortcutAvailable()
{
    return PortalShortcut::Available();
}

// Asks for the interface's version property, and any version from 1 up will do. The call blocks
// its thread for up to 3 seconds if the portal is slow, and an error or a timeout counts as not
// available.
bool PortalShortcut::Available()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        kPortal, kPortalPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << kShortcuts << QStringLiteral("version");
    const QDBusReply<QDBusVariant> reply = bus.call(call, QDBus::Block, 3000);
    return reply.isValid() && reply.value().variant().toUInt() >= 1;
}

// Ctrl+Alt+S gives the parts CTRL, ALT and s, joined to "CTRL+ALT+s". An empty result means that
// SendBind names no preference, not that binding fails.
QString PortalShortcut::PreferredTrigger(const QKeySequence& keys)
{
    if (keys.isEmpty())
        return {};
    // Only the first chord counts: of a sequence such as Ctrl+K, Ctrl+C just Ctrl+K is used.
    const QKeyCombination chord = keys[0];
    QStringList parts;
    const Qt::KeyboardModifiers mods = chord.keyboardModifiers();
    if (mods & Qt::ControlModifier)
        parts << QStringLiteral("CTRL");
    if (mods & Qt::AltModifier)
        parts << QStringLiteral("ALT");
    if (mods & Qt::ShiftModifier)
        parts << QStringLiteral("SHIFT");
    if (mods & Qt::MetaModifier)
        parts << QStringLiteral("LOGO");
    // The key by its XKB keysym name, as desktops read a preferred trigger.
    const Qt::Key key = chord.key();
    // Keys whose names can't be computed from their codes. Letters, digits and function keys are
    // worked out below from their distance to the first of their range.
    static const QHash<int, QString> kNames = {{Qt::Key_Space, "space"},
                                               {Qt::Key_Return, "Return"},
                                               {Qt::Key_Enter, "KP_Enter"},
                                               {Qt::Key_Tab, "Tab"},
                                               {Qt::Key_Escape, "Escape"},
                                               {Qt::Key_Backspace, "BackSpace"},
                                               {Qt::Key_Delete, "Delete"},
                                               {Qt::Key_Insert, "Insert"},
                                               {Qt::Key_Home, "Home"},
                                               {Qt::Key_End, "End"},
                                               {Qt::Key_PageUp, "Page_Up"},
                                               {Qt::Key_PageDown, "Page_Down"},
                                               {Qt::Key_Left, "Left"},
                                               {Qt::Key_Right, "Right"},
                                               {Qt::Key_Up, "Up"},
                                               {Qt::Key_Down, "Down"},
                                               {Qt::Key_Print, "Print"},
                                               {Qt::Key_Pause, "Pause"},
                                               {Qt::Key_Comma, "comma"},
                                               {Qt::Key_Period, "period"},
                                               {Qt::Key_Slash, "slash"},
                                               {Qt::Key_Minus, "minus"},
                                               {Qt::Key_Equal, "equal"},
                                               {Qt::Key_Semicolon, "semicolon"},
                                               {Qt::Key_Apostrophe, "apostrophe"},
                                               {Qt::Key_BracketLeft, "bracketleft"},
                                               {Qt::Key_BracketRight, "bracketright"},
                                               {Qt::Key_Backslash, "backslash"},
                                               {Qt::Key_QuoteLeft, "grave"}};
    // Qt numbers these ranges without gaps, so the offset gives the name: Key_S is 18 past Key_A
    // and gives 's', and Key_F12 is 11 past Key_F1 and gives "F12". Letters are written in lower
    // case because Shift has its own part.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        parts << QString(QChar(char('a' + (key - Qt::Key_A))));
    else if (key >= Qt::Key_0 && key <= Qt::Key_9)
        parts << QString(QChar(char('0' + (key - Qt::Key_0))));
    else if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        parts << QStringLiteral("F%1").arg(key - Qt::Key_F1 + 1);
    else if (kNames.contains(key))
        parts << kNames.value(key);
    else
        return {}; // a key the desktop would not read: it chooses or asks instead
    return parts.join('+');
}

// One counter serves both kinds, so no token repeats during the object's life. The first Start
// takes snipwell_request_1 and snipwell_session_2, and the bind after it snipwell_request_3.
QString PortalShortcut::NextToken(const char* kind)
{
    // Tokens are the caller's to choose, unique for its connection: [A-Za-z0-9_] only.
    return QStringLiteral("snipwell_%1_%2").arg(QLatin1String(kind)).arg(++counter_);
}

// The path to a bound shortcut is Start, OnCreated, SendBind, OnBound, with step_ telling which
// answer is awaited. The wishes are stored first because SendBind reads them only after the
// session has been created, and OnPortalBack needs them again later.
void PortalShortcut::Bind(const QKeySequence& preferred, const QString& description)
{
    preferred_ = PreferredTrigger(preferred);
    description_ = description;
    wanted_ = true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Done on the first Bind only. These connections name the portal's fixed path, not a session,
    // so they serve later sessions too; connecting again on each Bind would deliver a press more
    // than once.
    if (!watcher_) {
        watcher_ = new QDBusServiceWatcher(
            kPortal, bus,
            QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration, this);
        connect(watcher_, &QDBusServiceWatcher::serviceUnregistered, this, &PortalShortcut::OnPortalGone);
        connect(watcher_, &QDBusServiceWatcher::serviceRegistered, this, &PortalShortcut::OnPortalBack);
        // By the service's name: only the portal that owns it now can press the shortcut.
        // Taken as whole messages: Qt 6.4 refuses to connect a slot typed as the signal (o, s, t, a{sv}).
        bus.connect(kPortal, kPortalPath, kShortcuts, QStringLiteral("Activated"), this,
                    SLOT(OnActivated(QDBusMessage)));
        bus.connect(kPortal, kPortalPath, kShortcuts, QStringLiteral("ShortcutsChanged"), this,
                    SLOT(OnShortcutsChanged(QDBusMessage)));
    }
    // While Creating, the new wishes are simply picked up, since SendBind has not run yet and
    // OnCreated drops the flag. While Binding, the old wishes are already sent, so OnBound closes
    // the session on success and starts over.
    if (step_ == Step::Creating || step_ == Step::Binding) {
        // The answer under way is followed by a bind with what was asked last.
        again_ = true;
        return;
    }
    // The keys are asked for when a session binds: a change opens a new session.
    CloseSession();
    // Has to follow CloseSession, which puts step_ back to Idle; the other way round the answer to
    // CreateSession would be ignored.
    Start();
}

void PortalShortcut::Start()
{
    again_ = false;
    // Set before the request so that Request's failure can put it back to Idle. Left at Creating
    // with no answer to come, later Binds would only set again_ and wait.
    step_ = Step::Creating;
    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), NextToken("request"));
    options.insert(QStringLiteral("session_handle_token"), NextToken("session"));
    // The options map is the last argument because Request reads handle_token from there to work
    // out where the answer will arrive.
    if (!Request(QStringLiteral("CreateSession"), {options}, SLOT(OnCreated(uint, QVariantMap))))
        step_ = Step::Idle;
}

// Needs sessionPath_, so it runs from OnCreated. It sends the latest preferred_ and description_,
// which may have changed since Start.
void PortalShortcut::SendBind()
{
    ShortcutEntry entry;
    entry.id = QLatin1String(kShortcutId);
    entry.properties.insert(QStringLiteral("description"), description_);
    // The property is left out rather than sent empty when there is no readable preference.
    if (!preferred_.isEmpty())
        entry.properties.insert(QStringLiteral("preferred_trigger"), preferred_);
    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), NextToken("request"));
    // No parent window: the strip may be in the tray, and a Wayland window has no handle to give.
    if (!Request(QStringLiteral("BindShortcuts"),
                 {QVariant::fromValue(QDBusObjectPath(sessionPath_)),
                  QVariant::fromValue(QList<ShortcutEntry>{entry}), QString(), options},
                 SLOT(OnBound(uint, QVariantMap))))
        step_ = Step::Idle;
}

// False means nothing was sent and failed has already been emitted; the caller then resets step_.
// True means only that the call is on its way: a refusal or an error comes later, through the slot
// or the watcher below.
bool PortalShortcut::Request(const QString& method, QList<QVariant> arguments, const char* slot)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        Fail(QCoreApplication::translate("desktop::PortalShortcut", "there is no session bus"));
        return false;
    }
    const QString token = arguments.last().toMap().value(QStringLiteral("handle_token")).toString();
    // The portal builds the path from the caller's unique bus name without its colon and with dots
    // turned into underscores. The name :1.42 becomes 1_42, and the first path ends in
    // /request/1_42/snipwell_request_1.
    QString sender = bus.baseService().mid(1);
    sender.replace('.', '_');
    // One request is listened to at a time. The old match has to be removed with the very path and
    // slot it was made with, hence before both are overwritten.
    if (!requestPath_.isEmpty())
        bus.disconnect(kPortal, requestPath_, kRequest, QStringLiteral("Response"), this, requestSlot_);
    requestPath_ = kPortalPath + QStringLiteral("/request/") + sender + '/' + token;
    requestSlot_ = slot;
    bus.connect(kPortal, requestPath_, kRequest, QStringLiteral("Response"), this, slot);
    QDBusMessage call = QDBusMessage::createMethodCall(kPortal, kPortalPath, kShortcuts, method);
    call.setArguments(arguments);
    // The 10 seconds limit the wait for the request's handle, not for the user: the outcome of a
    // dialog comes in the Response signal, which has no time limit here.
    auto* watch = new QDBusPendingCallWatcher(bus.asyncCall(call, 10000), this);
    connect(
        watch, &QDBusPendingCallWatcher::finished, this, [this, method, slot](QDBusPendingCallWatcher* w) {
            // Deleted later because the watcher is still emitting the signal that runs this code.
            w->deleteLater();
            const QDBusPendingReply<QDBusObjectPath> reply = *w;
            if (reply.isError()) {
                qCWarning(lcPortal, "%s: %s", qPrintable(method), qPrintable(reply.error().message()));
                // Reset before Fail emits, so that a slot of failed that calls Bind at once finds
                // Idle and starts afresh instead of waiting for an answer.
                step_ = Step::Idle;
                Fail(QCoreApplication::translate("desktop::PortalShortcut",
                                                 "the desktop portal did not answer (%1)")
                         .arg(reply.error().name()));
                return;
            }
            // A portal older than the token rules names another path: listen there instead.
            const QString handle = reply.value().path();
            // The slot strings are compared as pointers, which tells a CreateSession request from
            // a BindShortcuts one. If the bind is already under way when the first call's reply is
            // handled, requestPath_ belongs to the bind and must not be replaced.
            if (handle != requestPath_ && slot == requestSlot_) {
                QDBusConnection connection = QDBusConnection::sessionBus();
                connection.disconnect(kPortal, requestPath_, kRequest, QStringLiteral("Response"), this,
                                      requestSlot_);
                requestPath_ = handle;
                connection.connect(kPortal, requestPath_, kRequest, QStringLiteral("Response"), this, slot);
            }
        });
    return true;
}

void PortalShortcut::OnCreated(uint response, const QVariantMap& results)
{
    // An answer that comes after Clear, a failed call or the loss of the portal finds another step
    // and is dropped.
    if (step_ != Step::Creating)
        return;
    if (response != 0) {
        step_ = Step::Idle;
        Fail(ResponseWords(response));
        return;
    }
    // Given as a string by most portals, as an object path by some.
    const QVariant handle = results.value(QStringLiteral("session_handle"));
    // Both forms end up as plain text, such as
    // /org/freedesktop/portal/desktop/session/1_42/snipwell_session_2. OnActivated and
    // OnShortcutsChanged compare their signals with it.
    sessionPath_ = handle.canConvert<QDBusObjectPath>() && handle.userType() == qMetaTypeId<QDBusObjectPath>()
                       ? handle.value<QDBusObjectPath>().path()
                       : handle.toString();
    if (sessionPath_.isEmpty()) {
        step_ = Step::Idle;
        Fail(QCoreApplication::translate("desktop::PortalShortcut", "the desktop portal opened no session"));
        return;
    }
    // Connected before the bind is sent, so that a session closed while the user is still being
    // asked also brings step_ back to Idle.
    QDBusConnection::sessionBus().connect(kPortal, sessionPath_, kSession, QStringLiteral("Closed"), this,
                                          SLOT(OnSessionClosed()));
    if (!wanted_) {
        Clear();
        return;
    }
    again_ = false; // the bind takes what was asked last
    // Set ahead of SendBind for the same reason as in Start: a request that can't be sent must be
    // able to leave Idle behind.
    step_ = Step::Binding;
    SendBind();
}

void PortalShortcut::OnBound(uint response, const QVariantMap& results)
{
    if (step_ != Step::Binding)
        return;
    if (response != 0) {
        step_ = Step::Idle;
        bound_ = false;
        Fail(ResponseWords(response));
        return;
    }
    step_ = Step::Bound;
    bound_ = true;
    // The keys just bound are out of date, so bound is not emitted for them. CloseSession leaves
    // step_ at Idle and Start opens a new session with the stored wishes.
    if (again_) {
        CloseSession();
        Start();
        return;
    }
    const QVariant shortcuts = results.value(QStringLiteral("shortcuts"));
    // The list sits inside a variant, so Qt hands it over still marshalled, as a QDBusArgument
    // that TriggerOf unpacks.
    if (shortcuts.canConvert<QDBusArgument>())
        trigger_ = TriggerOf(shortcuts.value<QDBusArgument>());
    qCInfo(lcPortal, "bound by the desktop to %s",
           qPrintable(trigger_.isEmpty() ? QStringLiteral("no keys yet") : trigger_));
    // An empty trigger is still a success: the desktop holds the shortcut but has named no keys
    // for it.
    emit bound(trigger_);
}

void PortalShortcut::OnActivated(const QDBusMessage& message)
{
    const QList<QVariant> arguments = message.arguments();
    // The signal carries the session's path first and the shortcut's id second. The size is
    // checked before either is read, and the path comparison drops presses that belong to an
    // earlier session or to another one.
    if (!bound_ || arguments.size() < 2 || arguments[0].value<QDBusObjectPath>().path() != sessionPath_ ||
        arguments[1].toString() != QLatin1String(kShortcutId))
        return;
    qCInfo(lcPortal, "pressed");
    emit activated();
}

void PortalShortcut::OnShortcutsChanged(const QDBusMessage& message)
{
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2 || arguments[0].value<QDBusObjectPath>().path() != sessionPath_ ||
        !arguments[1].canConvert<QDBusArgument>())
        return;
    // The user gave the shortcut other keys in the desktop's settings.
    trigger_ = TriggerOf(arguments[1].value<QDBusArgument>());
    // The same signal as after a first bind, so a listener needs one slot to keep the shown keys
    // current.
    emit bound(trigger_);
}

// Logs and emits, and leaves step_ alone: resetting it is up to the code that calls this.
void PortalShortcut::Fail(const QString& why)
{
    qCWarning(lcPortal, "not bound: %s", qPrintable(why));
    emit failed(why);
}

void PortalShortcut::OnSessionClosed()
{
    qCInfo(lcPortal, "the desktop closed the shortcut's session");
    // wanted_ stays set but nothing is reopened here. The next session comes from a new Bind or
    // from the portal's return.
    Forget();
}

void PortalShortcut::OnPortalGone()
{
    // Our session went with it.
    qCInfo(lcPortal, "the desktop portal went away");
    Forget();
}

void PortalShortcut::OnPortalBack()
{
    // The portal's name can also appear because our own first call started the service. step_ is
    // then Creating, and a second Start would open a second session.
    if (!wanted_ || step_ != Step::Idle)
        return;
    qCInfo(lcPortal, "the desktop portal is back: binding again");
    Start();
}

// Drops our side of the session without a word to the portal, for when the session is already
// gone. The wishes and wanted_ are kept for a later Start.
void PortalShortcut::Forget()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The path is part of the match, so the disconnect has to come before the path is cleared.
    if (!sessionPath_.isEmpty())
        bus.disconnect(kPortal, sessionPath_, kSession, QStringLiteral("Closed"), this,
                       SLOT(OnSessionClosed()));
    sessionPath_.clear();
    bound_ = false;
    step_ = Step::Idle;
}

void PortalShortcut::CloseSession()
{
    // Without a path no session was opened, or it is already forgotten, and there is nothing to
    // close. The call does not wait for a reply, which is why the helper makes a round trip to the
    // bus before it exits.
    if (!sessionPath_.isEmpty()) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.isConnected())
            bus.asyncCall(
                QDBusMessage::createMethodCall(kPortal, sessionPath_, kSession, QStringLiteral("Close")));
    }
    trigger_.clear();
    Forget();
}

void PortalShortcut::Clear()
{
    // Cleared so that OnPortalBack does not bind again a shortcut that was given up.
    wanted_ = false;
    again_ = false;
    CloseSession();
}

PortalShortcutProcess::PortalShortcutProcess(QObject* parent) : QObject(parent) {}

PortalShortcutProcess::~PortalShortcutProcess()
{
    Clear();
}

// Runs the same program again as a helper and talks to it through pipes. Each call replaces the
// helper, so new keys mean a new process and a new session.
void PortalShortcutProcess::Bind(const QKeySequence& preferred, const QString& description)
{
    Clear();
    process_ = new QProcess(this);
    // Its log lines are ours.
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(process_, &QProcess::readyReadStandardOutput, this, &PortalShortcutProcess::Read);
    connect(process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            emit failed(QCoreApplication::translate(
                "desktop::PortalShortcut", "the helper that talks to the desktop portal did not start"));
    });
    // The helper finds the keys in argv[2] and the description in argv[3]. PortableText does not
    // depend on the user's language, so both sides read the keys alike.
    process_->start(
        QCoreApplication::applicationFilePath(),
        {QLatin1String(kHelperArgument), preferred.toString(QKeySequence::PortableText), description});
}

void PortalShortcutProcess::Clear()
{
    bound_ = false;
    trigger_.clear();
    pending_.clear();
    if (!process_)
        return;
    // Comes first, because the waits below can still emit signals: Read must not report presses or
    // keys from a helper that is being dropped.
    process_->disconnect(this);
    // Its standard input closes: it closes its session and ends.
    process_->closeWriteChannel();
    // The helper gets a second to end by itself before it is killed, so this can hold the calling
    // thread for about two seconds.
    if (!process_->waitForFinished(1000)) {
        process_->kill();
        process_->waitForFinished(1000);
    }
    delete process_;
    process_ = nullptr;
}

void PortalShortcutProcess::Read()
{
    // A read may end in the middle of a line, and the rest stays in pending_ for the next one:
    // "bound Ctrl" and then "+Alt+S\n" give one message. Decoding whole lines also keeps UTF-8
    // characters from being split.
    pending_ += process_->readAllStandardOutput();
    for (qsizetype end = pending_.indexOf('\n'); end >= 0; end = pending_.indexOf('\n')) {
        const QString line = QString::fromUtf8(pending_.left(end));
        // Taken off before a signal is emitted, so that a slot that calls Clear empties pending_
        // and the loop ends.
        pending_.remove(0, end + 1);
        if (line == QLatin1String("pressed")) {
            emit activated();
        } else if (line.startsWith(QLatin1String("bound "))) {
            bound_ = true;
            // 6 is the length of "bound " with its space. The space is sent even when no keys are
            // named, so such a line still matches and gives an empty trigger.
            trigger_ = line.mid(6);
            emit bound(trigger_);
        } else if (line.startsWith(QLatin1String("failed "))) {
            bound_ = false;
            emit failed(line.mid(7));
        }
    }
}

// The helper's side of PortalShortcutProcess: it writes one line to standard output for each
// signal of PortalShortcut and runs until its standard input closes.
int RunPortalShortcutHelper(int argc, char** argv)
{
    // Never outlives the window, however the window ended.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM, 0, 0, 0);
    QCoreApplication application(argc, argv);
    // The death signal is not sent for a parent that was gone before prctl ran. Such a process has
    // been handed to process 1, which the second test catches.
    if (argc < 4 || ::getppid() == 1)
        return 2;
    const auto say = [](const QString& line) {
        // A line break ends a message, so breaks inside the text become spaces.
        const QByteArray bytes = line.toUtf8().replace('\n', ' ') + '\n';
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        // Standard output is a pipe here and so buffered in blocks; without the flush a press
        // would sit in the buffer.
        std::fflush(stdout);
    };
    PortalShortcut shortcut;
    // Connected before Bind, which can emit failed before it returns, for instance when there is
    // no session bus.
    QObject::connect(&shortcut, &PortalShortcut::activated, [&] { say(QStringLiteral("pressed")); });
    QObject::connect(&shortcut, &PortalShortcut::bound,
                     [&](const QString& trigger) { say("bound " + trigger); });
    QObject::connect(&shortcut, &PortalShortcut::failed, [&](const QString& why) { say("failed " + why); });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        // What is read is thrown away: 0 means the other end was closed and a negative value an
        // error, and both end the event loop. Reading also keeps the notifier from firing again
        // for the same bytes.
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            QCoreApplication::quit();
    });
    shortcut.Bind(QKeySequence::fromString(QString::fromUtf8(argv[2]), QKeySequence::PortableText),
                  QString::fromUtf8(argv[3]));
    const int result = QCoreApplication::exec();
    // Called here rather than left to the destructor, so that Close is queued before the blocking
    // call below. The destructor then finds no session path and sends nothing more.
    shortcut.Clear();
    // The session's Close goes out before the connection does.
    QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                                      QStringLiteral("/org/freedesktop/DBus"),
                                                                      QStringLiteral("org.freedesktop.DBus"),
                                                                      QStringLiteral("GetId")),
                                       QDBus::Block, 1000);
    return result;
}

} // namespace desktop
