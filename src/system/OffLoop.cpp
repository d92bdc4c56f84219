// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/OffLoop.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

namespace sys
{

OffLoop::OffLoop()
    : cancelled_(std::make_shared<std::atomic<bool>>(false)), guard_(new QObject, [](QObject* guard) {
          // Deleted where it lives; a job holding the last reference leaves that to the loop.
          if (guard->thread() == QThread::currentThread())
              delete guard;
          else
              guard->deleteLater();
      })
{
}

OffLoop::~OffLoop()
{
    *cancelled_ = true;
    // A job holds no reference to the guard once joined: what it posted is then dropped.
    Join();
    guard_.reset();
}

void OffLoop::Join()
{
    if (thread_.joinable())
        thread_.join();
}

void OffLoop::Drop()
{
    ++generation_;
    running_ = false;
}

void OffLoop::Run(Work work)
{
    Join();
    running_ = true;
    const std::uint64_t generation = ++generation_;
    thread_ = std::thread([this, work = std::move(work), generation, guard = std::weak_ptr<QObject>(guard_)] {
        std::function<void()> then = work();
        const std::shared_ptr<QObject> alive = guard.lock();
        if (!alive)
            return;
        QMetaObject::invokeMethod(
            alive.get(),
            [this, then = std::move(then), generation, guard] {
                // Gone with the runner, or dropped: nothing more happens.
                if (guard.expired() || generation != generation_)
                    return;
                running_ = false;
                if (then)
                    then();
            },
            Qt::QueuedConnection);
    });
}

} // namespace sys
