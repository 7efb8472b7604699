#pragma once

#include "core/capture/SourceResolver.h"

#include <QList>

#include <chrono>
#include <memory>

class Clock;

// Finds where a copy came from: runs its resolvers in order (the first non-empty answer wins)
// against a time-out (0.3 s in the application), whichever ends first.
//
// A resolver already waiting when the time-out fires is not interrupted: `resolve` returns once
// it has finished and discards its late answer, and the resolvers after it never run.
//
// Thread: `resolve` on a thread that runs an event loop (the capture coordinator's). The chain
// is an immutable value; copies share the resolvers; `clock` must outlive it. Never throws.
class SourceResolverChain
{
public:
    SourceResolverChain(QList<std::shared_ptr<const SourceResolver>> resolvers,
                        std::chrono::milliseconds timeout, Clock *clock);

    const QList<std::shared_ptr<const SourceResolver>> &resolvers() const { return m_resolvers; }
    std::chrono::milliseconds timeout() const { return m_timeout; }

    // Empty at once, without running any resolver, when there is no application or no resolver.
    QCoro::Task<std::optional<SourceInfo>> resolve(std::optional<SourceApp> app,
                                                   PasteboardSnapshot snapshot) const;

private:
    QList<std::shared_ptr<const SourceResolver>> m_resolvers;
    std::chrono::milliseconds m_timeout;
    Clock *m_clock;
};
