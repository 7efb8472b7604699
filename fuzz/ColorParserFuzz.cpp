// Feeds arbitrary bytes to the colour parser and checks that every colour it accepts is in
// range and that its three notations read back.
#include "core/paste/DetectedColor.h"

#include <QRegularExpression>

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

bool inUnitRange(double value)
{
    return value >= -1e-9 && value <= 1 + 1e-9;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto color = DetectedColor::parse(text);
    if (!color)
        return 0;
    check(inUnitRange(color->red) && inUnitRange(color->green) && inUnitRange(color->blue)
          && inUnitRange(color->alpha));

    static const QRegularExpression hexForm(u"^#[0-9A-F]{6}([0-9A-F]{2})?$"_qs);
    const QString hex = color->hex();
    check(hexForm.match(hex).hasMatch());
    check(hex.size() == 7 || color->alpha < 1);

    const auto fromHex = DetectedColor::parse(hex);
    check(fromHex && fromHex->hex() == hex);
    check(DetectedColor::parse(color->rgb()).has_value());
    check(DetectedColor::parse(color->hsl()).has_value());
    // The parser trims surrounding white space and ignores the case of function names.
    check(DetectedColor::parse(u"  " + text.toUpper() + u"\n")
          == DetectedColor::parse(text.toUpper()));
    return 0;
}
