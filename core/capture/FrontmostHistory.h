#pragma once

#include "core/store/ClipItem.h"

#include <QDateTime>
#include <QList>
#include <QMetaObject>
#include <QObject>

#include <optional>

class Clock;
class Workspace;

// A short log of which application was in front when: used to attribute a screenshot to the
// application in front when it was taken, and to find the application to paste into when this
// program is itself in front.
//
// Thread: main thread only. Ownership: the application container owns it; `workspace` and
// `clock` must outlive it. The activation observation ends with the object. Never throws.
class FrontmostHistory : public QObject
{
    Q_OBJECT

public:
    struct Record
    {
        QDateTime date;
        SourceApp app;
        bool operator==(const Record &) const = default;
    };

    FrontmostHistory(Workspace *workspace, Clock *clock, int limit, QObject *parent = nullptr);

    int count() const { return int(m_records.size()); }
    int limit() const { return m_limit; }
    const QList<Record> &records() const { return m_records; }

    // Appends a record; the oldest ones go once there are more than `limit`.
    void record(const SourceApp &app, const QDateTime &at);
    // The application in front at `at`: the newest record at or before it.
    std::optional<SourceApp> app(const QDateTime &at) const;
    // The newest application whose bundle id is not `bundleID` (one without an id qualifies).
    std::optional<SourceApp> lastApp(const QString &bundleID) const;
    // Records the current front application now, then every activation as it is announced.
    // Called once; later calls do nothing.
    void startObserving();
    bool isObserving() const { return bool(m_observer); }

private:
    Workspace *m_workspace;
    Clock *m_clock;
    QList<Record> m_records;
    int m_limit;
    QMetaObject::Connection m_observer;
};
