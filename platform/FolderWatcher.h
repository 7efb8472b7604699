#pragma once

#include <QString>

#include <functional>

// Change notices for the entries of one folder: files created, written, renamed or removed.
//
// Thread: created and used on one thread with a running event loop; `onChange` is called there.
// One folder per instance, owned by its user. Errors: never throws.
class FolderWatcher
{
public:
    virtual ~FolderWatcher() = default;

    // Starts watching `folder`, replacing any earlier folder; `onChange` runs after each change
    // (bursts may come as several calls). False when the folder cannot be watched (missing, not a
    // folder, no access): nothing is delivered then.
    virtual bool watch(const QString &folder, std::function<void()> onChange) = 0;

    // Stops delivering; `onChange` is not called again. Harmless when not watching.
    virtual void unwatch() = 0;
};
