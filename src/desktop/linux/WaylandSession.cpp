// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/WaylandSession.h"

#include "desktop/linux/WaylandClipboard.h"
#include "system/SharedLibrary.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <cstring>
#include <wayland-client.h>

namespace desktop
{

namespace
{

// Decides which Qt platform plugin a Linux session should start with, and passes the choice on
// through QT_QPA_PLATFORM. ProbeSession gathers facts from the environment and, if they leave the
// question open, from a short connection to the compositor. ChooseQtPlatform turns those facts
// into a plugin list without touching the system, and ChooseQtPlatformForSession sets the
// variable. That has to happen before the QGuiApplication is constructed, since Qt reads it there.
void OnGlobal(void* data, wl_registry*, uint32_t, const char* interface, uint32_t)
{
    // The wlroots protocol, and its standard successor under the ext_ name.
    if (std::strcmp(interface, "zwlr_data_control_manager_v1") == 0 ||
        std::strcmp(interface, "ext_data_control_manager_v1") == 0)
        *static_cast<bool*>(data) = true;
}

void OnGlobalRemove(void*, wl_registry*, uint32_t) {}

// libwayland-client is opened only where a Wayland session is asked about: the strip on X11 never
// maps it (nor libffi, which it brings). The header's inline requests call these same functions.
struct WaylandApi {
    decltype(&::wl_display_connect) display_connect;
    decltype(&::wl_display_roundtrip) display_roundtrip;
    decltype(&::wl_display_disconnect) display_disconnect;
    decltype(&::wl_proxy_marshal_flags) proxy_marshal_flags;
    decltype(&::wl_proxy_get_version) proxy_get_version;
    decltype(&::wl_proxy_add_listener) proxy_add_listener;
    decltype(&::wl_proxy_destroy) proxy_destroy;
    const wl_interface* registry_interface;
};

const WaylandApi& Wayland()
{
    // Built on the first call. If a step in the lambda throws, the static stays uninitialised and
    // the next call tries again.
    static const WaylandApi api = [] {
        // Static as well, because the function pointers copied into the table are valid just as
        // long as the library stays mapped.
        static sys::SharedLibrary library(sys::SharedLibrary::Known::WaylandClient);
        WaylandApi a{};
        library.Resolve(a.display_connect, "wl_display_connect");
        library.Resolve(a.display_roundtrip, "wl_display_roundtrip");
        library.Resolve(a.display_disconnect, "wl_display_disconnect");
        library.Resolve(a.proxy_marshal_flags, "wl_proxy_marshal_flags");
        library.Resolve(a.proxy_get_version, "wl_proxy_get_version");
        library.Resolve(a.proxy_add_listener, "wl_proxy_add_listener");
        library.Resolve(a.proxy_destroy, "wl_proxy_destroy");
        a.registry_interface = static_cast<const wl_interface*>(library.Symbol("wl_registry_interface"));
        return a;
    }();
    return api;
}

// Binds nothing: it lists the compositor's globals, notes whether a data-control manager is among
// them, and disconnects.
bool CompositorOffersDataControl()
{
    const WaylandApi* wl = nullptr;
    // A library that cannot be loaded or lacks a symbol means "not offered", so start-up goes on.
    try {
        wl = &Wayland();
    } catch (const std::exception& e) {
        qWarning("wayland: %s", e.what());
        return false;
    }
    wl_display* display = wl->display_connect(nullptr);
    if (!display)
        return false;
    bool found = false;
    static const wl_registry_listener listener = {OnGlobal, OnGlobalRemove};
    auto* displayProxy = reinterpret_cast<wl_proxy*>(display);
    // wl_display_get_registry written out by hand, since the inline version would need the library
    // linked in.
    auto* registry = reinterpret_cast<wl_registry*>(
        wl->proxy_marshal_flags(displayProxy, WL_DISPLAY_GET_REGISTRY, wl->registry_interface,
                                wl->proxy_get_version(displayProxy), 0, nullptr));
    auto* registryProxy = reinterpret_cast<wl_proxy*>(registry);
    // The listener must be in place before the round trip, which dispatches the announcements.
    // They write to found, a local, so the connection must not outlive this function.
    wl->proxy_add_listener(registryProxy,
                           reinterpret_cast<void (**)(void)>(const_cast<wl_registry_listener*>(&listener)),
                           &found);
    wl->display_roundtrip(display);
    wl->proxy_destroy(registryProxy);
    wl->display_disconnect(display);
    return found;
}

} // namespace

// "" leaves Qt's choice alone. Qt tries the listed plugins in order: with both displays present
// but no clipboard tools the result is "xcb;wayland", so X11 comes first and Wayland is the
// fallback.
std::string ChooseQtPlatform(const SessionFacts& facts)
{
    if (!facts.userPlatform.empty() || !facts.waylandDisplay)
        return {};
    if (facts.dataControl && facts.clipboardTools)
        return "wayland;xcb";
    if (facts.xDisplay)
        return "xcb;wayland";
    return "wayland;xcb";
}

SessionFacts ProbeSession()
{
    SessionFacts facts;
    facts.userPlatform = qEnvironmentVariable("QT_QPA_PLATFORM").toStdString();
    facts.waylandDisplay = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    facts.xDisplay = !qEnvironmentVariableIsEmpty("DISPLAY");
    // Only asked when it could change the choice: a connection costs a round trip at start-up.
    if (facts.userPlatform.empty() && facts.waylandDisplay) {
        facts.clipboardTools = WaylandClipboardToolsInstalled();
        // Without the tools the answer could not matter, so the compositor is not contacted.
        facts.dataControl = facts.clipboardTools && CompositorOffersDataControl();
    }
    return facts;
}

void ChooseQtPlatformForSession()
{
    const std::string platform = ChooseQtPlatform(ProbeSession());
    if (!platform.empty())
        qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString(platform));
}

} // namespace desktop
