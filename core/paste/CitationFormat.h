#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

// The style of a citation pasted with its source. Stored in the settings by its name ("plain",
// "markdown"). Usable from any thread.
enum class CitationFormat {
    plain, // typographic quotes around the text, then a line starting with an em dash
    markdown, // block-quote lines, then an attribution line holding a link
};

// All formats in their listing order.
inline constexpr std::array<CitationFormat, 2> allCitationFormats { CitationFormat::plain,
                                                                    CitationFormat::markdown };

// Stored form of a format.
QString toString(CitationFormat format);
// The format whose stored form is exactly `stored`, or nullopt.
std::optional<CitationFormat> citationFormatFromString(QStringView stored);
