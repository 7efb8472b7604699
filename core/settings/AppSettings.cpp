/*
 * Implements the preference object. The constructor registers every default with the store, then
 * load() copies each stored value into a member, so the property getters read only fields. Every
 * setter goes through assign(), which overwrites the field, writes the store and reports whether
 * the value differed, so signals fire only on a real change. Global shortcuts are cached in
 * m_shortcuts. storedShortcut() resolves their stored text against the table in GlobalShortcuts,
 * and setShortcut() and reloadShortcuts() compare that result with the cache to decide on
 * shortcutChanged. captureConfiguration() packs the capture-relevant members into a value for code
 * on other threads.
 */
#include "core/settings/AppSettings.h"

#include "core/capture/ExclusionPolicy.h"
#include "core/settings/GlobalShortcuts.h"
#include "core/settings/KeyCombinationText.h"

#include <QLoggingCategory>

#include <utility>

namespace {

Q_LOGGING_CATEGORY(lcAppSettings, "app.tolva.Quillet.settings")

QString key(QLatin1StringView name)
{
    return QString(name);
}

} // namespace

AppSettings::AppSettings(std::unique_ptr<SettingsStore> defaults, QObject *parent)
    : QObject(parent)
    , m_defaults(std::move(defaults))
{
    Q_ASSERT(m_defaults);
    // Defaults are registered before load() so that the reads in load() can fall back on them for
    // keys the user never set.
    m_defaults->registerDefaults(registeredDefaults());
    load();
}

AppSettings::~AppSettings() = default;

QVariantMap AppSettings::registeredDefaults()
{
    // Each entry must agree with the member initialisers in the header. The enumerations are
    // registered in their text form, the same form the setters write and load() parses.
    return {
        { key(Keys::historyLimit), qint64(1000) },
        { key(Keys::isPaused), false },
        { key(Keys::excludedBundleIDs), QStringList() },
        { key(Keys::protectPasswords), true },
        { key(Keys::excludedHosts), QStringList() },
        { key(Keys::fetchFavicons), true },
        { key(Keys::pastePlainTextByDefault), false },
        { key(Keys::hasCompletedOnboarding), false },
        { key(Keys::captureScreenshots), true },
        { key(Keys::recognizeText), true },
        { key(Keys::cleanLinks), false },
        { key(Keys::terminalWindowClasses), QStringList() },
        { key(Keys::expandSnippets), true },
        { key(Keys::citationFormat), toString(CitationFormat::plain) },
        { key(Keys::sortOrder), toString(ClipStore::SortOrder::lastCopied) },
        { key(Keys::pasteSeparator), toString(PasteSeparator::lineBreak) },
    };
}

QList<qint64> AppSettings::historyLimitOptions()
{
    return { 100, 500, 1000, 5000, 0 };
}

void AppSettings::load()
{
    const SettingsStore &store = *m_defaults;
    m_historyLimit = store.integer(key(Keys::historyLimit));
    // Every global name gets a cache entry here. Without one, the first reloadShortcuts() would
    // compare against the nothing that operator[] inserts and emit shortcutChanged for every
    // shortcut that has a value.
    for (const QString &name : GlobalShortcuts::names())
        m_shortcuts.insert(name, storedShortcut(name));
    m_isPaused = store.boolean(key(Keys::isPaused));
    // When the store yields no list, the field becomes an empty list.
    m_excludedBundleIDs = store.stringArray(key(Keys::excludedBundleIDs)).value_or(QStringList());
    // Password managers are always covered by protectPasswords; an older list that names one
    // would otherwise keep it excluded after the user turned protection off.
    m_excludedBundleIDs.removeIf(
        [](const QString &id) { return ExclusionPolicy::isPasswordManager(id); });
    m_protectPasswords = store.boolean(key(Keys::protectPasswords));
    m_excludedHosts = store.stringArray(key(Keys::excludedHosts)).value_or(QStringList());
    m_fetchFavicons = store.boolean(key(Keys::fetchFavicons));
    m_pastePlainTextByDefault = store.boolean(key(Keys::pastePlainTextByDefault));
    m_hasCompletedOnboarding = store.boolean(key(Keys::hasCompletedOnboarding));
    m_captureScreenshots = store.boolean(key(Keys::captureScreenshots));
    m_recognizeText = store.boolean(key(Keys::recognizeText));
    m_cleanLinks = store.boolean(key(Keys::cleanLinks));
    m_terminalWindowClasses =
        store.stringArray(key(Keys::terminalWindowClasses)).value_or(QStringList());
    m_expandSnippets = store.boolean(key(Keys::expandSnippets));
    // A missing or unknown text parses to nothing and falls back to the same case as the
    // registered default. For example, a hand-edited citationFormat that names no format loads as
    // plain.
    m_citationFormat =
        citationFormatFromString(store.string(key(Keys::citationFormat)).value_or(QString()))
            .value_or(CitationFormat::plain);
    m_sortOrder =
        ClipStore::sortOrderFromString(store.string(key(Keys::sortOrder)).value_or(QString()))
            .value_or(ClipStore::SortOrder::lastCopied);
    m_pasteSeparator =
        pasteSeparatorFromString(store.string(key(Keys::pasteSeparator)).value_or(QString()))
            .value_or(PasteSeparator::lineBreak);
}

