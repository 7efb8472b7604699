/*
 * Parses colour texts in hexadecimal, rgb() and hsl() notation into four channels from 0 to 1, and
 * prints a colour back in each notation. parse() trims and lower-cases the text. It sends "#"
 * forms to parseHex() and function forms to arguments(), which splits the comma list and checks
 * each piece with parseDecimal(). Range checks follow, and hsl values go through fromHsl(). The
 * printers turn channels back into 0-255 with channel() and add an alpha part with alphaText()
 * only when alpha is below 1, so an opaque colour prints in its short form.
 */
#include "core/paste/DetectedColor.h"

#include <QList>

#include <algorithm>
#include <cmath>

namespace {

// Scales a channel from 0-1 to 0-255. For example, alpha 0.5 gives round(127.5) = 128, which hex()
// prints as "80".
int channel(double value)
{
    return int(std::round(value * 255)); // halves away from zero
}

// Alpha with at most two decimals and no trailing zeros: 0.5, 0.25, 0.
QString alphaText(double alpha)
{
    // Prints two decimals first, then strips trailing zeros and a bare point: 0.5 goes "0.50" then
    // "0.5", and 0 goes "0.00", "0." then "0".
    QString text = QString::asprintf("%.2f", alpha);
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// A whole decimal number: optional sign, digits with an optional fraction (at least one digit
// in all), optional exponent. No spaces, no "inf", "nan" or hexadecimal forms.
std::optional<double> parseDecimal(QStringView text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    if (i < n && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    // Integer and fraction digits are counted together, so "5.", ".5" and "5" pass, while "." or
    // "+" alone fail.
    qsizetype digits = 0;
    while (i < n && text[i].isDigit() && text[i].unicode() < 128) {
        ++i;
        ++digits;
    }
    if (i < n && text[i] == u'.') {
        ++i;
        while (i < n && text[i] >= u'0' && text[i] <= u'9') {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return std::nullopt;
    // An "e" needs at least one digit after its optional sign, so "1e" and "1e+" are refused.
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        if (i < n && (text[i] == u'+' || text[i] == u'-'))
            ++i;
        qsizetype exponentDigits = 0;
        while (i < n && text[i] >= u'0' && text[i] <= u'9') {
            ++i;
            ++exponentDigits;
        }
        if (exponentDigits == 0)
            return std::nullopt;
    }
    if (i != n)
        return std::nullopt;
    bool ok = false;
    const double value = text.toString().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// The numbers between the first of `prefixes` that `text` starts with and the final ")".
std::optional<QList<double>> arguments(QStringView text,
                                       std::initializer_list<QStringView> prefixes)
{
    for (QStringView prefix : prefixes) {
        if (!text.startsWith(prefix))
            continue;
        // A matching prefix decides the case: text that starts with it but does not end in ")" is
        // refused without trying the later prefixes.
        if (!text.endsWith(u')') || text.size() < prefix.size() + 1)
            return std::nullopt;
        const QStringView inner = text.sliced(prefix.size(), text.size() - prefix.size() - 1);
        QList<double> values;
        // Each piece is trimmed of spaces and tabs and must then be a decimal number, or the whole
        // text is refused; SkipEmptyParts drops empty pieces before this check.
        for (QStringView part : inner.split(u',', Qt::SkipEmptyParts)) {
            qsizetype start = 0;
            qsizetype end = part.size();
            while (start < end && (part[start] == u' ' || part[start] == u'\t'))
                ++start;
            while (end > start && (part[end - 1] == u' ' || part[end - 1] == u'\t'))
                --end;
            const auto value = parseDecimal(part.sliced(start, end - start));
            if (!value)
                return std::nullopt;
            values.append(*value);
        }
        return values;
    }
    return std::nullopt;
}

bool within(double value, double low, double high)
{
    return value >= low && value <= high;
}

std::optional<DetectedColor> parseHex(QStringView digits)
{
    if (digits.size() != 3 && digits.size() != 4 && digits.size() != 6 && digits.size() != 8)
        return std::nullopt;
    for (QChar c : digits)
        if (!isHexDigit(c))
            return std::nullopt;
    QString full;
    // Short forms double each digit, so "F80" becomes "FF8800" and "F808" becomes "FF880088";
    // alpha is read only when the full form has eight digits.
    if (digits.size() <= 4) {
        for (QChar c : digits)
            full += QString(2, c);
    } else {
        full = digits.toString();
    }
    // Each two-digit pair is read as a byte and divided by 255; for example "88" is 136, giving
    // 136/255.
    auto pair = [&](int index) { return full.mid(index * 2, 2).toInt(nullptr, 16) / 255.0; };
    return DetectedColor { pair(0), pair(1), pair(2), full.size() == 8 ? pair(3) : 1.0 };
}

DetectedColor fromHsl(double h, double s, double l, double alpha)
{
    // Uses chroma c, the second component x and the offset m, with s and l from 0 to 1. For
    // hsl(120, 100%, 50%): c = 1 and x = 1 × (1 − |fmod(2, 2) − 1|) = 0. The h < 180 branch then
    // sets g = 1, and m = 0.5 − 0.5 = 0, giving pure green.
    const double c = (1 - std::abs(2 * l - 1)) * s;
    const double hPrime = h / 60;
    const double x = c * (1 - std::abs(std::fmod(hPrime, 2) - 1));
    double r = 0, g = 0, b = 0;
    if (h < 60) {
        r = c, g = x;
    } else if (h < 120) {
        r = x, g = c;
    } else if (h < 180) {
        g = c, b = x;
    } else if (h < 240) {
        g = x, b = c;
    } else if (h < 300) {
        r = x, b = c;
    } else {
        r = c, b = x;
    }
    const double m = l - c / 2;
    return { r + m, g + m, b + m, alpha };
}

} // namespace

std::optional<DetectedColor> DetectedColor::parse(const QString &input)
{
    // Only surrounding white space is dropped. "#" forms keep their case because isHexDigit()
    // accepts both cases.
    const QString text = input.trimmed();
    if (text.startsWith(u'#'))
        return parseHex(QStringView(text).sliced(1));

    // Lower-casing lets "RGB(" and "Hsla(" match the lower-case prefixes.
    QString lower = text.toLower();
    if (lower.startsWith(u"rgb")) {
        const auto values = arguments(lower, { u"rgba(", u"rgb(" });
        if (!values || (values->size() != 3 && values->size() != 4))
            return std::nullopt;
        const QList<double> &v = *values;
        if (!within(v[0], 0, 255) || !within(v[1], 0, 255) || !within(v[2], 0, 255))
            return std::nullopt;
        const double alpha = v.size() == 4 ? v[3] : 1.0;
        if (!within(alpha, 0, 1))
            return std::nullopt;
        return DetectedColor { v[0] / 255, v[1] / 255, v[2] / 255, alpha };
    }
    if (lower.startsWith(u"hsl")) {
        // Removing every "%" makes the sign optional; the values are then read as plain numbers
        // from 0 to 100.
        lower.remove(u'%');
        const auto values = arguments(lower, { u"hsla(", u"hsl(" });
        if (!values || (values->size() != 3 && values->size() != 4))
            return std::nullopt;
        const QList<double> &v = *values;
        if (!within(v[0], 0, 360) || !within(v[1], 0, 100) || !within(v[2], 0, 100))
            return std::nullopt;
        const double alpha = v.size() == 4 ? v[3] : 1.0;
        if (!within(alpha, 0, 1))
            return std::nullopt;
        return fromHsl(v[0], v[1] / 100, v[2] / 100, alpha);
    }
    return std::nullopt;
}

QString DetectedColor::hex() const
{
    QString text = QString::asprintf("#%02X%02X%02X", channel(red), channel(green), channel(blue));
    // An opaque colour prints six digits, and any alpha below 1 appends a seventh and eighth.
    if (alpha < 1)
        text += QString::asprintf("%02X", channel(alpha));
    return text;
}

QString DetectedColor::rgb() const
{
    const QString channels = QString::number(channel(red)) + u", " + QString::number(channel(green))
        + u", " + QString::number(channel(blue));
    if (alpha < 1)
        return u"rgba(" + channels + u", " + alphaText(alpha) + u')';
    return u"rgb(" + channels + u')';
}

QString DetectedColor::hsl() const
{
    // Inverts the HSL conversion: lightness is the mean of the largest and smallest channel, and
    // saturation is their spread divided by 1 − |2L − 1|.
    const double maximum = std::max({ red, green, blue });
    const double minimum = std::min({ red, green, blue });
    const double delta = maximum - minimum;
    const double lightness = (maximum + minimum) / 2;
    double hue = 0;
    double saturation = 0;
    if (delta != 0) {
        // Channels a hair above black or below white round the divisor to zero; such a colour
        // is grey to every notation we print.
        const double divisor = 1 - std::abs(2 * lightness - 1);
        saturation = divisor > 0 ? std::clamp(delta / divisor, 0.0, 1.0) : 0.0;
        // Hue comes from whichever channel is largest. For red (1, 0, 0) the spread is 1 and hue =
        // 60 × fmod(0, 6) = 0, giving "hsl(0, 100%, 50%)".
        if (maximum == red)
            hue = 60 * std::fmod((green - blue) / delta, 6);
        else if (maximum == green)
            hue = 60 * ((blue - red) / delta + 2);
        else
            hue = 60 * ((red - green) / delta + 4);
        // fmod keeps the sign of its dividend, so magenta (1, 0, 1) gives 60 × fmod(−1, 6) = −60,
        // which is shifted to 300.
        if (hue < 0)
            hue += 360;
    }
    // Hue, saturation and lightness are rounded to whole numbers only for printing.
    const QString values = QString::number(std::lround(hue)) + u", "
        + QString::number(std::lround(saturation * 100)) + u"%, "
        + QString::number(std::lround(lightness * 100)) + u'%';
    if (alpha < 1)
        return u"hsla(" + values + u", " + alphaText(alpha) + u')';
    return u"hsl(" + values + u')';
}
