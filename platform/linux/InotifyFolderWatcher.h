#pragma once

#include "platform/FolderWatcher.h"

#include <QObject>

class QSocketNotifier;

// Folder change notices from inotify. Besides entries being created, renamed or removed, every
// write to a file in the folder and every closing of a written file counts as a change, so a
// file that is still being written keeps postponing a debounced reader until it is complete.
//
// Thread: the thread that creates it, which needs an event loop; `onChange` runs there.
// Errors: never throws; `watch` gives false when inotify or the folder is not available.
class InotifyFolderWatcher : public QObject, public FolderWatcher
{
    Q_OBJECT

public:
    explicit InotifyFolderWatcher(QObject *parent = nullptr);
    ~InotifyFolderWatcher() override;

    bool watch(const QString &folder, std::function<void()> onChange) override;
    void unwatch() override;

private:
    void readEvents();

    int m_fd = -1;
    int m_watch = -1;
    QSocketNotifier *m_notifier = nullptr;
    std::function<void()> m_onChange;
};