template<typename T>
bool AppSettings::assign(T &field, const T &value, QLatin1StringView storedKey,
                         const QVariant &stored)
{
    // The comparison is made before the overwrite and is written as !(==), so any T with
    // operator== will do. The store write below happens either way, so passing the current value
    // still persists it but emits nothing.
    const bool changed = !(field == value);
    field = value;
    // The stored value is a separate argument because enumerations are persisted as text, not as
    // the field's own type.
    m_defaults->setValue(key(storedKey), stored);
    return changed;
}

void AppSettings::setHistoryLimit(qint64 value)
{
    if (assign(m_historyLimit, value, Keys::historyLimit, value)) {
        Q_EMIT historyLimitChanged();
        Q_EMIT captureConfigurationChanged();
    }
}

void AppSettings::setIsPaused(bool value)
{
    if (assign(m_isPaused, value, Keys::isPaused, value)) {
        Q_EMIT isPausedChanged();
        Q_EMIT captureConfigurationChanged();
    }
}

void AppSettings::setExcludedBundleIDs(const QStringList &value)
{
    if (assign(m_excludedBundleIDs, value, Keys::excludedBundleIDs, value)) {
        Q_EMIT excludedBundleIDsChanged();
        Q_EMIT captureConfigurationChanged();
    }
}

void AppSettings::setProtectPasswords(bool value)
{
    if (assign(m_protectPasswords, value, Keys::protectPasswords, value)) {
        Q_EMIT protectPasswordsChanged();
        Q_EMIT captureConfigurationChanged();
    }
}

void AppSettings::setExcludedHosts(const QStringList &value)
{
    if (assign(m_excludedHosts, value, Keys::excludedHosts, value)) {
        Q_EMIT excludedHostsChanged();
        Q_EMIT captureConfigurationChanged();
    }
}

// Terminal classes are not part of captureConfiguration(), so this setter and the six after it
// emit only their own signal.
void AppSettings::setTerminalWindowClasses(const QStringList &value)
{
    if (assign(m_terminalWindowClasses, value, Keys::terminalWindowClasses, value))
        Q_EMIT terminalWindowClassesChanged();
}

void AppSettings::setFetchFavicons(bool value)
{
    if (assign(m_fetchFavicons, value, Keys::fetchFavicons, value))
        Q_EMIT fetchFaviconsChanged();
}

void AppSettings::setPastePlainTextByDefault(bool value)
{
    if (assign(m_pastePlainTextByDefault, value, Keys::pastePlainTextByDefault, value))
        Q_EMIT pastePlainTextByDefaultChanged();
}

void AppSettings::setHasCompletedOnboarding(bool value)
{
    if (assign(m_hasCompletedOnboarding, value, Keys::hasCompletedOnboarding, value))
        Q_EMIT hasCompletedOnboardingChanged();
}

void AppSettings::setCaptureScreenshots(bool value)
{
    if (assign(m_captureScreenshots, value, Keys::captureScreenshots, value)) {
        Q_EMIT captureScreenshotsChanged();
        Q_EMIT captureConfigurationChanged();
    }
}

void AppSettings::setRecognizeText(bool value)
{
    if (assign(m_recognizeText, value, Keys::recognizeText, value)) {
        Q_EMIT recognizeTextChanged();
        Q_EMIT captureConfigurationChanged();
    }
}

void AppSettings::setCleanLinks(bool value)
{
    if (assign(m_cleanLinks, value, Keys::cleanLinks, value))
        Q_EMIT cleanLinksChanged();
}

