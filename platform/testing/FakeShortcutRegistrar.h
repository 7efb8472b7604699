#pragma once

#include "platform/ShortcutRegistrar.h"

#include <QList>
#include <QMap>

// An in-memory registrar: registrations are recorded, combinations marked as held by another
// program are refused at once with Status::Taken, and press() plays a key press.
class FakeShortcutRegistrar final : public ShortcutRegistrar
{
    Q_OBJECT

public:
    using ShortcutRegistrar::ShortcutRegistrar;

    void registerShortcut(const QString &name, const KeyCombination &combination) override;
    void unregisterShortcut(const QString &name) override;

    // Combinations that another program holds; registering one reports Status::Taken.
    void setTaken(const QList<KeyCombination> &taken) { m_taken = taken; }
    // Presses `combination`: the name that holds it actively is activated; otherwise nothing.
    void press(const KeyCombination &combination);

    // The active registrations by name.
    const QMap<QString, KeyCombination> &active() const { return m_active; }
    // Calls of registerShortcut() and of unregisterShortcut() so far.
    int registerCount() const { return m_registerCount; }
    int unregisterCount() const { return m_unregisterCount; }

private:
    QMap<QString, KeyCombination> m_active;
    QList<KeyCombination> m_taken;
    int m_registerCount = 0;
    int m_unregisterCount = 0;
};
