#pragma once

#include "platform/FileTimes.h"

// File creation instants from statx(2): the birth time when the file system keeps one,
// otherwise the modification time. Thread: any thread. Errors: never throws.
class StatxFileTimes : public FileTimes
{
public:
    std::optional<QDateTime> creationDate(const QString &path) const override;
};
