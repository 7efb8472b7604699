#pragma once

#include "platform/FolderWatcher.h"
#include "platform/ShortcutRegistrar.h"

#include <QHash>
#include <QObject>
#include <QStringList>

#include <optional>

class AppSettings;

// The five system-wide shortcuts: registers each name's combination from the settings with the
// registrar on start(), registers again whenever the settings change a name's combination, and
// passes presses on as triggered(name).
//
// Names and Linux defaults: "togglePanel" Super+Shift+V, "pasteLatest" Ctrl+Alt+V,
// "pasteLatestPlain" Ctrl+Alt+Shift+V, "pasteSecond" Ctrl+Alt+B, "pauseCapture" Ctrl+Alt+P.
//
// Thread: main thread only. Borrows the settings and the registrar, which must outlive it.
// Errors: a combination the registrar cannot have is logged (name and combination only) and
// kept as that name's status(); the other shortcuts are unaffected.
class GlobalShortcuts : public QObject
{
    Q_OBJECT

public:
    GlobalShortcuts(AppSettings &settings, ShortcutRegistrar &registrar, QObject *parent = nullptr);
    ~GlobalShortcuts() override;

    // The five names, in the order above.
    static QStringList names();
    // The name's default combination; nothing for a name that is not one of the five.
    static std::optional<KeyCombination> defaultCombination(const QString &name);

    // Registers every name that has a combination. Calling it again registers afresh.
    void start();
    // Takes in combinations edited by hand in `settingsFile` while the program runs: watches its
    // folder with `watcher` (borrowed; it must outlive this object or be stopped first) and
    // re-reads the shortcuts after each change there. False when the folder cannot be watched.
    bool followEdits(FolderWatcher &watcher, const QString &settingsFile);

    // The registrar's latest answer for `name`; nothing before it answered, or while the name
    // holds no combination.
    std::optional<ShortcutRegistrar::Status> status(const QString &name) const;

Q_SIGNALS:
    // The name's combination was pressed.
    void triggered(const QString &name);
    // status(name) changed.
    void statusChanged(const QString &name);

private:
    void apply(const QString &name);
    void onStatus(const QString &name, const KeyCombination &combination,
                  ShortcutRegistrar::Status status);

    AppSettings &m_settings;
    ShortcutRegistrar &m_registrar;
    bool m_started = false;
    QHash<QString, ShortcutRegistrar::Status> m_status;
};
