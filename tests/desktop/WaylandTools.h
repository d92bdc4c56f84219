// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the tests on sway (wayland-session.sh) share: where the session put its copies, and the Wayland
// clipboard through wl-copy and wl-paste.
#include "TestSupport.h"

#include <QByteArray>
#include <QString>
#include <QTest>

namespace waylandtools
{

// The fresh folder the session copied the command, its --with files and the helper scripts into.
inline QString BinDir()
{
    return qEnvironmentVariable("SNIPWELL_TEST_BIN_DIR");
}

inline QByteArray WaylandClipboard()
{
    return testsupport::Run("wl-paste", {"--no-newline"});
}

// wl-copy hands the data to a process of its own that serves it: ready once another client reads it.
inline bool SetWaylandClipboard(const QByteArray& data)
{
    testsupport::Run("wl-copy", {}, data);
    return QTest::qWaitFor([&] { return WaylandClipboard() == data; }, 20000);
}

} // namespace waylandtools
