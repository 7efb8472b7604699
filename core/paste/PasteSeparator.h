#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

// What goes between items pasted together. Stored in the settings by its name ("lineBreak",
// "blankLine", "space", "tab", "comma"). Usable from any thread.
enum class PasteSeparator {
    lineBreak,
    blankLine,
    space,
    tab,
    comma,
};

// All separators in their listing order.
inline constexpr std::array<PasteSeparator, 5> allPasteSeparators {
    PasteSeparator::lineBreak, PasteSeparator::blankLine, PasteSeparator::space,
    PasteSeparator::tab, PasteSeparator::comma
};

// Stored form of a separator.
QString toString(PasteSeparator separator);
// The separator whose stored form is exactly `stored`, or nullopt.
std::optional<PasteSeparator> pasteSeparatorFromString(QStringView stored);
// Title shown in the settings window ("Line break", "Blank line", "Space", "Tab", "Comma").
QString title(PasteSeparator separator);
// The text inserted between items: "\n", "\n\n", " ", "\t" or ", ".
QString string(PasteSeparator separator);
