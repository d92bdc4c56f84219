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
    // On a loaded machine a copy can be lost to the owner it replaces; copied again, as a user would.
    for (int attempt = 0; attempt < 3; ++attempt) {
        testsupport::Run("wl-copy", {}, data);
        if (QTest::qWaitFor([&] { return WaylandClipboard() == data; }, 10000))
            return true;
    }
    return false;
}

} // namespace waylandtools
