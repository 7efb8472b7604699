#pragma once

#include <QString>

#include <optional>

// A colour read from a text such as "#FF000080", "rgb(255, 0, 0)" or "hsl(120, 100%, 50%)".
// A plain value compared field by field; any thread; nothing throws.
struct DetectedColor
{
    double red = 0; // each channel from 0 to 1
    double green = 0;
    double blue = 0;
    double alpha = 1;

    friend bool operator==(const DetectedColor &, const DetectedColor &) = default;

    // The colour when the whole text, trimmed of white space, is one colour value: "#" with 3,
    // 4, 6 or 8 hexadecimal digits; "rgb(r, g, b)" or "rgba(r, g, b, a)" with channels 0-255
    // and alpha 0-1; "hsl(h, s%, l%)" or "hsla(h, s%, l%, a)" with hue 0-360 and saturation and
    // lightness 0-100 (the "%" signs are optional). Function names ignore case. Otherwise
    // nullopt.
    static std::optional<DetectedColor> parse(const QString &text);

    // "#RRGGBB", with "AA" appended when alpha is below 1.
    QString hex() const;
    // "rgb(R, G, B)", or "rgba(R, G, B, A)" when alpha is below 1.
    QString rgb() const;
    // "hsl(H, S%, L%)", or "hsla(H, S%, L%, A)" when alpha is below 1.
    QString hsl() const;
};
