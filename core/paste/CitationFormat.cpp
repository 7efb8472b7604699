/*
 * Maps citation formats to their stored names and back; parsing compares against each listed
 * format's name, so any other string gives nullopt.
 */
#include "core/paste/CitationFormat.h"

QString toString(CitationFormat format)
{
    switch (format) {
    case CitationFormat::plain:
        return QStringLiteral("plain");
    case CitationFormat::markdown:
        return QStringLiteral("markdown");
    }
    Q_UNREACHABLE();
    return QString();
}

std::optional<CitationFormat> citationFormatFromString(QStringView stored)
{
    for (const CitationFormat format : allCitationFormats)
        if (stored == toString(format))
            return format;
    return std::nullopt;
}
