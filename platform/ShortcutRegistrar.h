#pragma once

#include <QFlags>
#include <QObject>
#include <QString>

// A key combination pressed anywhere on the desktop: modifiers plus one key, the key named by its
// portable name ("V", "5", "F12", "Space", "Return", "PageDown", …; see KeyCombinationText for
// the full set). Compared field by field.
struct KeyCombination
{
    enum class Modifier : quint8 {
        Control = 0x1,
        Alt = 0x2,
        Shift = 0x4,
        Super = 0x8,
    };
    Q_DECLARE_FLAGS(Modifiers, Modifier)

    Modifiers modifiers;
    QString key;

    bool operator==(const KeyCombination &) const = default;
};
Q_DECLARE_OPERATORS_FOR_FLAGS(KeyCombination::Modifiers)

// Registers system-wide key combinations under stable names and reports their presses.
//
// Thread: created, called and destroyed on the main thread; its signals arrive there. An
// implementation may grab on a thread of its own, so a registration's outcome is reported later
// through statusChanged(), never by the call itself.
// Errors: nothing throws. A combination that cannot be had (another program holds it, the key is
// not on the keyboard, no display) is reported as a status; the program goes on without it.
class ShortcutRegistrar : public QObject
{
    Q_OBJECT

public:
    enum class Status {
        Active, // grabbed: presses arrive as activated()
        Taken, // another program already holds the combination
        Unavailable, // the key is not on the current keyboard, or there is no display
    };
    Q_ENUM(Status)

    using QObject::QObject;
    ~ShortcutRegistrar() override = default;

    // Grabs `combination` under `name`, replacing whatever that name held before.
    virtual void registerShortcut(const QString &name, const KeyCombination &combination) = 0;
    // Releases the name's combination; nothing when the name holds none.
    virtual void unregisterShortcut(const QString &name) = 0;

Q_SIGNALS:
    // The name's combination was pressed down (key repeat while held does not count).
    void activated(const QString &name);
    // The outcome of registering `combination` under `name`, also after a keyboard-layout
    // change made the registrar grab again.
    void statusChanged(const QString &name, const KeyCombination &combination,
                       ShortcutRegistrar::Status status);
};
