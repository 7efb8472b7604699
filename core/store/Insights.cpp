/*
 * Finds the busiest hour of the day in one pass over byHour; strict greater-than keeps the
 * earliest of equal hours.
 */
#include "core/store/Insights.h"

std::optional<int> Insights::busiestHour() const
{
    std::optional<int> busiest;
    for (int hour = 0; hour < int(byHour.size()); ++hour) {
        if (byHour[size_t(hour)] > 0
            && (!busiest || byHour[size_t(hour)] > byHour[size_t(*busiest)]))
            busiest = hour;
    }
    return busiest;
}