void AppSettings::setExpandSnippets(bool value)
{
    if (assign(m_expandSnippets, value, Keys::expandSnippets, value))
        Q_EMIT expandSnippetsChanged();
}

void AppSettings::setCitationFormat(CitationFormat value)
{
    // The field is compared as the enumeration, while the store receives toString(value), matching
    // registeredDefaults().
    if (assign(m_citationFormat, value, Keys::citationFormat, toString(value)))
        Q_EMIT citationFormatChanged();
}

void AppSettings::setSortOrder(ClipStore::SortOrder value)
{
    if (assign(m_sortOrder, value, Keys::sortOrder, toString(value)))
        Q_EMIT sortOrderChanged();
}

void AppSettings::setPasteSeparator(PasteSeparator value)
{
    if (assign(m_pasteSeparator, value, Keys::pasteSeparator, toString(value)))
        Q_EMIT pasteSeparatorChanged();
}

std::optional<KeyCombination> AppSettings::shortcut(const QString &name) const
{
    // Only global names are ever inserted, so any other name gets QHash's default value, an empty
    // optional.
    return m_shortcuts.value(name);
}

// Resolution order: a name without a default is never a shortcut, and an absent key keeps the
// default. Blank text means switched off, and text that parse() accepts wins; anything else falls
// back. For example, pasteLatest holding text that parse() rejects resolves to Ctrl+Alt+V from the
// table.
std::optional<KeyCombination> AppSettings::storedShortcut(const QString &name) const
{
    const std::optional<KeyCombination> fallback = GlobalShortcuts::defaultCombination(name);
    if (!fallback || !m_defaults->contains(name))
        return fallback;
    // string() gives nothing when the stored value is not text. That case skips parsing and
    // reaches the fallback with "<not a text>" as its marker.
    const std::optional<QString> text = m_defaults->string(name);
    // Whitespace-only text counts as switched off, just like the empty text setShortcut() writes
    // for nothing.
    if (text && text->trimmed().isEmpty())
        return std::nullopt;
    if (const auto combination = text ? KeyCombinationText::parse(*text) : std::nullopt)
        return combination;
    // Re-reads follow every change in the settings folder: say it once per broken value.
    const QString broken = text.value_or(QStringLiteral("<not a text>"));
    // exchange records the new broken text and returns the one last logged for this name. The
    // warning therefore appears only when that text differs. The hash is mutable because this
    // method is const.
    if (std::exchange(m_brokenShortcuts[name], broken) == broken)
        return fallback;
    qCWarning(lcAppSettings, "shortcut %s: the stored value is not a key combination; using %s",
              qPrintable(name), qPrintable(KeyCombinationText::print(*fallback)));
    return fallback;
}

void AppSettings::setShortcut(const QString &name, const std::optional<KeyCombination> &combination)
{
    if (!GlobalShortcuts::defaultCombination(name))
        return;
    // Nothing is written as an empty text rather than by removing the key, because an absent key
    // would resolve back to the default.
    m_defaults->setValue(name, combination ? KeyCombinationText::print(*combination) : QString());
    // The cache takes the re-read result, not the argument, so it holds what the store now
    // resolves to, and the comparison with the previous cached value decides the signal.
    const std::optional<KeyCombination> now = storedShortcut(name);
    if (std::exchange(m_shortcuts[name], now) != now)
        Q_EMIT shortcutChanged(name);
}

void AppSettings::reloadShortcuts()
{
    // The store reloads first so that storedShortcut() sees the edited file. Only shortcuts are
    // re-read; the other properties keep their in-memory values.
    m_defaults->reload();
    for (const QString &name : GlobalShortcuts::names()) {
        const std::optional<KeyCombination> now = storedShortcut(name);
        if (std::exchange(m_shortcuts[name], now) != now)
            Q_EMIT shortcutChanged(name);
    }
}

CaptureConfiguration AppSettings::captureConfiguration() const
{
    CaptureConfiguration configuration;
    configuration.isPaused = m_isPaused;
    configuration.historyLimit = m_historyLimit;
    // The lists become sets here, so order and duplicates in the stored lists make no difference
    // to capture.
    configuration.exclusions = ExclusionPolicy(
        QSet<QString>(m_excludedBundleIDs.cbegin(), m_excludedBundleIDs.cend()), m_protectPasswords,
        QSet<QString>(m_excludedHosts.cbegin(), m_excludedHosts.cend()));
    configuration.captureScreenshots = m_captureScreenshots;
    configuration.recognizeText = m_recognizeText;
    return configuration;
}
