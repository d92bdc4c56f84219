// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QObject;

namespace desktop
{

// The session's message bus as the single instance uses it, where the platform has one (D-Bus on
// Linux); elsewhere every call says no and the local socket alone does the work. For SingleInstance.

// Takes the instance's name on the bus and exports `instance`'s scriptable slots; false when another
// instance holds the name, or there is no bus (then `noBus` is set).
bool ClaimInstanceName(QObject* instance, bool& noBus);
// Gives the name and the object up again.
void ReleaseInstanceName();
// Calls `method` (with `argument` where given) on the instance that holds the name; false when
// none answered within `waitMs`.
bool CallInstance(const char* method, const QString* argument, int waitMs);

} // namespace desktop
