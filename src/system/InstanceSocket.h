// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

namespace sys
{

// The local socket on which the running instance of the user's session takes requests from other
// programs of the same user (a second start without the session bus, the browser's host). Its folder
// is the user's own and closed to others, so whoever connects is the user.

// Where the socket lives: $XDG_RUNTIME_DIR/snipwell-instance, or a folder of the user's own in /tmp;
// "" where neither is safe to use, with the folder in /tmp and why not in `problem` ("/tmp/snipwell-1000
// belongs to another user": made by another user first, or open to others).
QString InstanceSocketPath(QString* problem = nullptr);

// A stream socket connected to `path` (close-on-exec), or -1 where nothing listens there.
int ConnectInstance(const QString& path);

// Reads from `fd` up to and including the first line feed, waiting at most `ms` in all; what came
// when the peer closed or time ran out, or once `most` bytes are in without a line feed.
QByteArray ReadInstanceLine(int fd, int ms, qsizetype most);

// Writes all of `data`; false when the peer is gone (never a SIGPIPE).
bool WriteInstance(int fd, const QByteArray& data);

} // namespace sys
