/*
 * Paints one screen-sized RGB32 picture that is the same on every call: a near-white page with
 * numbered lines of 13 px text in a font registered once per process, and the lower half left
 * empty.
 */
#include "BenchPictures.h"

#include <QFontDatabase>
#include <QPainter>

namespace BenchPictures {

QImage screenOfText(int width, int height)
{
    static const int fontId = QFontDatabase::addApplicationFont(
        QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(246, 246, 246));
    QPainter painter(&image);
    QFont font(QFontDatabase::applicationFontFamilies(fontId).value(0));
    font.setPixelSize(13);
    painter.setFont(font);
    painter.setPen(Qt::black);
    // Baselines fall at y = 40, 62, 84 and so on while y stays under height / 2, and each line
    // shows its own y. For example, height 1080 gives 23 lines, the last at 524.
    for (int y = 40; y < height / 2; y += 22)
        painter.drawText(
            40, y, QStringLiteral("Line %1 of the quarterly report, total amount 1234.56").arg(y));
    painter.end();
    return image;
}

} // namespace BenchPictures
