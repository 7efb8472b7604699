/*
 * Binds the configured global shortcuts to the platform registrar and tracks each one's
 * registration status. A fixed table supplies the known names and their default combinations,
 * which AppSettings also uses to validate and resolve stored shortcuts. After start(), each name
 * is registered with whatever AppSettings::shortcut() returns, and again whenever AppSettings
 * emits shortcutChanged. Registrar answers arrive in onStatus(), which keeps the latest status per
 * name in m_status and emits statusChanged. followEdits() connects a folder watcher to
 * AppSettings::reloadShortcuts(), carrying a hand-edited file through to re-registration.
 */
#include "core/settings/GlobalShortcuts.h"

#include "core/settings/AppSettings.h"
#include "core/settings/KeyCombinationText.h"

#include <QFileInfo>
#include <QLoggingCategory>

#include <array>

namespace {

Q_LOGGING_CATEGORY(lcShortcuts, "app.tolva.Quillet.shortcuts")

using Modifier = KeyCombination::Modifier;

// One row of the default table. key is a single character that defaultCombination() turns into the
// combination's key text.
struct Default
{
    QLatin1StringView name;
    KeyCombination::Modifiers modifiers;
    char key;
};

const std::array<Default, 5> &defaults()
{
    // The row order is the order names() returns, and so the order in which start() registers and
    // load() caches.
    static const std::array<Default, 5> table { {
        { QLatin1StringView("togglePanel"), Modifier::Super | Modifier::Shift, 'V' },
        { QLatin1StringView("pasteLatest"), Modifier::Control | Modifier::Alt, 'V' },
        { QLatin1StringView("pasteLatestPlain"),
          Modifier::Control | Modifier::Alt | Modifier::Shift, 'V' },
        { QLatin1StringView("pasteSecond"), Modifier::Control | Modifier::Alt, 'B' },
        { QLatin1StringView("pauseCapture"), Modifier::Control | Modifier::Alt, 'P' },
    } };
    return table;
}

} // namespace

GlobalShortcuts::GlobalShortcuts(AppSettings &settings, ShortcutRegistrar &registrar,
                                 QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_registrar(registrar)
{
    connect(&m_registrar, &ShortcutRegistrar::activated, this, &GlobalShortcuts::triggered);
    connect(&m_registrar, &ShortcutRegistrar::statusChanged, this, &GlobalShortcuts::onStatus);
    // Changes before start() are ignored, so nothing is registered until start() registers every
    // name at once.
    connect(&m_settings, &AppSettings::shortcutChanged, this, [this](const QString &name) {
        if (m_started)
            apply(name);
    });
}

GlobalShortcuts::~GlobalShortcuts() = default;

QStringList GlobalShortcuts::names()
{
    QStringList result;
    for (const Default &entry : defaults())
        result << QString(entry.name);
    return result;
}

std::optional<KeyCombination> GlobalShortcuts::defaultCombination(const QString &name)
{
    for (const Default &entry : defaults()) {
        // A name missing from the table gives nothing, which AppSettings, apply() and onStatus()
        // all treat as not a global shortcut.
        if (entry.name == name)
            return KeyCombination { entry.modifiers, QString(QLatin1Char(entry.key)) };
    }
    return std::nullopt;
}

void GlobalShortcuts::start()
{
    m_started = true;
    for (const QString &name : names())
        apply(name);
}

// Any change in the folder causes a reload, but only shortcuts whose value actually changed emit a
// signal and are registered again.
bool GlobalShortcuts::followEdits(FolderWatcher &watcher, const QString &settingsFile)
{
    // Editors save by writing a new file and renaming it over the old one, which a watch on the
    // file itself would lose; the folder sees both.
    return watcher.watch(QFileInfo(settingsFile).absolutePath(),
                         [this] { m_settings.reloadShortcuts(); });
}

std::optional<ShortcutRegistrar::Status> GlobalShortcuts::status(const QString &name) const
{
    const auto it = m_status.constFind(name);
    // No entry means the name is unknown or no answer has come yet for its current combination.
    if (it == m_status.cend())
        return std::nullopt;
    return *it;
}

void GlobalShortcuts::apply(const QString &name)
{
    if (!defaultCombination(name))
        return;
    const std::optional<KeyCombination> combination = m_settings.shortcut(name);
    // The old status belonged to the previous combination, so it is dropped before the new
    // request, and statusChanged tells observers the state is now unknown.
    if (m_status.remove(name))
        Q_EMIT statusChanged(name);
    if (combination)
        m_registrar.registerShortcut(name, *combination);
    else
        m_registrar.unregisterShortcut(name);
}

void GlobalShortcuts::onStatus(const QString &name, const KeyCombination &combination,
                               ShortcutRegistrar::Status status)
{
    // A late answer for a combination the name no longer holds is not this name's state.
    if (!defaultCombination(name) || m_settings.shortcut(name) != combination)
        return;
    const QString text = KeyCombinationText::print(combination);
    // Only Taken and Unavailable are logged; every status is still recorded below.
    if (status == ShortcutRegistrar::Status::Taken) {
        qCWarning(lcShortcuts, "shortcut %s: %s is already taken by another program or shortcut",
                  qPrintable(name), qPrintable(text));
    } else if (status == ShortcutRegistrar::Status::Unavailable) {
        qCWarning(lcShortcuts, "shortcut %s: %s cannot be registered on this keyboard",
                  qPrintable(name), qPrintable(text));
    }
    const auto it = m_status.constFind(name);
    // Repeating the same status for a name emits nothing.
    if (it != m_status.cend() && *it == status)
        return;
    m_status.insert(name, status);
    Q_EMIT statusChanged(name);
}
