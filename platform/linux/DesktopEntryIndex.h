#pragma once

#include <QHash>
#include <QString>

#include <functional>
#include <optional>

// Finds the desktop entry (the .desktop file) of a window's application, with GIO's parser and
// index of the installed entries, in the order GNOME Shell uses:
//  1. the GApplication id: "<id>.desktop";
//  2. an entry whose StartupWMClass is the WM_CLASS instance, then one whose StartupWMClass is
//     the WM_CLASS class;
//  3. "<instance>.desktop", "<class>.desktop", then both lower-cased.
// Answers are remembered; the memory is dropped whenever the installed entries change.
//
// Threads: create and use on the main thread (GIO reports changes of the installed entries on
// the thread-default main context of the creating thread, which Qt's event loop runs).
// Errors: nothing throws; no match gives an empty result.
class DesktopEntryIndex
{
public:
    struct Entry
    {
        QString id; // desktop entry id without ".desktop", e.g. "org.gnome.TextEditor"
        QString name; // the entry's Name, localised
        friend bool operator==(const Entry &, const Entry &) = default;
    };

    DesktopEntryIndex();
    ~DesktopEntryIndex();
    DesktopEntryIndex(const DesktopEntryIndex &) = delete;
    DesktopEntryIndex &operator=(const DesktopEntryIndex &) = delete;

    std::optional<Entry> find(const QString &applicationId, const QString &wmInstance,
                              const QString &wmClass);
    // Forgets every remembered answer.
    void invalidate() { m_cache.clear(); }
    // Called (on the creating thread) after the installed entries changed and the remembered
    // answers were dropped.
    void setChangeHandler(std::function<void()> handler) { m_changed = std::move(handler); }

private:
    void entriesChanged();

    QHash<QString, std::optional<Entry>> m_cache;
    std::function<void()> m_changed;
    void *m_monitor = nullptr; // GAppInfoMonitor
    unsigned long m_handler = 0;
};
