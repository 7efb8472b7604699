#pragma once

#include "core/capture/CaptureConfiguration.h"
#include "core/paste/CitationFormat.h"
#include "core/paste/PasteSeparator.h"
#include "core/settings/SettingsStore.h"
#include "core/store/ClipStore.h"
#include "platform/ShortcutRegistrar.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>

// Every user preference of the program, backed by a SettingsStore under keys equal to the
// property names.
//
// One instance for the whole run, created on the main thread and used there only; code on other
// threads receives values (captureConfiguration()), never the object. It owns its store.
//
// Each setter writes the value to the store at once, also when it equals the current value.
// Only a different value emits the property's change signal, after the write, so an observer
// already finds the new value persisted. captureConfigurationChanged() follows the property's
// own signal whenever one of the seven values that make up captureConfiguration() changed.
// Nothing here fails: a stored value of the wrong type loads as the type's zero (0, false, empty
// list) or, for the enumerations, as the default case.
class AppSettings : public QObject
{
    Q_OBJECT
    Q_PROPERTY(
        qint64 historyLimit READ historyLimit WRITE setHistoryLimit NOTIFY historyLimitChanged)
    Q_PROPERTY(bool isPaused READ isPaused WRITE setIsPaused NOTIFY isPausedChanged)
    Q_PROPERTY(QStringList excludedBundleIDs READ excludedBundleIDs WRITE setExcludedBundleIDs
                   NOTIFY excludedBundleIDsChanged)
    Q_PROPERTY(bool protectPasswords READ protectPasswords WRITE setProtectPasswords NOTIFY
                   protectPasswordsChanged)
    Q_PROPERTY(QStringList excludedHosts READ excludedHosts WRITE setExcludedHosts NOTIFY
                   excludedHostsChanged)
    Q_PROPERTY(
        bool fetchFavicons READ fetchFavicons WRITE setFetchFavicons NOTIFY fetchFaviconsChanged)
    Q_PROPERTY(bool pastePlainTextByDefault READ pastePlainTextByDefault WRITE
                   setPastePlainTextByDefault NOTIFY pastePlainTextByDefaultChanged)
    Q_PROPERTY(bool hasCompletedOnboarding READ hasCompletedOnboarding WRITE
                   setHasCompletedOnboarding NOTIFY hasCompletedOnboardingChanged)
    Q_PROPERTY(bool captureScreenshots READ captureScreenshots WRITE setCaptureScreenshots NOTIFY
                   captureScreenshotsChanged)
    Q_PROPERTY(
        bool recognizeText READ recognizeText WRITE setRecognizeText NOTIFY recognizeTextChanged)
    Q_PROPERTY(bool cleanLinks READ cleanLinks WRITE setCleanLinks NOTIFY cleanLinksChanged)
    Q_PROPERTY(QStringList terminalWindowClasses READ terminalWindowClasses WRITE
                   setTerminalWindowClasses NOTIFY terminalWindowClassesChanged)
    Q_PROPERTY(bool expandSnippets READ expandSnippets WRITE setExpandSnippets NOTIFY
                   expandSnippetsChanged)
    Q_PROPERTY(CitationFormat citationFormat READ citationFormat WRITE setCitationFormat NOTIFY
                   citationFormatChanged)
    Q_PROPERTY(
        ClipStore::SortOrder sortOrder READ sortOrder WRITE setSortOrder NOTIFY sortOrderChanged)
    Q_PROPERTY(PasteSeparator pasteSeparator READ pasteSeparator WRITE setPasteSeparator NOTIFY
                   pasteSeparatorChanged)

public:
    // Stored keys, equal to the property names.
    struct Keys
    {
        static constexpr QLatin1StringView historyLimit { "historyLimit" };
        static constexpr QLatin1StringView isPaused { "isPaused" };
        static constexpr QLatin1StringView excludedBundleIDs { "excludedBundleIDs" };
        static constexpr QLatin1StringView protectPasswords { "protectPasswords" };
        static constexpr QLatin1StringView excludedHosts { "excludedHosts" };
        static constexpr QLatin1StringView fetchFavicons { "fetchFavicons" };
        static constexpr QLatin1StringView pastePlainTextByDefault { "pastePlainTextByDefault" };
        static constexpr QLatin1StringView hasCompletedOnboarding { "hasCompletedOnboarding" };
        static constexpr QLatin1StringView captureScreenshots { "captureScreenshots" };
        static constexpr QLatin1StringView recognizeText { "recognizeText" };
        static constexpr QLatin1StringView cleanLinks { "cleanLinks" };
        static constexpr QLatin1StringView terminalWindowClasses { "terminalWindowClasses" };
        static constexpr QLatin1StringView expandSnippets { "expandSnippets" };
        static constexpr QLatin1StringView citationFormat { "citationFormat" };
        static constexpr QLatin1StringView sortOrder { "sortOrder" };
        static constexpr QLatin1StringView pasteSeparator { "pasteSeparator" };
    };

    // Registers the defaults with `defaults` (writing nothing) and loads every value.
    explicit AppSettings(std::unique_ptr<SettingsStore> defaults, QObject *parent = nullptr);
    ~AppSettings() override;

