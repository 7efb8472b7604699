#pragma once

#include "platform/Clock.h"

// The real clock: UTC wall time for `now`, Qt's monotonic timers for `sleep`.
// Thread: any thread; `sleep` arms its timer on the calling thread, which must run an event loop.
class SystemClock : public Clock
{
public:
    QDateTime now() const override;
    QFuture<void> sleep(std::chrono::milliseconds duration) override;
};
