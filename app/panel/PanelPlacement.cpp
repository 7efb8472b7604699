/*
 * Chooses the screen the panel opens on and the panel's frame there: the caller takes the index
 * from screenIndexAt and passes that screen's available rect to frameIn.
 */
#include "app/panel/PanelPlacement.h"

#include <algorithm>
#include <cmath>

namespace PanelPlacement {

int screenIndexAt(const QList<Screen> &screens, QPoint pointer, int primary)
{
    for (qsizetype i = 0; i < screens.size(); ++i) {
        if (screens.at(i).geometry.contains(pointer))
            return int(i);
    }
    if (primary >= 0 && primary < screens.size())
        return primary;
    return screens.isEmpty() ? -1 : 0;
}

QRect frameIn(const QRect &available, QSize size)
{
    // QRect's centre rounds down; the exact centre keeps odd sizes symmetric.
    const double midX = available.x() + available.width() / 2.0;
    const double midY = available.y() + available.height() / 2.0;
    int x = int(std::lround(midX - size.width() / 2.0));
    // Example: available 0,0 1920×1080 and size 960×560 give x = 960 − 480 = 480 and y = 540 −
    // 64.8 − 280 = 195.2, rounded to 195.
    int y = int(std::lround(midY - 0.06 * available.height() - size.height() / 2.0));
    // The max is applied after the min, so when the area is smaller than the panel the left and
    // top edges win over the right and bottom.
    x = std::max(available.left(), std::min(x, available.x() + available.width() - size.width()));
    y = std::max(available.top(), std::min(y, available.y() + available.height() - size.height()));
    return QRect(QPoint(x, y), size);
}

} // namespace PanelPlacement