    // The registered default of every key, as registered with the store.
    static QVariantMap registeredDefaults();
    // The choices the settings window offers for historyLimit: 100, 500, 1000, 5000 and 0
    // (unlimited). The property itself accepts any integer.
    static QList<qint64> historyLimitOptions();

    SettingsStore &defaults() const { return *m_defaults; }

    qint64 historyLimit() const { return m_historyLimit; }
    void setHistoryLimit(qint64 value);
    bool isPaused() const { return m_isPaused; }
    void setIsPaused(bool value);
    QStringList excludedBundleIDs() const { return m_excludedBundleIDs; }
    void setExcludedBundleIDs(const QStringList &value);
    bool protectPasswords() const { return m_protectPasswords; }
    void setProtectPasswords(bool value);
    QStringList excludedHosts() const { return m_excludedHosts; }
    void setExcludedHosts(const QStringList &value);
    bool fetchFavicons() const { return m_fetchFavicons; }
    void setFetchFavicons(bool value);
    bool pastePlainTextByDefault() const { return m_pastePlainTextByDefault; }
    void setPastePlainTextByDefault(bool value);
    bool hasCompletedOnboarding() const { return m_hasCompletedOnboarding; }
    void setHasCompletedOnboarding(bool value);
    bool captureScreenshots() const { return m_captureScreenshots; }
    void setCaptureScreenshots(bool value);
    bool recognizeText() const { return m_recognizeText; }
    void setRecognizeText(bool value);
    bool cleanLinks() const { return m_cleanLinks; }
    void setCleanLinks(bool value);
    // WM_CLASS names or desktop ids of terminal emulators, besides the known ones, that paste
    // with Ctrl+Shift+V.
    QStringList terminalWindowClasses() const { return m_terminalWindowClasses; }
    void setTerminalWindowClasses(const QStringList &value);
    bool expandSnippets() const { return m_expandSnippets; }
    void setExpandSnippets(bool value);
    CitationFormat citationFormat() const { return m_citationFormat; }
    void setCitationFormat(CitationFormat value);
    ClipStore::SortOrder sortOrder() const { return m_sortOrder; }
    void setSortOrder(ClipStore::SortOrder value);
    PasteSeparator pasteSeparator() const { return m_pasteSeparator; }
    void setPasteSeparator(PasteSeparator value);

    // The capture-relevant values as a plain value, built afresh on each call.
    CaptureConfiguration captureConfiguration() const;

    // The combination of the global shortcut `name` (see GlobalShortcuts), stored under the
    // name itself as text such as "Ctrl+Alt+V". The default when the name holds no value or
    // one that is not a combination (logged); nothing when the user switched it off (stored as
    // an empty text) or for a name that is not a global shortcut.
    std::optional<KeyCombination> shortcut(const QString &name) const;
    // Stores the combination (an empty text for nothing) and emits shortcutChanged(name) when
    // shortcut(name) differs afterwards. Names that are not global shortcuts are ignored.
    void setShortcut(const QString &name, const std::optional<KeyCombination> &combination);
    // Reads the stored shortcuts again (after the settings file was edited by hand) and emits
    // shortcutChanged(name) for each one that differs from before.
    void reloadShortcuts();

Q_SIGNALS:
    void historyLimitChanged();
    void isPausedChanged();
    void excludedBundleIDsChanged();
    void protectPasswordsChanged();
    void excludedHostsChanged();
    void fetchFaviconsChanged();
    void pastePlainTextByDefaultChanged();
    void hasCompletedOnboardingChanged();
    void captureScreenshotsChanged();
    void recognizeTextChanged();
    void cleanLinksChanged();
    void terminalWindowClassesChanged();
    void expandSnippetsChanged();
    void citationFormatChanged();
    void sortOrderChanged();
    void pasteSeparatorChanged();
    // isPaused, historyLimit, excludedBundleIDs, protectPasswords, excludedHosts,
    // captureScreenshots or recognizeText changed.
    void captureConfigurationChanged();
    // shortcut(name) changed.
    void shortcutChanged(const QString &name);

private:
    void load();
    // Stores `value` in `field` and writes `stored` under `storedKey`; true when it differed.
    template<typename T>
    bool assign(T &field, const T &value, QLatin1StringView storedKey, const QVariant &stored);

    std::optional<KeyCombination> storedShortcut(const QString &name) const;

    std::unique_ptr<SettingsStore> m_defaults;
    // shortcut() of every global shortcut name, as last read or written.
    QHash<QString, std::optional<KeyCombination>> m_shortcuts;
    // The stored text of each name last logged as not a combination.
    mutable QHash<QString, QString> m_brokenShortcuts;
    qint64 m_historyLimit = 1000;
    bool m_isPaused = false;
    QStringList m_excludedBundleIDs;
    bool m_protectPasswords = true;
    QStringList m_excludedHosts;
    bool m_fetchFavicons = true;
    bool m_pastePlainTextByDefault = false;
    bool m_hasCompletedOnboarding = false;
    bool m_captureScreenshots = true;
    bool m_recognizeText = true;
    bool m_cleanLinks = false;
    QStringList m_terminalWindowClasses;
    bool m_expandSnippets = true;
    CitationFormat m_citationFormat = CitationFormat::plain;
    ClipStore::SortOrder m_sortOrder = ClipStore::SortOrder::lastCopied;
    PasteSeparator m_pasteSeparator = PasteSeparator::lineBreak;
};
