// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/GlobalShortcut.h"

#include "desktop/Offscreen.h"

#include <QGuiApplication>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>
#include <memory>
#include <xcb/xcb.h>

namespace desktop
{

namespace
{

// Holds one system-wide key chord as a grab on the X root window and emits activated() when it is
// pressed. Set drops the old grab, turns the Qt chord into a keycode and X modifier bits, grabs it
// under each lock state and then writes a marker by which other copies can tell who holds it. The
// event filter compares keycode_ and modifiers_ with each key press, and Clear ungrabs by them; a
// keycode_ of 0 means nothing is grabbed. While offscreen is active, Set records the keys and
// reports them there instead of grabbing.
xcb_connection_t* Connection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The first screen's root; `c` must not be null. Grabbing, ungrabbing and the marker have to use
// the same root, or Clear would miss what Set made.
xcb_window_t Root(xcb_connection_t* c)
{
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

// X keysyms for the keys a shortcut may use: Latin-1 keys are their own (lower-case) codes.
std::uint32_t KeySym(int key)
{
    // Comes before the printable range below, which also holds A to Z and would give the capital:
    // Key_S (0x53) becomes 0x73, 's'.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return static_cast<std::uint32_t>(key - Qt::Key_A + 'a');
    if (key >= 0x20 && key <= 0x7e)
        return static_cast<std::uint32_t>(key);
    // Both numberings run without gaps, so the offset carries over: F5 is 0xffbe + 4 = 0xffc2.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return 0xffbe + static_cast<std::uint32_t>(key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Escape:
        return 0xff1b;
    case Qt::Key_Tab:
        return 0xff09;
    case Qt::Key_Backspace:
        return 0xff08;
    case Qt::Key_Return:
        return 0xff0d;
    case Qt::Key_Enter:
        return 0xff8d;
    case Qt::Key_Insert:
        return 0xff63;
    case Qt::Key_Delete:
        return 0xffff;
    case Qt::Key_Pause:
        return 0xff13;
    case Qt::Key_Print:
        return 0xff61;
    case Qt::Key_Home:
        return 0xff50;
    case Qt::Key_End:
        return 0xff57;
    case Qt::Key_Left:
        return 0xff51;
    case Qt::Key_Up:
        return 0xff52;
    case Qt::Key_Right:
        return 0xff53;
    case Qt::Key_Down:
        return 0xff54;
    case Qt::Key_PageUp:
        return 0xff55;
    case Qt::Key_PageDown:
        return 0xff56;
    default:
        // No X key is known for it; Set then reports a key the keyboard does not have.
        return 0;
    }
}

// The first keycode that produces `keysym` on this keyboard, or 0.
std::uint8_t KeyCode(xcb_connection_t* c, std::uint32_t keysym)
{
    const xcb_setup_t* setup = xcb_get_setup(c);
    // Both ends count: keycodes 8 to 255 make 248.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&free)> mapping(
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, setup->min_keycode, count), nullptr),
        &free);
    if (!mapping)
        return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int perCode = mapping->keysyms_per_keycode;
    // The table is flat, with perCode entries for each keycode: with 7 per code and a lowest
    // keycode of 8, entry 210 belongs to code 30, which is keycode 38. The first two entries are
    // the plain and the Shift symbol; a keysym found only further on, as in a second layout,
    // counts as absent.
    for (int code = 0; code < count; ++code)
        for (int level = 0; level < perCode && level < 2; ++level)
            if (syms[code * perCode + level] == keysym)
                return static_cast<std::uint8_t>(setup->min_keycode + code);
    return 0;
}

// The root-window property where a running copy names the shortcut it grabbed.
xcb_atom_t OwnerAtom(xcb_connection_t* c)
{
    static const char kName[] = "_SNIPWELL_GLOBAL_SHORTCUT";
    // The length leaves out the closing NUL, and the 0 before it lets the server create the atom
    // when no client has used the name yet.
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof kName - 1, kName), nullptr), &free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// Reads the marker as it stands, from the root when no window is given. A missing property, a
// vanished window and a failed request all give an empty array. The length of 256 is in units of
// four bytes, so at most 1024 bytes are read.
QByteArray AnnouncedShortcut(xcb_connection_t* c, xcb_window_t window = XCB_WINDOW_NONE)
{
    const xcb_atom_t atom = OwnerAtom(c);
    if (atom == XCB_ATOM_NONE)
        return {};
    if (window == XCB_WINDOW_NONE)
        window = Root(c);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, atom, XCB_ATOM_STRING, 0, 256), nullptr),
        &free);
    if (!reply)
        return {};
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}

