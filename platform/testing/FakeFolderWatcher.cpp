/*
 * Watches at most one folder: watch replaces any earlier handler, refuses folders marked
 * unwatchable, and notifyChange runs the current handler.
 */
#include "platform/testing/FakeFolderWatcher.h"

bool FakeFolderWatcher::watch(const QString &folder, std::function<void()> onChange)
{
    // Cleared first, so a refused watch leaves nothing watched.
    unwatch();
    if (m_unwatchable.contains(folder))
        return false;
    m_folder = folder;
    m_onChange = std::move(onChange);
    return true;
}

void FakeFolderWatcher::unwatch()
{
    m_folder.clear();
    m_onChange = nullptr;
}

bool FakeFolderWatcher::notifyChange()
{
    if (!m_onChange)
        return false;
    // A copy: the handler may unwatch.
    const auto onChange = m_onChange;
    onChange();
    return true;
}
