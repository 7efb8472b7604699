#pragma once

#include <QList>

#include <optional>

// Which row stays selected when the panel's list is replaced by a fresh result. Pure; any
// thread; never throws.
namespace SelectionTracker {

// The position of the first present entry of `ids` equal to `id`; when `id` is absent or not
// found, `previousIndex` clamped into the list (0 for an empty list).
int index(std::optional<qint64> id, int previousIndex, const QList<std::optional<qint64>> &ids);

} // namespace SelectionTracker