// The marker is "<keys> <owner window in hex>", on the root window and on the owner window itself. The
// keys, when that window still carries the same marker: its copy of Snipwell runs. An older marker
// without a window, one whose window is gone, or one whose window id another client has since been
// given, names nobody.
QByteArray LiveAnnouncedShortcut(xcb_connection_t* c)
{
    const QByteArray text = AnnouncedShortcut(c);
    // Split at the last space, as a sequence of several chords has spaces of its own: "Ctrl+K,
    // Ctrl+S 2a00001" gives the keys "Ctrl+K, Ctrl+S" and window 0x2a00001.
    const qsizetype space = text.lastIndexOf(' ');
    if (space < 0)
        return {};
    bool ok = false;
    const uint window = text.mid(space + 1).toUInt(&ok, 16);
    if (!ok || window == 0)
        return {};
    return AnnouncedShortcut(c, window) == text ? text.left(space) : QByteArray();
}

constexpr std::uint16_t kNumLock = XCB_MOD_MASK_2;
// A grab fires only on the exact modifier state, so the chord is grabbed with neither lock, with
// either and with both; otherwise Caps Lock or Num Lock would silence it. Set and Clear must walk
// the same list, and the event filter masks out the same two bits.
constexpr std::uint16_t kLocks[] = {0, XCB_MOD_MASK_LOCK, kNumLock, XCB_MOD_MASK_LOCK | kNumLock};

} // namespace

GlobalShortcut::GlobalShortcut(QObject* parent) : QObject(parent)
{
    if (Available())
        qGuiApp->installNativeEventFilter(this);
}

GlobalShortcut::~GlobalShortcut()
{
    offscreen::Gone(this);
    // Before the window is destroyed, as Clear recognises our marker by that window's id.
    Clear();
    if (ownerWindow_ != 0)
        if (xcb_connection_t* c = Connection()) {
            xcb_destroy_window(c, ownerWindow_);
            xcb_flush(c);
        }
    if (qGuiApp)
        qGuiApp->removeNativeEventFilter(this);
}

