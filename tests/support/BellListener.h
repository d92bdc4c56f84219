// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Counts the bells rung on an X display (XKB bell notifications), as a desktop's sound module hears them.
#include <cstdint>
#include <cstdlib>
#include <xcb/xcb.h>
// xkb.h names a member `explicit`, a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

namespace testsupport
{

class BellListener
{
public:
    BellListener()
    {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_))
            return;
        xcb_xkb_use_extension_reply_t* use = xcb_xkb_use_extension_reply(
            connection_, xcb_xkb_use_extension(connection_, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION),
            nullptr);
        if (!use || !use->supported) {
            free(use);
            return;
        }
        free(use);
        const xcb_extension_t* ext = &xcb_xkb_id;
        eventBase_ = xcb_get_extension_data(connection_, const_cast<xcb_extension_t*>(ext))->first_event;
        xcb_xkb_select_events(connection_, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_EVENT_TYPE_BELL_NOTIFY, 0,
                              XCB_XKB_EVENT_TYPE_BELL_NOTIFY, 0, 0, nullptr);
        xcb_flush(connection_);
        ready_ = true;
    }
    ~BellListener() { xcb_disconnect(connection_); }
    bool Ready() const { return ready_; }
    int Bells()
    {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            const auto* xkb = reinterpret_cast<const xcb_xkb_bell_notify_event_t*>(event);
            if ((event->response_type & 0x7f) == eventBase_ && xkb->xkbType == XCB_XKB_BELL_NOTIFY)
                ++bells_;
            free(event);
        }
        return bells_;
    }

private:
    xcb_connection_t* connection_ = nullptr;
    uint8_t eventBase_ = 0;
    bool ready_ = false;
    int bells_ = 0;
};

} // namespace testsupport
