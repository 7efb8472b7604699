/*
 * Keeps a list of front-application records, oldest first, and answers which application was in
 * front at a moment and which was in front most recently apart from a given one. startObserving
 * seeds the list with the current front application, then appends one record per activation
 * signal, stamped with the clock's time. record() trims the oldest entries once the list is longer
 * than the limit.
 */
#include "core/capture/FrontmostHistory.h"

#include "core/capture/FrontmostAppProvider.h"
#include "platform/Clock.h"
#include "platform/Workspace.h"

#include <QThread>

FrontmostHistory::FrontmostHistory(Workspace *workspace, Clock *clock, int limit, QObject *parent)
    : QObject(parent)
    , m_workspace(workspace)
    , m_clock(clock)
    , m_limit(limit)
{ }

void FrontmostHistory::record(const SourceApp &app, const QDateTime &at)
{
    m_records.append({ at, app });
    // A negative limit keeps every record; with limit 3, appending a fourth record removes the
    // first one.
    if (m_limit >= 0 && m_records.size() > m_limit)
        m_records.remove(0, m_records.size() - m_limit);
}

std::optional<SourceApp> FrontmostHistory::app(const QDateTime &at) const
{
    // Searching from the newest end returns the latest record whose date is not after `at`.
    for (auto it = m_records.crbegin(); it != m_records.crend(); ++it) {
        if (it->date <= at)
            return it->app;
    }
    return std::nullopt;
}

std::optional<SourceApp> FrontmostHistory::lastApp(const QString &bundleID) const
{
    for (auto it = m_records.crbegin(); it != m_records.crend(); ++it) {
        if (it->app.bundleID != bundleID)
            return it->app;
    }
    return std::nullopt;
}

void FrontmostHistory::startObserving()
{
    // A live connection means observing has already started.
    if (m_observer)
        return;
    if (const auto front = FrontmostAppProvider::current(*m_workspace))
        record(*front, m_clock->now());
    m_observer = connect(m_workspace, &Workspace::applicationActivated, this,
                         [this](const RunningApplication &app) {
                             Q_ASSERT(QThread::currentThread() == thread());
                             record(FrontmostAppProvider::toSourceApp(app), m_clock->now());
                         });
}
