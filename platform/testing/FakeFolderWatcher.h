#pragma once

#include "platform/FolderWatcher.h"

#include <QSet>

// A folder watcher driven by the test: `notifyChange()` plays a change of the watched folder.
// Folders listed with `makeUnwatchable` cannot be watched. Thread: the test's thread.
class FakeFolderWatcher : public FolderWatcher
{
public:
    bool watch(const QString &folder, std::function<void()> onChange) override;
    void unwatch() override;

    void makeUnwatchable(const QString &folder) { m_unwatchable.insert(folder); }
    void makeWatchable(const QString &folder) { m_unwatchable.remove(folder); }
    // Calls the handler as the platform would after a change; false when nothing is watched.
    bool notifyChange();
    bool isWatching() const { return bool(m_onChange); }
    const QString &folder() const { return m_folder; }

private:
    QSet<QString> m_unwatchable;
    QString m_folder;
    std::function<void()> m_onChange;
};
