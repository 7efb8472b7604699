#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// When a file came into being: its birth time where the file system records one, otherwise its
// last modification time.
//
// Thread: any thread; implementations hold no mutable state. Owned by whoever builds its user.
// Errors: never throws; a file that cannot be examined gives nothing.
class FileTimes
{
public:
    virtual ~FileTimes() = default;

    // The creation instant of `path` (not following a final symbolic link), in UTC.
    virtual std::optional<QDateTime> creationDate(const QString &path) const = 0;
};
