/*
 * Keeps global-shortcut registrations in memory. registerShortcut makes a name active or reports
 * it Taken, and press() emits activated for each active name bound to the pressed combination.
 */
#include "platform/testing/FakeShortcutRegistrar.h"

void FakeShortcutRegistrar::registerShortcut(const QString &name, const KeyCombination &combination)
{
    ++m_registerCount;
    // Dropped first, so re-registering a name onto a taken combination leaves it with no active
    // binding.
    m_active.remove(name);
    if (m_taken.contains(combination)) {
        Q_EMIT statusChanged(name, combination, Status::Taken);
        return;
    }
    m_active.insert(name, combination);
    Q_EMIT statusChanged(name, combination, Status::Active);
}

void FakeShortcutRegistrar::unregisterShortcut(const QString &name)
{
    ++m_unregisterCount;
    m_active.remove(name);
}

void FakeShortcutRegistrar::press(const KeyCombination &combination)
{
    for (auto it = m_active.cbegin(); it != m_active.cend(); ++it) {
        if (it.value() == combination)
            Q_EMIT activated(it.key());
    }
}
