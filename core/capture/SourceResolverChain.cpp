/*
 * Runs a list of resolvers in order against a timer, and whichever ends first decides the answer.
 * A shared Race holds a mutex-guarded flag so that only the first decision fills the result
 * promise, a cancellation flag that the resolver loop checks between resolvers, and a second
 * promise that finishes once the loop has really returned. `resolve` arms the timer, starts the
 * loop, awaits the first decision, then cancels, stops the timer and waits for the loop before
 * handing back the decided value.
 */
#include "core/capture/SourceResolverChain.h"

#include "platform/Clock.h"

#include <QCoro/QCoroFuture>
#include <QMutex>
#include <QMutexLocker>
#include <QPromise>

#include <atomic>

namespace {

// The race between the resolvers and the timer. The first to finish decides; the resolvers'
// run reports separately when it has really ended.
struct Race
{
    QMutex mutex;
    bool decided = false;
    QPromise<std::optional<SourceInfo>> result;
    std::atomic<bool> cancelled { false };
    QPromise<void> runEnded;

    Race()
    {
        result.start();
        runEnded.start();
    }

    void decide(const std::optional<SourceInfo> &value)
    {
        QMutexLocker lock(&mutex);
        // The loser of the race (the timer after an answer, or the loop after a time-out) returns
        // here, so the promise gets exactly one result.
        if (decided)
            return;
        decided = true;
        result.addResult(value);
        result.finish();
    }
};

QCoro::Task<> runResolvers(QList<std::shared_ptr<const SourceResolver>> resolvers, SourceApp app,
                           PasteboardSnapshot snapshot, std::shared_ptr<Race> race)
{
    std::optional<SourceInfo> found;
    for (const auto &resolver : resolvers) {
        // Set once the timer has decided, so the resolvers not yet begun are skipped.
        if (race->cancelled.load())
            break;
        found = co_await resolver->resolve(app, snapshot);
        if (found)
            break;
    }
    // After a time-out this decision is a no-op and a late answer is dropped.
    race->decide(found);
    // Finished last, so `resolve` can return only after the loop has stopped touching the snapshot
    // and race.
    race->runEnded.finish();
}

} // namespace

SourceResolverChain::SourceResolverChain(QList<std::shared_ptr<const SourceResolver>> resolvers,
                                         std::chrono::milliseconds timeout, Clock *clock)
    : m_resolvers(std::move(resolvers))
    , m_timeout(timeout)
    , m_clock(clock)
{ }

QCoro::Task<std::optional<SourceInfo>>
SourceResolverChain::resolve(std::optional<SourceApp> app, PasteboardSnapshot snapshot) const
{
    if (!app || m_resolvers.isEmpty())
        co_return std::nullopt;

    // Shared because the timer continuation and the loop may both outlive this coroutine frame's
    // wait.
    auto race = std::make_shared<Race>();
    QFuture<std::optional<SourceInfo>> decided = race->result.future();
    QFuture<void> runEnded = race->runEnded.future();

    QFuture<void> timer = m_clock->sleep(m_timeout);
    timer.then([race] { race->decide(std::nullopt); });
    // Started after the timer, so that resolvers that answer at once still win.
    runResolvers(m_resolvers, *app, std::move(snapshot), race);

    std::optional<SourceInfo> result = co_await decided;
    race->cancelled = true;
    timer.cancel();
    co_await runEnded;
    co_return result;
}
