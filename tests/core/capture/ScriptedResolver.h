/*
 * Test double for SourceResolver. Its resolve coroutine counts each call and returns the preset
 * answer, either at once or after the held promise finishes. The counters are shared atomics, so
 * the const resolve can update them.
 */
#pragma once

#include "core/capture/SourceResolver.h"

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QPromise>

#include <atomic>
#include <memory>

// A resolver that answers what the test set; with `hold()`, each call waits until `release()`.
class ScriptedResolver : public SourceResolver
{
public:
    explicit ScriptedResolver(std::optional<SourceInfo> answer = std::nullopt)
        : m_answer(std::move(answer))
    { }

    void setAnswer(std::optional<SourceInfo> answer) { m_answer = std::move(answer); }
    void hold()
    {
        // Each hold() makes a new promise. Calls already waiting keep the one they copied, so
        // release() finishes only the current one.
        m_release = std::make_shared<QPromise<void>>();
        m_release->start();
    }
    void release()
    {
        if (m_release)
            m_release->finish();
    }

    int calls() const { return m_calls->load(); }
    // Calls now waiting for release().
    int waiting() const { return m_waiting->load(); }

    QCoro::Task<std::optional<SourceInfo>> resolve(SourceApp, PasteboardSnapshot) const override
    {
        ++*m_calls;
        // The answer is copied when the call starts, so a setAnswer() made while the call waits
        // does not change what it returns.
        const auto answer = m_answer;
        if (m_release) {
            const auto release = m_release;
            ++*m_waiting;
            co_await release->future();
            --*m_waiting;
        }
        co_return answer;
    }

private:
    std::optional<SourceInfo> m_answer;
    std::shared_ptr<QPromise<void>> m_release;
    std::shared_ptr<std::atomic<int>> m_calls = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> m_waiting = std::make_shared<std::atomic<int>>(0);
};