bool GlobalShortcut::Available()
{
    if (offscreen::Active())
        return true;
    // Under XWayland the compositor hands keys to the X server only while one of its windows has the
    // focus: a grab there would look set and never fire.
    return Connection() != nullptr && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// An empty sequence passes, since it means no shortcut. Only the first chord is looked at, and
// Shift does not count: Shift+F5 is refused, Ctrl+F5 passes. `why` may be null.
bool GlobalShortcut::Acceptable(const QKeySequence& keys, QString* why)
{
    if (keys.isEmpty())
        return true;
    const Qt::KeyboardModifiers mods = keys[0].keyboardModifiers();
    if (mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return true;
    if (why)
        *why =
            tr("The shortcut %1 has neither Ctrl, Alt nor Super: a key alone (a function key too) would be "
               "taken from every program it is typed into.")
                .arg(keys.toString(QKeySequence::NativeText));
    return false;
}

void GlobalShortcut::Clear()
{
    offscreen::Gone(this);
    if (keycode_ != 0) {
        if (xcb_connection_t* c = Connection()) {
            for (std::uint16_t locks : kLocks)
                xcb_ungrab_key(c, keycode_, Root(c), static_cast<std::uint16_t>(modifiers_ | locks));
            // The root's marker goes only while it is still ours, as another copy may have
            // replaced it since. After a refused grab keys_ is still empty, so the marker of the
            // copy that holds the chord stays. This needs the old keys_, hence the resets come
            // last.
            if (const xcb_atom_t atom = OwnerAtom(c);
                atom != XCB_ATOM_NONE && keys_.count() > 0 && AnnouncedShortcut(c) == Marker())
                xcb_delete_property(c, Root(c), atom);
            xcb_flush(c);
        }
    }
    keycode_ = 0;
    modifiers_ = 0;
    keys_ = QKeySequence();
}

// The old shortcut is given up first, so it is gone even when the new one is refused. Empty `keys`
// just clear it. `error` may be null and is written only on failure.
bool GlobalShortcut::Set(const QKeySequence& keys, QString* error)
{
    Clear();
    if (keys.isEmpty())
        return true;
    if (!Acceptable(keys, error))
        return false;
    if (offscreen::Active()) {
        keys_ = keys;
        offscreen::Bound(this, keys);
        return true;
    }
    const QString name = keys.toString(QKeySequence::PortableText);
    xcb_connection_t* c = Connection();
    if (!c) {
        if (error)
            *error =
                tr("Global shortcuts are not available on this desktop, so %1 cannot be used.").arg(name);
        return false;
    }
    const QKeyCombination chord = keys[0];
    const Qt::KeyboardModifiers mods = chord.keyboardModifiers();
    // Alt is taken as Mod1 and Super as Mod4, so Ctrl+Alt+S gives 0x4 | 0x8 = 0xc.
    std::uint16_t modifiers = 0;
    if (mods & Qt::ShiftModifier)
        modifiers |= XCB_MOD_MASK_SHIFT;
    if (mods & Qt::ControlModifier)
        modifiers |= XCB_MOD_MASK_CONTROL;
    if (mods & Qt::AltModifier)
        modifiers |= XCB_MOD_MASK_1;
    if (mods & Qt::MetaModifier)
        modifiers |= XCB_MOD_MASK_4;
    const std::uint32_t keysym = KeySym(chord.key());
    const std::uint8_t keycode = keysym ? KeyCode(c, keysym) : 0;
    if (keycode == 0) {
        if (error)
            *error = tr("The shortcut %1 uses a key this keyboard does not have.").arg(name);
        return false;
    }
    bool taken = false;
    for (std::uint16_t locks : kLocks) {
        // Checked, so each grab waits for the server's verdict: it refuses a combination another
        // client has grabbed. One refusal among the lock states makes the whole chord count as
        // taken.
        xcb_generic_error_t* failure = xcb_request_check(
            c, xcb_grab_key_checked(c, 1, Root(c), static_cast<std::uint16_t>(modifiers | locks), keycode,
                                    XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        if (failure) {
            taken = true;
            free(failure);
        }
    }
    // Stored before `taken` is looked at, so that Clear can release the grabs that did succeed;
    // they would otherwise stay with no record of them.
    keycode_ = keycode;
    modifiers_ = modifiers;
    if (taken) {
        Clear();
        if (error)
            *error = LiveAnnouncedShortcut(c) == name.toUtf8()
                         ? tr("The shortcut %1 is already used by another copy of Snipwell.").arg(name)
                         : tr("The shortcut %1 is already taken by another program.").arg(name);
        return false;
    }
    keys_ = keys;
    if (const xcb_atom_t atom = OwnerAtom(c); atom != XCB_ATOM_NONE) {
        // Made once and kept for later calls. It is never mapped, so nothing shows; the server
        // destroys it when our connection ends, which is how a marker left on the root is known to
        // be dead.
        if (ownerWindow_ == 0) {
            ownerWindow_ = xcb_generate_id(c);
            xcb_create_window(c, XCB_COPY_FROM_PARENT, ownerWindow_, Root(c), 0, 0, 1, 1, 0,
                              XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        }
        const QByteArray text = Marker();
        for (const xcb_window_t window : {Root(c), xcb_window_t(ownerWindow_)})
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom, XCB_ATOM_STRING, 8,
                                static_cast<std::uint32_t>(text.size()), text.constData());
        xcb_flush(c);
    }
    return true;
}

// Needs keys_ and ownerWindow_ in place, and Clear relies on getting the same text again, such as
// "Ctrl+Alt+S 2a00001".
QByteArray GlobalShortcut::Marker() const
{
    return keys_.toString(QKeySequence::PortableText).toUtf8() + ' ' + QByteArray::number(ownerWindow_, 16);
}

bool GlobalShortcut::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (keycode_ == 0 || eventType != "xcb_generic_event_t")
        return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    // The top bit only marks an event sent by another client, so it is ignored for the type.
    if ((event->response_type & ~0x80) != XCB_KEY_PRESS)
        return false;
    auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
    // With Num Lock on, Ctrl+Alt+S arrives as 0x1c; without the lock bits it is 0xc, as stored in
    // modifiers_.
    const auto relevant = static_cast<std::uint16_t>(press->state & ~(XCB_MOD_MASK_LOCK | kNumLock));
    if (press->detail != keycode_ || relevant != modifiers_)
        return false;
    // Out of the event dispatch before anything shows a box or touches the clipboard.
    QTimer::singleShot(0, this, [this] { emit activated(); });
    return true;
}

} // namespace desktop
