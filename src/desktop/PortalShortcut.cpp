/*
 * Binds one global shortcut through the desktop portal's D-Bus interface and reports its presses.
 * Bind starts a chain of asynchronous steps: Start asks for a session, OnCreated stores its path
 * and sends the bind, and OnBound announces the keys the desktop chose; after that OnActivated
 * passes presses on. step_ says which answer is awaited, so an answer that comes in another step
 * is dropped, and sessionPath_ ties the portal's signals to the present session. What was asked
 * last stays in preferred_, description_ and wanted_, which lets the shortcut be bound again when
 * the portal restarts.
 */
#include "desktop/PortalShortcut.h"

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

namespace
{

Q_LOGGING_CATEGORY(lcPortal, "snipwell.shortcut", QtInfoMsg)

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kSession = QStringLiteral("org.freedesktop.portal.Session");

// One entry of the portal's a(sa{sv}): a shortcut's id and its properties.
struct ShortcutEntry {
    QString id;
    QVariantMap properties;
};

// Writes the D-Bus structure (sa{sv}). The order of the fields is the wire format, so it must stay
// the same as in the reading operator below.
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

// The macro specialises a Qt template and so has to stand at global scope, outside both
// namespaces. It makes the type usable in a QVariant, which is how SendBind passes its list.
Q_DECLARE_METATYPE(ShortcutEntry)

namespace desktop
{

namespace
{

// Teaches QtDBus to marshal the entry and, separately, the list of entries; BindShortcuts could
// not be sent without both. The static's initialiser runs once, however many objects are
// constructed.
void RegisterTypes()
{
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
    // Reading the argument into a typed list relies on RegisterTypes having run, which the
    // constructor sees to. A shortcut that is listed without a trigger_description gives an empty
    // string too, so callers can't tell it from a missing one.
    QList<ShortcutEntry> entries;
    argument >> entries;
    for (const ShortcutEntry& entry : entries)
        if (entry.id == QLatin1String(PortalShortcut::kShortcutId))
            return entry.properties.value(QStringLiteral("trigger_description")).toString();
    return {};
}

// For answers other than 0, which both callers handle as success. 1 is the user's cancelling;
// every other value reads as a refusal.
QString ResponseWords(uint response)
{
    return response == 1 ? QStringLiteral("the desktop asked, and the shortcut was cancelled")
                         : QStringLiteral("the desktop refused the shortcut");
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

bool PortalShortcut::Available()
{
    // Asks for the interface's version property, so a portal that runs but doesn't offer
    // GlobalShortcuts gives an error reply and counts as unavailable. The call blocks the calling
    // thread, for up to 3 seconds if the portal is slow.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        kPortal, kPortalPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << kShortcuts << QStringLiteral("version");
    const QDBusReply<QDBusVariant> reply = bus.call(call, QDBus::Block, 3000);
    return reply.isValid() && reply.value().variant().toUInt() >= 1;
}

// Turns the first chord into the portal's trigger text, modifiers first: Ctrl+Shift+F5 becomes
// "CTRL+SHIFT+F5" and Ctrl+Alt+S becomes "CTRL+ALT+s". Further chords are ignored. An empty result
// means no preference, and SendBind then leaves the property out.
QString PortalShortcut::PreferredTrigger(const QKeySequence& keys)
{
    if (keys.isEmpty())
        return {};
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
    // The key by its XKB keysym name, as the specification has it.
    const Qt::Key key = chord.key();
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
    // Letters go out in lower case, the keysym of the unshifted key, since Shift is already named
    // as a modifier. Qt's codes for A to Z, 0 to 9 and F1 to F35 each run without gaps, so an
    // offset is enough: S is 18 after A, which gives 's'.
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

QString PortalShortcut::NextToken(const char* kind)
{
    // Tokens are the caller's to choose, unique for its connection: [A-Za-z0-9_] only.
    return QStringLiteral("snipwell_%1_%2").arg(QLatin1String(kind)).arg(++counter_);
}

void PortalShortcut::Bind(const QKeySequence& preferred, const QString& description)
{
    preferred_ = PreferredTrigger(preferred);
    description_ = description;
    wanted_ = true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Done once per object: a second connection to the same signals would deliver each press
    // twice. The watcher and these connections outlast Clear and portal restarts, so the slots
    // themselves check the session and the state.
    if (!watcher_) {
        watcher_ = new QDBusServiceWatcher(
            kPortal, bus,
            QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration, this);
        connect(watcher_, &QDBusServiceWatcher::serviceUnregistered, this, &PortalShortcut::OnPortalGone);
        connect(watcher_, &QDBusServiceWatcher::serviceRegistered, this, &PortalShortcut::OnPortalBack);
        // By the service's name: only the portal that owns it now can press the shortcut.
        bus.connect(kPortal, kPortalPath, kShortcuts, QStringLiteral("Activated"), this,
                    SLOT(OnActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
        bus.connect(kPortal, kPortalPath, kShortcuts, QStringLiteral("ShortcutsChanged"), this,
                    SLOT(OnShortcutsChanged(QDBusObjectPath, QDBusArgument)));
    }
    // The new keys are already stored above. If the session is still being created, OnCreated
    // binds with them directly; if a bind with the old keys is under way, OnBound sees again_,
    // drops that session and starts over.
    if (step_ == Step::Creating || step_ == Step::Binding) {
        // The answer under way is followed by a bind with what was asked last.
        again_ = true;
        return;
    }
    // The keys are asked for when a session binds: a change opens a new session.
    CloseSession();
    Start();
}

// Sends CreateSession with what is stored; the answer comes to OnCreated. It doesn't close an
// earlier session, so callers must have closed or forgotten theirs first.
void PortalShortcut::Start()
{
    again_ = false;
    // Set before the request goes out, because OnCreated ignores an answer in any other step.
    // Request has already emitted Failed when it returns false, so only the step is put back
    // below.
    step_ = Step::Creating;
    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), NextToken("request"));
    options.insert(QStringLiteral("session_handle_token"), NextToken("session"));
    if (!Request(QStringLiteral("CreateSession"), {options}, SLOT(OnCreated(uint, QVariantMap))))
        step_ = Step::Idle;
}

void PortalShortcut::SendBind()
{
    ShortcutEntry entry;
    entry.id = QLatin1String(kShortcutId);
    entry.properties.insert(QStringLiteral("description"), description_);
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

// Calls a portal method whose real answer comes later, as a Response signal on a request object;
// the method's own reply only names that object. The last argument must be the options map with
// its handle_token, as the path to listen on is built from it. False means nothing was sent and
// Failed was emitted.
bool PortalShortcut::Request(const QString& method, QList<QVariant> arguments, const char* slot)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        emit Failed(QStringLiteral("there is no session bus"));
        return false;
    }
    const QString token = arguments.last().toMap().value(QStringLiteral("handle_token")).toString();
    // The request's path is made from our unique bus name without its colon and with dots as
    // underscores. For ":1.42" and the token snipwell_request_5 it ends in
    // "/request/1_42/snipwell_request_5".
    QString sender = bus.baseService().mid(1);
    sender.replace('.', '_');
    // One request is listened to at a time; the previous subscription goes, or they would pile up
    // with each bind.
    if (!requestPath_.isEmpty())
        bus.disconnect(kPortal, requestPath_, kRequest, QStringLiteral("Response"), this, requestSlot_);
    requestPath_ = kPortalPath + QStringLiteral("/request/") + sender + '/' + token;
    requestSlot_ = slot;
    // Subscribed before the call is sent: the portal may answer at once, and a Response that came
    // before the subscription would be lost.
    bus.connect(kPortal, requestPath_, kRequest, QStringLiteral("Response"), this, slot);
    QDBusMessage call = QDBusMessage::createMethodCall(kPortal, kPortalPath, kShortcuts, method);
    call.setArguments(arguments);
    // The 10 seconds limit only the reply that names the request. The user may take longer over
    // the desktop's dialog, since that outcome comes by the Response signal.
    auto* watch = new QDBusPendingCallWatcher(bus.asyncCall(call, 10000), this);
    connect(
        watch, &QDBusPendingCallWatcher::finished, this, [this, method, slot](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            const QDBusPendingReply<QDBusObjectPath> reply = *w;
            if (reply.isError()) {
                qCWarning(lcPortal, "%s: %s", qPrintable(method), qPrintable(reply.error().message()));
                // The step is given up, so that a later Bind or the portal's return can start anew
                // instead of waiting for an answer.
                step_ = Step::Idle;
                emit Failed(
                    QStringLiteral("the desktop portal did not answer (%1)").arg(reply.error().name()));
                return;
            }
            // A portal older than the token rules names another path: listen there instead.
            const QString handle = reply.value().path();
            // The slot is compared too, because this reply may be handled after the next step's
            // request has taken over requestPath_; its path must not replace the newer one.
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
    if (step_ != Step::Creating)
        return;
    if (response != 0) {
        step_ = Step::Idle;
        emit Failed(ResponseWords(response));
        return;
    }
    // Given as a string by most portals, as an object path by some.
    const QVariant handle = results.value(QStringLiteral("session_handle"));
    // A missing handle turns into an empty string here and is reported as a failure just below.
    sessionPath_ = handle.canConvert<QDBusObjectPath>() && handle.userType() == qMetaTypeId<QDBusObjectPath>()
                       ? handle.value<QDBusObjectPath>().path()
                       : handle.toString();
    if (sessionPath_.isEmpty()) {
        step_ = Step::Idle;
        emit Failed(QStringLiteral("the desktop portal opened no session"));
        return;
    }
    // Tied to this session's path, so Forget has to disconnect it with the same arguments before
    // it clears the path.
    QDBusConnection::sessionBus().connect(kPortal, sessionPath_, kSession, QStringLiteral("Closed"), this,
                                          SLOT(OnSessionClosed()));
    if (!wanted_) {
        Clear();
        return;
    }
    again_ = false; // the bind takes what was asked last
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
        emit Failed(ResponseWords(response));
        return;
    }
    step_ = Step::Bound;
    bound_ = true;
    // Bind was called while this answer was awaited, so the session holds outdated keys. It is
    // replaced without announcing them, and Bound is emitted only once the new bind succeeds.
    if (again_) {
        CloseSession();
        Start();
        return;
    }
    const QVariant shortcuts = results.value(QStringLiteral("shortcuts"));
    // QtDBus leaves a nested a(sa{sv}) undecoded inside the results map, so it arrives as a
    // QDBusArgument that TriggerOf has to read.
    if (shortcuts.canConvert<QDBusArgument>())
        trigger_ = TriggerOf(shortcuts.value<QDBusArgument>());
    qCInfo(lcPortal, "bound by the desktop to %s",
           qPrintable(trigger_.isEmpty() ? QStringLiteral("no keys yet") : trigger_));
    // An empty trigger is still a success: the shortcut is bound but the desktop named no keys for
    // it.
    emit Bound(trigger_);
}

void PortalShortcut::OnActivated(const QDBusObjectPath& session, const QString& id, qulonglong /*timestamp*/,
                                 const QVariantMap& /*options*/)
{
    // The subscription covers every session at the portal's path, so a signal of a session we have
    // since replaced has to be told apart by its path, and another shortcut by its id.
    if (!bound_ || session.path() != sessionPath_ || id != QLatin1String(kShortcutId))
        return;
    qCInfo(lcPortal, "pressed");
    emit Activated();
}

void PortalShortcut::OnShortcutsChanged(const QDBusObjectPath& session, const QDBusArgument& shortcuts)
{
    if (session.path() != sessionPath_)
        return;
    // The user gave the shortcut other keys in the desktop's settings.
    trigger_ = TriggerOf(shortcuts);
    // Bound can therefore be emitted several times for one Bind; listeners should take each as the
    // present keys.
    emit Bound(trigger_);
}

void PortalShortcut::OnSessionClosed()
{
    qCInfo(lcPortal, "the desktop closed the shortcut's session");
    // wanted_ stays set, but nothing is bound again at this point: the next Start comes from a
    // Bind or from the portal's return.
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
    // The portal's name may also appear because our own CreateSession made the bus start it. The
    // step is then Creating, and starting again would open a second session.
    if (!wanted_ || step_ != Step::Idle)
        return;
    qCInfo(lcPortal, "the desktop portal is back: binding again");
    Start();
}

// Resets our side only and sends the portal nothing, which suits a session that is already gone.
// wanted_ and the stored request are kept for OnPortalBack.
void PortalShortcut::Forget()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!sessionPath_.isEmpty())
        bus.disconnect(kPortal, sessionPath_, kSession, QStringLiteral("Closed"), this,
                       SLOT(OnSessionClosed()));
    sessionPath_.clear();
    bound_ = false;
    step_ = Step::Idle;
}

void PortalShortcut::CloseSession()
{
    // Close is sent before Forget, which empties the path it needs. The reply isn't waited for, so
    // a new session can be requested straight away.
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
    // Without this the portal's next return would bind the shortcut again, as the watcher goes on
    // running.
    wanted_ = false;
    again_ = false;
    CloseSession();
}

} // namespace desktop
