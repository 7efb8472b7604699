/*
 * Checks AppSettings, which reads and writes preferences through a settings store handed to its
 * constructor and exposes each one as a property with a change signal. Most tests use
 * MemorySettingsStore so they can count writes and inspect stored values; one reads an INI file
 * through IniSettingsStore. The cases cover several behaviours. Defaults are never written, and
 * loading tolerates unknown or wrongly typed values. Setters write before they notify, and
 * capture-related setters also emit captureConfigurationChanged. The tests also cover the derived
 * CaptureConfiguration and the string forms of the setting enumerations.
 */
#include "core/settings/AppSettings.h"

#include <QFile>
#include <QMetaProperty>
#include <QTemporaryDir>

#include <functional>
#include <gtest/gtest.h>

namespace {

// Relies on defaults() returning the store given to the constructor, so it holds only for settings
// built by makeSettings.
MemorySettingsStore *memoryStore(AppSettings &settings)
{
    return static_cast<MemorySettingsStore *>(&settings.defaults());
}

// The map seeds the store before AppSettings reads it, standing for values saved by an earlier
// run.
std::unique_ptr<AppSettings> makeSettings(QVariantMap stored = {})
{
    return std::make_unique<AppSettings>(std::make_unique<MemorySettingsStore>(std::move(stored)));
}

// Records the name of every change signal, in order.
QStringList *recordSignals(AppSettings &settings)
{
    // The log lives on the heap and is deleted when the settings object is destroyed, so it
    // outlives every connection that writes to it; callers must not delete it.
    auto *log = new QStringList;
    QObject::connect(&settings, &QObject::destroyed, [log] { delete log; });
    // name points to a string literal, so capturing the pointer is enough. Using settings as the
    // context object ends each connection together with that object.
    const auto record = [&settings, log](const char *name, auto signal) {
        QObject::connect(&settings, signal, &settings, [log, name] { log->append(name); });
    };
    // Entries appear in the order the signals are emitted, not the order these connections are
    // made.
    record("historyLimit", &AppSettings::historyLimitChanged);
    record("isPaused", &AppSettings::isPausedChanged);
    record("excludedBundleIDs", &AppSettings::excludedBundleIDsChanged);
    record("protectPasswords", &AppSettings::protectPasswordsChanged);
    record("excludedHosts", &AppSettings::excludedHostsChanged);
    record("fetchFavicons", &AppSettings::fetchFaviconsChanged);
    record("pastePlainTextByDefault", &AppSettings::pastePlainTextByDefaultChanged);
    record("hasCompletedOnboarding", &AppSettings::hasCompletedOnboardingChanged);
    record("captureScreenshots", &AppSettings::captureScreenshotsChanged);
    record("recognizeText", &AppSettings::recognizeTextChanged);
    record("cleanLinks", &AppSettings::cleanLinksChanged);
    record("terminalWindowClasses", &AppSettings::terminalWindowClassesChanged);
    record("expandSnippets", &AppSettings::expandSnippetsChanged);
    record("citationFormat", &AppSettings::citationFormatChanged);
    record("sortOrder", &AppSettings::sortOrderChanged);
    record("pasteSeparator", &AppSettings::pasteSeparatorChanged);
    record("captureConfiguration", &AppSettings::captureConfigurationChanged);
    return log;
}

TEST(AppSettings, FreshStoreYieldsDefaultsAndWritesNothing)
{
    auto settings = makeSettings();
    EXPECT_EQ(settings->historyLimit(), 1000);
    EXPECT_FALSE(settings->isPaused());
    EXPECT_EQ(settings->excludedBundleIDs(), QStringList());
    EXPECT_TRUE(settings->protectPasswords());
    EXPECT_EQ(settings->excludedHosts(), QStringList());
    EXPECT_TRUE(settings->fetchFavicons());
    EXPECT_FALSE(settings->pastePlainTextByDefault());
    EXPECT_FALSE(settings->hasCompletedOnboarding());
    EXPECT_TRUE(settings->captureScreenshots());
    EXPECT_TRUE(settings->recognizeText());
    EXPECT_FALSE(settings->cleanLinks());
    EXPECT_EQ(settings->terminalWindowClasses(), QStringList());
    EXPECT_TRUE(settings->expandSnippets());
    EXPECT_EQ(settings->citationFormat(), CitationFormat::plain);
    EXPECT_EQ(settings->sortOrder(), ClipStore::SortOrder::lastCopied);
    EXPECT_EQ(settings->pasteSeparator(), PasteSeparator::lineBreak);
    EXPECT_EQ(settings->captureConfiguration(), CaptureConfiguration());

    // Reading defaults never touches the store: it records no writes and holds no keys.
    EXPECT_EQ(memoryStore(*settings)->writeCount(), 0);
    EXPECT_TRUE(memoryStore(*settings)->values().isEmpty());
    // The registered defaults are what a reader of the store sees for an absent key.
    EXPECT_EQ(settings->defaults().integer(u"historyLimit"_qs), 1000);
    // Enumerations are stored by their enumerator names.
    EXPECT_EQ(settings->defaults().string(u"sortOrder"_qs), u"lastCopied"_qs);
    // Sixteen defaults against seventeen recorded signals: captureConfiguration has a signal but
    // is built from other properties rather than stored.
    EXPECT_EQ(AppSettings::registeredDefaults().size(), 16);
}

// stored seeds the store, and check holds that row's assertions.
struct LoadCase
{
    const char *name;
    QVariantMap stored;
    std::function<void(const AppSettings &)> check;
};

class AppSettingsLoadTest : public ::testing::TestWithParam<LoadCase>
{
};

// Each row also proves that loading writes nothing, even where a value is replaced on read, such
// as the dropped excluded applications.
TEST_P(AppSettingsLoadTest, Loads)
{
    auto settings = makeSettings(GetParam().stored);
    GetParam().check(*settings);
    EXPECT_EQ(memoryStore(*settings)->writeCount(), 0) << "loading rewrote the store";
}

// The name generator uses each row's name as its test name, so names must be unique and valid
// identifiers.
INSTANTIATE_TEST_SUITE_P(
    StoredValues, AppSettingsLoadTest,
    ::testing::Values(LoadCase { "StoredEnumerations",
                                 { { u"citationFormat"_qs, u"markdown"_qs },
                                   { u"sortOrder"_qs, u"largest"_qs },
                                   { u"pasteSeparator"_qs, u"comma"_qs } },
                                 [](const AppSettings &s) {
                                     EXPECT_EQ(s.citationFormat(), CitationFormat::markdown);
                                     EXPECT_EQ(s.sortOrder(), ClipStore::SortOrder::largest);
                                     EXPECT_EQ(s.pasteSeparator(), PasteSeparator::comma);
                                 } },
                      LoadCase { "UnknownEnumerationNamesLoadDefaults",
                                 { { u"citationFormat"_qs, u"chicago"_qs },
                                   { u"sortOrder"_qs, u"LastCopied"_qs },
                                   { u"pasteSeparator"_qs, u""_qs } },
                                 [](const AppSettings &s) {
                                     // Names must match exactly. LastCopied differs from
                                     // lastCopied only in case and still falls back to the
                                     // default, as does an empty string.
                                     EXPECT_EQ(s.citationFormat(), CitationFormat::plain);
                                     EXPECT_EQ(s.sortOrder(), ClipStore::SortOrder::lastCopied);
                                     EXPECT_EQ(s.pasteSeparator(), PasteSeparator::lineBreak);
                                 } },
                      LoadCase { "ZeroHistoryLimitStaysUnlimited",
                                 { { u"historyLimit"_qs, 0 } },
                                 [](const AppSettings &s) {
                                     // Zero is kept as read and carried into captureConfiguration
                                     // rather than being replaced by the default of 1000.
                                     EXPECT_EQ(s.historyLimit(), 0);
                                     EXPECT_EQ(s.captureConfiguration().historyLimit, 0);
                                 } },
                      LoadCase { "WrongTypesReadAsZero",
                                 { { u"historyLimit"_qs, u"lots"_qs },
                                   { u"isPaused"_qs, QStringList { u"true"_qs } },
                                   { u"protectPasswords"_qs, u"banana"_qs },
                                   { u"excludedHosts"_qs, 7 },
                                   { u"citationFormat"_qs, 1 } },
                                 [](const AppSettings &s) {
                                     // A value of the wrong type reads as 0, false or an empty
                                     // list by the property's type, and an enumeration reads as
                                     // its default.
                                     EXPECT_EQ(s.historyLimit(), 0);
                                     EXPECT_FALSE(s.isPaused());
                                     EXPECT_FALSE(s.protectPasswords());
                                     EXPECT_EQ(s.excludedHosts(), QStringList());
                                     EXPECT_EQ(s.citationFormat(), CitationFormat::plain);
                                 } },
                      LoadCase { "PasswordManagersLeaveExcludedApplications",
                                 { { u"excludedBundleIDs"_qs,
                                     QStringList { u"org.keepassxc.keepassxc"_qs,
                                                   u"org.gnome.Evince"_qs, u"KeePassXC"_qs } } },
                                 [](const AppSettings &s) {
                                     // Both the identifier form and the plain-name entry are
                                     // removed on load, while the unrelated identifier stays.
                                     EXPECT_EQ(s.excludedBundleIDs(),
                                               QStringList { u"org.gnome.Evince"_qs });
                                 } }),
    [](const ::testing::TestParamInfo<LoadCase> &row) { return row.param.name; });

// stored is what the store must hold afterwards, in its stored type: qint64 for the limit and the
// enumerator name for enumerations. capture marks properties whose change also emits
// captureConfigurationChanged.
struct AssignCase
{
    const char *name;
    std::function<void(AppSettings &)> assign; // a value other than the default
    QVariant stored;
    bool capture; // part of captureConfiguration()
};

class AppSettingsAssignTest : public ::testing::TestWithParam<AssignCase>
{
};

TEST_P(AppSettingsAssignTest, WritesThenNotifies)
{
    const AssignCase &row = GetParam();
    auto settings = makeSettings();
    QStringList *log = recordSignals(*settings);
    // Snapshot of the stored value, taken inside the captureConfigurationChanged handler, proving
    // that the write precedes the notification.
    QVariant storedWhenNotified;
    QObject::connect(
        settings.get(), &AppSettings::captureConfigurationChanged, settings.get(),
        [&] { storedWhenNotified = memoryStore(*settings)->values().value(row.name); });
    // The property is visible to QML and names its change signal.
    const QMetaProperty property =
        settings->metaObject()->property(settings->metaObject()->indexOfProperty(row.name));
    // row.name serves as the property name, the store key and the log entry all at once, so the
    // three must agree.
    ASSERT_TRUE(property.isValid());
    EXPECT_TRUE(property.hasNotifySignal());

    row.assign(*settings);
    // The property's own signal must come first, followed by captureConfigurationChanged for
    // capture-related rows.
    QStringList expected { QString::fromLatin1(row.name) };
    if (row.capture)
        expected.append(u"captureConfiguration"_qs);
    EXPECT_EQ(*log, expected);
    EXPECT_EQ(memoryStore(*settings)->values().value(row.name), row.stored);
    if (row.capture) {
        EXPECT_EQ(storedWhenNotified, row.stored) << "observers ran before the write";
    }

    // The same value again is written again, silently.
    log->clear();
    // writeCount must grow by exactly one, not by zero or two.
    const int writes = memoryStore(*settings)->writeCount();
    row.assign(*settings);
    EXPECT_TRUE(log->isEmpty());
    EXPECT_EQ(memoryStore(*settings)->writeCount(), writes + 1);
}

// The rows marked true are the properties captureConfiguration is built from: paused state, limit,
// excluded applications and hosts, password protection, screenshots and text recognition.
INSTANTIATE_TEST_SUITE_P(
    Properties, AppSettingsAssignTest,
    ::testing::Values(
        AssignCase { "historyLimit", [](AppSettings &s) { s.setHistoryLimit(5000); },
                     QVariant(qint64(5000)), true },
        AssignCase { "isPaused", [](AppSettings &s) { s.setIsPaused(true); }, QVariant(true),
                     true },
        AssignCase { "excludedBundleIDs",
                     [](AppSettings &s) { s.setExcludedBundleIDs({ u"org.example.App"_qs }); },
                     QVariant(QStringList { u"org.example.App"_qs }), true },
        AssignCase { "protectPasswords", [](AppSettings &s) { s.setProtectPasswords(false); },
                     QVariant(false), true },
        AssignCase { "excludedHosts",
                     [](AppSettings &s) { s.setExcludedHosts({ u"WWW.Bank.example"_qs }); },
                     QVariant(QStringList { u"WWW.Bank.example"_qs }), true },
        AssignCase { "fetchFavicons", [](AppSettings &s) { s.setFetchFavicons(false); },
                     QVariant(false), false },
        AssignCase { "pastePlainTextByDefault",
                     [](AppSettings &s) { s.setPastePlainTextByDefault(true); }, QVariant(true),
                     false },
        AssignCase { "hasCompletedOnboarding",
                     [](AppSettings &s) { s.setHasCompletedOnboarding(true); }, QVariant(true),
                     false },
        AssignCase { "captureScreenshots", [](AppSettings &s) { s.setCaptureScreenshots(false); },
                     QVariant(false), true },
        AssignCase { "recognizeText", [](AppSettings &s) { s.setRecognizeText(false); },
                     QVariant(false), true },
        AssignCase { "cleanLinks", [](AppSettings &s) { s.setCleanLinks(true); }, QVariant(true),
                     false },
        AssignCase { "terminalWindowClasses",
                     [](AppSettings &s) { s.setTerminalWindowClasses({ u"my-term"_qs }); },
                     QVariant(QStringList { u"my-term"_qs }), false },
        AssignCase { "expandSnippets", [](AppSettings &s) { s.setExpandSnippets(false); },
                     QVariant(false), false },
        AssignCase { "citationFormat",
                     [](AppSettings &s) { s.setCitationFormat(CitationFormat::markdown); },
                     QVariant(u"markdown"_qs), false },
        AssignCase { "sortOrder",
                     [](AppSettings &s) { s.setSortOrder(ClipStore::SortOrder::mostCopied); },
                     QVariant(u"mostCopied"_qs), false },
        AssignCase { "pasteSeparator",
                     [](AppSettings &s) { s.setPasteSeparator(PasteSeparator::blankLine); },
                     QVariant(u"blankLine"_qs), false }),
    [](const ::testing::TestParamInfo<AssignCase> &row) { return row.param.name; });

TEST(AppSettings, CaptureConfigurationNormalisesHostsButStoreKeepsThemAsAssigned)
{
    auto settings = makeSettings();
    settings->setIsPaused(true);
    settings->setHistoryLimit(100);
    settings->setExcludedBundleIDs({ u"org.example.A"_qs, u"org.example.A"_qs });
    settings->setProtectPasswords(false);
    settings->setExcludedHosts({ u"WWW.Example.com"_qs, u"example.com"_qs, u"intranet"_qs });
    settings->setRecognizeText(false);

    EXPECT_EQ(memoryStore(*settings)->values().value(u"excludedHosts"_qs),
              QVariant(QStringList { u"WWW.Example.com"_qs, u"example.com"_qs, u"intranet"_qs }));

    CaptureConfiguration expected;
    expected.isPaused = true;
    expected.historyLimit = 100;
    expected.exclusions = ExclusionPolicy({ u"org.example.A"_qs }, false, { u"example.com"_qs });
    // captureScreenshots was never assigned, so it keeps its default of true.
    expected.captureScreenshots = true;
    expected.recognizeText = false;
    EXPECT_EQ(settings->captureConfiguration(), expected);
    EXPECT_TRUE(settings->captureConfiguration().exclusions.shouldSkip(u"mail.example.com"_qs));
}

// Reads an INI file with a [General] group through IniSettingsStore, from a temporary directory
// that is removed when the test ends.
TEST(AppSettings, LoadsFileWrittenByEarlierRun)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(u"Quillet.conf"_qs);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // excludedHosts is written as a comma-separated list and reads back as two entries, without
    // the space after the comma.
    file.write("[General]\n"
               "historyLimit=250\n"
               "isPaused=true\n"
               "excludedBundleIDs=org.example.Only\n"
               "excludedHosts=a.example, b.example\n"
               "citationFormat=markdown\n"
               "pasteSeparator=tab\n");
    file.close();

