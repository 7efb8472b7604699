#pragma once

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class Clock;
class FileTimes;
class FolderWatcher;
class ScreenshotLocation;

// Watches the screenshot folder and reports each new screenshot file once, with the instant it
// was created.
//
// Every change in the folder (re)arms a quiet period of `debounce`; when it ends, `scan()` lists
// the folder and reports, oldest first, each regular, non-empty screenshot file
// (ScreenshotDetector) created at or after the last `start()` and not reported since. A file
// still empty is looked at again at the next scan. Hidden files and symbolic links are ignored.
//
// Thread: the main thread (or another thread with an event loop; everything, the handler
// included, runs on the thread that owns the watcher). Ownership: the watcher owns its
// FolderWatcher; the clock, the file times and the optional location are borrowed and must
// outlive it. Errors: never throws; a folder that cannot be watched leaves it stopped.
class ScreenshotWatcher : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<void(const QString &path, const QDateTime &createdAt)>;

    struct Services
    {
        Clock *clock = nullptr;
        FileTimes *fileTimes = nullptr;
        std::unique_ptr<FolderWatcher> folderWatcher;
        // When given, the watcher moves to the folder the screenshot tool is set to whenever that
        // setting changes, keeping its start instant (see `setDirectory`).
        ScreenshotLocation *location = nullptr;
    };

    // The folder to watch: the screenshot tool's configured folder (a leading "~" or a relative
    // path taken from the home folder) when `location` names one; else the "Screenshots" folder in
    // the user's pictures folder when it exists; else the pictures folder itself.
    static QString defaultDirectory(const ScreenshotLocation *location);

    ScreenshotWatcher(QString directory, std::chrono::milliseconds debounce, Handler handler,
                      Services services, QObject *parent = nullptr);
    ~ScreenshotWatcher() override;

    const QString &directory() const { return m_directory; }
    std::chrono::milliseconds debounce() const { return m_debounce; }
    bool isRunning() const { return m_running; }

    // Starts watching; files already there, or created earlier, are never reported. A no-op
    // while running. Stays stopped when the folder cannot be watched.
    void start();
    // Stops watching and drops a pending scan. What was reported is kept until the next start.
    void stop();
    // Lists the folder now and reports what is new (normally run after the quiet period).
    void scan();

    // Watches `directory` from now on (the same folder is watched afresh, as after it was made
    // anew). The start instant stays, so a screenshot saved there since the start is still
    // reported; names reported in another folder are forgotten. While stopped, only remembers it.
    void setDirectory(const QString &directory);

private:
    void scheduleScan();
    bool watchFolder();

    QString m_directory;
    std::chrono::milliseconds m_debounce;
    Handler m_handler;
    Services m_services;
    bool m_started = false; // between start() and stop(), even when the folder was unwatchable
    bool m_running = false; // the folder is being watched
    QDateTime m_startedAt;
    QSet<QString> m_reported;
    QFuture<void> m_pendingScan;
    quint64 m_scanGeneration = 0;
};
