// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace sys
{

// The local socket on which the running instance of the user's session takes requests from other
// programs of the same user (a second start without the session bus, the browser's host). Its folder
// is the user's own and closed to others, so whoever connects is the user. One implementation a
// platform (system/<platform>/InstanceSocket.cpp).

// Where the socket lives: $XDG_RUNTIME_DIR/snipwell-instance, or a folder of the user's own in /tmp;
// "" where neither is safe to use, with the folder in /tmp and why not in `problem` ("/tmp/snipwell-1000
// belongs to another user": made by another user first, or open to others).
QString InstanceSocketPath(QString* problem = nullptr);

// One connection to the socket, closed with the object.
class InstanceChannel
{
public:
    InstanceChannel() = default;
    // Connects to the instance listening at `path`; not Open() where nothing listens there.
    static InstanceChannel Connect(const QString& path);
    ~InstanceChannel();
    InstanceChannel(InstanceChannel&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
    InstanceChannel& operator=(InstanceChannel&& other) noexcept;
    InstanceChannel(const InstanceChannel&) = delete;
    InstanceChannel& operator=(const InstanceChannel&) = delete;

    bool Open() const { return handle_ >= 0; }
    // For a QSocketNotifier: readable when bytes or the end came.
    std::intptr_t Handle() const { return handle_; }

    // Reads up to and including the first line feed, waiting at most `ms` in all; what came when the
    // peer closed or time ran out, or once `most` bytes are in without a line feed.
    QByteArray ReadLine(int ms, qsizetype most);
    // What can be read now without waiting, appended to `into` up to `most` bytes in all; false once
    // the peer has closed or the connection failed.
    bool ReadAvailable(QByteArray& into, qsizetype most);
    // Writes all of `data`; false when the peer is gone (never a SIGPIPE).
    bool Write(const QByteArray& data);

private:
    explicit InstanceChannel(std::intptr_t handle) : handle_(handle) {}
    friend class InstanceListener;
    std::intptr_t handle_ = -1;
};

// The running instance's end: listens at InstanceSocketPath() until it goes, and removes the socket then.
class InstanceListener
{
public:
    InstanceListener() = default;
    ~InstanceListener();
    InstanceListener(const InstanceListener&) = delete;
    InstanceListener& operator=(const InstanceListener&) = delete;

    enum class Outcome {
        Listening,
        Answered, // a live instance listens there already
        Refused,  // no safe path, something not ours at it, or the system said no (logged)
    };
    Outcome Listen(const QString& path);
    // For a QSocketNotifier: readable when a client waits.
    std::intptr_t Handle() const { return handle_; }
    // The next waiting client (not Open() when none waits), reading without blocking.
    InstanceChannel Accept();

private:
    std::intptr_t handle_ = -1;
    QString path_;
};

} // namespace sys
