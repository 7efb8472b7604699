#pragma once

#include <QDateTime>
#include <QFuture>

#include <chrono>

// Time as capture sees it: the current instant and sleeps, so tests can drive both by hand.
//
// Thread: any thread. `sleep` needs a running event loop on the calling thread (the system
// clock arms a timer there). Owned by whoever builds the services that use it; they keep a
// plain pointer. Errors: never throws.
class Clock
{
public:
    virtual ~Clock() = default;

    // The current instant, in UTC with millisecond precision.
    virtual QDateTime now() const = 0;

    // A future that finishes once `duration` has passed (on a monotonic clock: changes of the
    // wall clock do not shorten or lengthen it). Cancelling the future is allowed and only
    // means the caller stopped waiting.
    virtual QFuture<void> sleep(std::chrono::milliseconds duration) = 0;
};
