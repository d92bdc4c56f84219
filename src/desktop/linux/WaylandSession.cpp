// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/WaylandSession.h"

#include "desktop/linux/WaylandClipboard.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <cstring>
#include <wayland-client.h>

namespace desktop
{

namespace
{

void OnGlobal(void* data, wl_registry*, uint32_t, const char* interface, uint32_t)
{
    // The wlroots protocol, and its standard successor under the ext_ name.
    if (std::strcmp(interface, "zwlr_data_control_manager_v1") == 0 ||
        std::strcmp(interface, "ext_data_control_manager_v1") == 0)
        *static_cast<bool*>(data) = true;
}

void OnGlobalRemove(void*, wl_registry*, uint32_t) {}

bool CompositorOffersDataControl()
{
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return false;
    bool found = false;
    static const wl_registry_listener listener = {OnGlobal, OnGlobalRemove};
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, &found);
    wl_display_roundtrip(display);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return found;
}

} // namespace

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
