/*
 * Maps each separator to its stored name, its settings title and the text placed between items,
 * one switch per mapping. pasteSeparatorFromString inverts toString by trying the separators in
 * listing order.
 */
#include "core/paste/PasteSeparator.h"

QString toString(PasteSeparator separator)
{
    switch (separator) {
    case PasteSeparator::lineBreak:
        return QStringLiteral("lineBreak");
    case PasteSeparator::blankLine:
        return QStringLiteral("blankLine");
    case PasteSeparator::space:
        return QStringLiteral("space");
    case PasteSeparator::tab:
        return QStringLiteral("tab");
    case PasteSeparator::comma:
        return QStringLiteral("comma");
    }
    // Every enumerator returns inside the switch, so only a value outside the enum could get here.
    Q_UNREACHABLE();
    return QString();
}

std::optional<PasteSeparator> pasteSeparatorFromString(QStringView stored)
{
    for (const PasteSeparator separator : allPasteSeparators)
        if (stored == toString(separator))
            return separator;
    return std::nullopt;
}

QString title(PasteSeparator separator)
{
    switch (separator) {
    case PasteSeparator::lineBreak:
        return QStringLiteral("Line break");
    case PasteSeparator::blankLine:
        return QStringLiteral("Blank line");
    case PasteSeparator::space:
        return QStringLiteral("Space");
    case PasteSeparator::tab:
        return QStringLiteral("Tab");
    case PasteSeparator::comma:
        return QStringLiteral("Comma");
    }
    Q_UNREACHABLE();
    return QString();
}

QString string(PasteSeparator separator)
{
    switch (separator) {
    case PasteSeparator::lineBreak:
        return QStringLiteral("\n");
    case PasteSeparator::blankLine:
        // blankLine is two line breaks, so one empty line stands between items.
        return QStringLiteral("\n\n");
    case PasteSeparator::space:
        return QStringLiteral(" ");
    case PasteSeparator::tab:
        return QStringLiteral("\t");
    case PasteSeparator::comma:
        return QStringLiteral(", ");
    }
    Q_UNREACHABLE();
    return QString();
}
