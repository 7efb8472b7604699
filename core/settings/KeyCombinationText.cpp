/*
 * Converts shortcut text such as "Ctrl+Alt+V" into a KeyCombination and back. parse() splits the
 * text on "+", matches each trimmed part case-insensitively against the modifier table, and
 * requires the last part to be a key, which keyName() resolves as a single letter or digit, an
 * entry of the alias table, or an F-number. print() writes the set modifiers in a fixed order and
 * then the key. Both work only from constant tables, so calls share no state.
 */
#include "core/settings/KeyCombinationText.h"

#include <QStringList>

#include <array>

namespace {

using Modifier = KeyCombination::Modifier;

// One accepted spelling of a modifier; two spellings can set the same flag, as "Ctrl" and
// "Control" do.
struct ModifierName
{
    QLatin1StringView text;
    Modifier modifier;
};

constexpr std::array<ModifierName, 6> modifierNames { {
    { QLatin1StringView("Ctrl"), Modifier::Control },
    { QLatin1StringView("Control"), Modifier::Control },
    { QLatin1StringView("Alt"), Modifier::Alt },
    { QLatin1StringView("Super"), Modifier::Super },
    { QLatin1StringView("Win"), Modifier::Super },
    { QLatin1StringView("Shift"), Modifier::Shift },
} };

// An accepted key spelling and the name print() writes for it; "Enter" is read and written back as
// "Return".
struct KeyAlias
{
    QLatin1StringView text;
    QLatin1StringView canonical;
};

// Every canonical name also appears as its own entry, so whatever print() writes parses again to
// the same key.
constexpr std::array<KeyAlias, 24> namedKeys { {
    { QLatin1StringView("Space"), QLatin1StringView("Space") },
    { QLatin1StringView("Return"), QLatin1StringView("Return") },
    { QLatin1StringView("Enter"), QLatin1StringView("Return") },
    { QLatin1StringView("Tab"), QLatin1StringView("Tab") },
    { QLatin1StringView("Escape"), QLatin1StringView("Escape") },
    { QLatin1StringView("Esc"), QLatin1StringView("Escape") },
    { QLatin1StringView("BackSpace"), QLatin1StringView("BackSpace") },
    { QLatin1StringView("Delete"), QLatin1StringView("Delete") },
    { QLatin1StringView("Del"), QLatin1StringView("Delete") },
    { QLatin1StringView("Insert"), QLatin1StringView("Insert") },
    { QLatin1StringView("Home"), QLatin1StringView("Home") },
    { QLatin1StringView("End"), QLatin1StringView("End") },
    { QLatin1StringView("PageUp"), QLatin1StringView("PageUp") },
    { QLatin1StringView("PgUp"), QLatin1StringView("PageUp") },
    { QLatin1StringView("PageDown"), QLatin1StringView("PageDown") },
    { QLatin1StringView("PgDown"), QLatin1StringView("PageDown") },
    { QLatin1StringView("Left"), QLatin1StringView("Left") },
    { QLatin1StringView("Right"), QLatin1StringView("Right") },
    { QLatin1StringView("Up"), QLatin1StringView("Up") },
    { QLatin1StringView("Down"), QLatin1StringView("Down") },
    { QLatin1StringView("Print"), QLatin1StringView("Print") },
    { QLatin1StringView("Menu"), QLatin1StringView("Menu") },
    { QLatin1StringView("Pause"), QLatin1StringView("Pause") },
    { QLatin1StringView("Plus"), QLatin1StringView("Plus") },
} };

// True only for "F1" through "F24" with an uppercase F: "F05" fails the check on the second
// character, "F25" and "Fx" fail the range (toInt gives 0 on failure), and "F" alone fails the
// length check.
bool isFunctionKey(const QString &key)
{
    return key.size() >= 2 && key.front() == u'F' && key.at(1) != u'0' && key.mid(1).toInt() >= 1
        && key.mid(1).toInt() <= 24;
}

// The canonical key name of `part`, or an empty string when it names no key.
QString keyName(const QString &part)
{
    // A single character is a letter or digit, uppercased: "v" gives "V"; any other single
    // character names no key.
    if (part.size() == 1) {
        const QChar c = part.front().toUpper();
        if ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
            return QString(c);
        return {};
    }
    for (const KeyAlias &alias : namedKeys) {
        if (part.compare(alias.text, Qt::CaseInsensitive) == 0)
            return QString(alias.canonical);
    }
    // Lowercase "f12" gives "F12". The comparison with QString::number rejects spellings that
    // toInt still accepts, such as "F05", which reads as 5 but differs from "5".
    if (part.front().toUpper() == u'F') {
        bool ok = false;
        const int number = part.mid(1).toInt(&ok);
        const QString name = QStringLiteral("F%1").arg(number);
        if (ok && isFunctionKey(name) && part.mid(1) == QString::number(number))
            return name;
    }
    return {};
}

} // namespace

namespace KeyCombinationText {

std::optional<KeyCombination> parse(QStringView text)
{
    // Because "+" separates the parts, the plus key must be written "Plus"; "Ctrl++" splits into
    // an empty part and fails.
    const QStringList parts = text.toString().split(u'+');
    KeyCombination combination;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString part = parts.at(i).trimmed();
        // An empty text, or a leading, trailing or doubled "+", yields an empty part and is
        // rejected.
        if (part.isEmpty())
            return std::nullopt;
        const bool last = i == parts.size() - 1;
        bool isModifier = false;
        for (const ModifierName &name : modifierNames) {
            if (part.compare(name.text, Qt::CaseInsensitive) != 0)
                continue;
            // A modifier in last place leaves no key ("Ctrl+Alt"). A modifier that is already set
            // is rejected, including through its other spelling ("Ctrl+Control+V").
            if (last || combination.modifiers.testFlag(name.modifier))
                return std::nullopt;
            combination.modifiers |= name.modifier;
            isModifier = true;
            break;
        }
        if (isModifier)
            continue;
        // A non-modifier before the last part ("V+Ctrl") is rejected, so there is exactly one key
        // and it comes last.
        if (!last)
            return std::nullopt;
        combination.key = keyName(part);
        if (combination.key.isEmpty())
            return std::nullopt;
    }
    // Shift does not count: "Shift+V" is rejected, while "Shift+F5" and a bare "F5" pass.
    const auto needed =
        KeyCombination::Modifiers(Modifier::Control) | Modifier::Alt | Modifier::Super;
    if (!(combination.modifiers & needed) && !isFunctionKey(combination.key))
        return std::nullopt;
    return combination;
}

QString print(const KeyCombination &combination)
{
    QStringList parts;
    if (combination.modifiers.testFlag(Modifier::Control))
        parts << QStringLiteral("Ctrl");
    if (combination.modifiers.testFlag(Modifier::Alt))
        parts << QStringLiteral("Alt");
    if (combination.modifiers.testFlag(Modifier::Super))
        parts << QStringLiteral("Super");
    if (combination.modifiers.testFlag(Modifier::Shift))
        parts << QStringLiteral("Shift");
    // The modifier order is fixed whatever the input's order: "shift+win+v" prints as
    // "Super+Shift+V".
    parts << combination.key;
    return parts.join(u'+');
}

} // namespace KeyCombinationText
