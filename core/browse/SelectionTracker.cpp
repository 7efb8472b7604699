/*
 * Keeps the same item selected across list refreshes by matching its id, else keeps the old
 * position clamped into the new list.
 */
#include "core/browse/SelectionTracker.h"

#include <algorithm>

namespace SelectionTracker {

int index(std::optional<qint64> id, int previousIndex, const QList<std::optional<qint64>> &ids)
{
    if (id) {
        for (qsizetype i = 0; i < ids.size(); ++i)
            if (ids[i] && *ids[i] == *id)
                return int(i);
    }
    if (ids.isEmpty())
        return 0;
    return std::clamp(previousIndex, 0, int(ids.size() - 1));
}

} // namespace SelectionTracker
