#pragma once

#include <condition_variable>
#include <mutex>

// A latch for tests: work that calls `wait()` stalls until the test calls `open()`, so a test
// decides when a slow owner or a slow application answers. Thread-safe; shared by pointer.
class TestGate
{
public:
    void open()
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }

    void wait()
    {
        std::unique_lock lock(m_mutex);
        ++m_waiters;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
    }

    bool isOpen() const
    {
        std::lock_guard lock(m_mutex);
        return m_open;
    }

    // How many calls of `wait()` have started (whether or not they have returned).
    int waiters() const
    {
        std::lock_guard lock(m_mutex);
        return m_waiters;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
    int m_waiters = 0;
};
