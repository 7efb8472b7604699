#pragma once

#include "platform/ShortcutRegistrar.h"

#include <QString>
#include <QStringView>

#include <optional>

// Key combinations as portable text, as the settings file keeps them: modifiers and one key
// joined by "+", e.g. "Ctrl+Alt+V", "Super+Shift+V", "Ctrl+Alt+F5".
//
// Reading ignores case and blanks around each part and accepts "Control" for Ctrl and "Win" for
// Super; "Enter", "Esc", "Del", "PgUp" and "PgDown" for their keys. Keys: A–Z, 0–9, F1–F24,
// Space, Return, Tab, Escape, BackSpace, Delete, Insert, Home, End, PageUp, PageDown, Left,
// Right, Up, Down, Print, Menu, Pause, Plus (the "+" key). A combination needs Ctrl, Alt or Super
// unless its key is a function key, so that a system-wide grab never swallows ordinary typing. Pure
// functions; any thread.
namespace KeyCombinationText {

// The combination, or nothing for an empty text, an unknown part, a repeated modifier, a key
// that is missing, doubled or not last, or a combination without Ctrl, Alt or Super on a key
// other than F1–F24.
std::optional<KeyCombination> parse(QStringView text);

// The canonical text: modifiers in the order Ctrl, Alt, Super, Shift, then the key's canonical
// name. parse(print(c)) == c for every combination parse() accepts.
QString print(const KeyCombination &combination);

} // namespace KeyCombinationText
