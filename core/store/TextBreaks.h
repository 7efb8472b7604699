#pragma once

#include <QChar>

// Where text breaks into lines, the same everywhere the program splits text for display.
// Pure functions; any thread.
namespace TextBreaks {

// Line feed, vertical tab, form feed, carriage return, next line (U+0085), line separator
// (U+2028) and paragraph separator (U+2029).
constexpr bool isLineBreak(char16_t c) noexcept
{
    return c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r' || c == 0x0085 || c == 0x2028
        || c == 0x2029;
}

constexpr bool isLineBreak(QChar c) noexcept
{
    return isLineBreak(c.unicode());
}

} // namespace TextBreaks