    AppSettings settings(std::make_unique<IniSettingsStore>(path));
    EXPECT_EQ(settings.historyLimit(), 250);
    EXPECT_TRUE(settings.isPaused());
    EXPECT_EQ(settings.excludedBundleIDs(), QStringList { u"org.example.Only"_qs });
    EXPECT_EQ(settings.excludedHosts(), (QStringList { u"a.example"_qs, u"b.example"_qs }));
    EXPECT_EQ(settings.citationFormat(), CitationFormat::markdown);
    EXPECT_EQ(settings.pasteSeparator(), PasteSeparator::tab);
    EXPECT_TRUE(settings.protectPasswords()) << "an absent key takes its default";
}

// Row order must match allPasteSeparators index by index, and each separator round-trips through
// its stored name.
TEST(SettingsEnumerations, StoredFormsTitlesAndStrings)
{
    const struct
    {
        PasteSeparator separator;
        const char *stored;
        const char *title;
        const char *text;
    } rows[] = {
        { PasteSeparator::lineBreak, "lineBreak", "Line break", "\n" },
        { PasteSeparator::blankLine, "blankLine", "Blank line", "\n\n" },
        { PasteSeparator::space, "space", "Space", " " },
        { PasteSeparator::tab, "tab", "Tab", "\t" },
        { PasteSeparator::comma, "comma", "Comma", ", " },
    };
    ASSERT_EQ(std::size(rows), allPasteSeparators.size());
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].stored);
        EXPECT_EQ(allPasteSeparators[i], rows[i].separator);
        EXPECT_EQ(toString(rows[i].separator), QString::fromLatin1(rows[i].stored));
        EXPECT_EQ(pasteSeparatorFromString(QString::fromLatin1(rows[i].stored)), rows[i].separator);
        EXPECT_EQ(title(rows[i].separator), QString::fromLatin1(rows[i].title));
        EXPECT_EQ(string(rows[i].separator), QString::fromLatin1(rows[i].text));
    }
    EXPECT_EQ(citationFormatFromString(u"markdown"), CitationFormat::markdown);
    // Parsing is case-sensitive: Plain is rejected rather than read as plain.
    EXPECT_EQ(citationFormatFromString(u"Plain"), std::nullopt);
    EXPECT_EQ(allCitationFormats[0], CitationFormat::plain);
    // Zero comes last among the history limit choices.
    EXPECT_EQ(AppSettings::historyLimitOptions(), (QList<qint64> { 100, 500, 1000, 5000, 0 }));
}

} // namespace
