// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <string>

namespace app
{

// How the history's window, its model and its dialogs put the engine's values into words.
namespace texts
{

// A text of the engine (UTF-8) as a widget shows it.
inline QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

// A time the history keeps (seconds since 1970) in the user's time zone, to the minute.
inline QString When(std::int64_t when)
{
    return QDateTime::fromSecsSinceEpoch(when).toString("yyyy-MM-dd HH:mm");
}

} // namespace texts

} // namespace app
