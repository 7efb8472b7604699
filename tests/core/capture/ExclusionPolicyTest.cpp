/*
 * Tests ExclusionPolicy, which decides whether a pasteboard copy is left out of capture. A
 * parameterised table drives shouldSkip(snapshot, app) through the snapshot flags, the source app
 * and the source URL hint. It uses one policy with one excluded app id and one excluded host, with
 * password protection on or off. Further tables check normalizeHost, host matching in
 * shouldSkip(host) for international names in either spelling, how the constructor cleans its host
 * list, and which ids isPasswordManager knows.
 */
#include "core/capture/ExclusionPolicy.h"

#include "core/store/ClipItem.h"

#include <gtest/gtest.h>

namespace {

// Builds a SourceApp with a fixed name and pid. A null bundleID leaves bundleID unset, which the
// AppWithoutIdKept row relies on.
SourceApp app(const char *bundleID)
{
    SourceApp a;
    if (bundleID)
        a.bundleID = QString::fromUtf8(bundleID);
    a.name = u"Some App"_qs;
    a.pid = 42;
    return a;
}

// One row of the decision table. The defaults describe an ordinary copy, with protection on, that
// is kept, so each row sets only what it varies.
struct SnapshotCase
{
    const char *name;
    bool transient = false;
    bool files = false;
    bool concealed = false;
    // Left empty when no source app is known, as in the NoAppKept row.
    std::optional<SourceApp> app;
    bool protectPasswords = true;
    // URL text for sourceURLHint; null leaves the hint unset.
    const char *hint = nullptr;
    bool skip = false;
};

class ShouldSkipSnapshotTest : public ::testing::TestWithParam<SnapshotCase>
{
};

TEST_P(ShouldSkipSnapshotTest, Decides)
{
    const SnapshotCase &row = GetParam();
    // Every snapshot carries plain text, so a skip can only come from the row's flags, app or
    // hint.
    PasteboardSnapshot snapshot;
    snapshot.plainText = u"copied"_qs;
    snapshot.isTransient = row.transient;
    snapshot.hasFileURLs = row.files;
    snapshot.isConcealed = row.concealed;
    if (row.hint)
        snapshot.sourceURLHint = QUrl(QString::fromUtf8(row.hint));
    // Every row shares this policy. Only protectPasswords changes from row to row.
    const ExclusionPolicy policy({ u"org.example.Excluded"_qs }, row.protectPasswords,
                                 { u"bank.example"_qs });
    EXPECT_EQ(policy.shouldSkip(snapshot, row.app), row.skip);
}

// Transient and file copies are dropped whatever the protection setting. Concealed copies and
// password-manager apps are dropped only with protection on. Excluded app ids are always dropped
// and are compared case-sensitively. The hint is matched by domain after lower-casing and
// trailing-dot removal, so mybank.example does not match bank.example. The last lambda turns each
// row's name into the test name, so names must be unique valid identifiers.
INSTANTIATE_TEST_SUITE_P(
    Rules, ShouldSkipSnapshotTest,
    ::testing::Values(
        SnapshotCase { .name = "OrdinaryCopyKept", .app = app("org.gnome.TextEditor") },
        SnapshotCase {
            .name = "TransientDroppedWithProtectionOn", .transient = true, .skip = true },
        SnapshotCase { .name = "TransientDroppedWithProtectionOff",
                       .transient = true,
                       .protectPasswords = false,
                       .skip = true },
        SnapshotCase { .name = "FilesDroppedWithProtectionOff",
                       .files = true,
                       .protectPasswords = false,
                       .skip = true },
        SnapshotCase {
            .name = "ConcealedDroppedWithProtectionOn", .concealed = true, .skip = true },
        SnapshotCase { .name = "ConcealedKeptWithProtectionOff",
                       .concealed = true,
                       .protectPasswords = false },
        SnapshotCase { .name = "LinuxPasswordManagerDropped",
                       .app = app("org.keepassxc.KeePassXC"),
                       .skip = true },
        SnapshotCase { .name = "WindowClassOfPasswordManagerDroppedInAnyCase",
                       .app = app("KeePassXC"),
                       .skip = true },
        SnapshotCase { .name = "MacPasswordManagerIdDropped",
                       .app = app("com.1password.1password"),
                       .skip = true },
        SnapshotCase { .name = "PasswordManagerKeptWithProtectionOff",
                       .app = app("org.keepassxc.KeePassXC"),
                       .protectPasswords = false },
        SnapshotCase { .name = "ExcludedAppDroppedWithProtectionOn",
                       .app = app("org.example.Excluded"),
                       .skip = true },
        SnapshotCase { .name = "ExcludedAppDroppedWithProtectionOff",
                       .app = app("org.example.Excluded"),
                       .protectPasswords = false,
                       .skip = true },
        SnapshotCase { .name = "ExcludedAppComparedExactly", .app = app("org.example.excluded") },
        SnapshotCase { .name = "AppWithoutIdKept", .app = app(nullptr) },
        SnapshotCase { .name = "NoAppKept" },
        SnapshotCase { .name = "HintOnExcludedSubdomainDropped",
                       .hint = "https://Login.Bank.example./account",
                       .skip = true },
        SnapshotCase { .name = "HintOnLookalikeHostKept", .hint = "https://mybank.example/" },
        SnapshotCase { .name = "HintWithoutHostKept", .hint = "about:blank" }),
    [](const ::testing::TestParamInfo<SnapshotCase> &row) { return row.param.name; });

TEST(NormalizeHost, TurnsTypedTextIntoDomain)
{
    const struct
    {
        const char *name;
        QString text;
        std::optional<QString> host;
    } rows[] = {
        { "everything at once", u"  HTTPS://WWW.Example.COM./path?q=1#top \n"_qs,
          u"example.com"_qs },
        { "query right after host", u"example.com?x=www.other.org"_qs, u"example.com"_qs },
        { "fragment right after host", u"shop.example#deals"_qs, u"shop.example"_qs },
        { "www only once", u"www.www.example.com"_qs, u"www.example.com"_qs },
        { "trailing dots", u"example.com..."_qs, u"example.com"_qs },
        { "port kept", u"example.com:8080/x"_qs, u"example.com:8080"_qs },
        { "other scheme", u"ftp://files.example.org/pub"_qs, u"files.example.org"_qs },
        { "unicode lower-cased", u"\u00DCBER.Example"_qs, u"\u00FCber.example"_qs },
        { "ideographic space trimmed", u"\u3000example.org\u2029"_qs, u"example.org"_qs },
        { "machine name", u"localhost"_qs, std::nullopt },
        { "www and nothing", u"www."_qs, std::nullopt },
        { "only dots", u"..."_qs, std::nullopt },
        { "scheme only", u"https://"_qs, std::nullopt },
        { "empty", u""_qs, std::nullopt },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ExclusionPolicy::normalizeHost(row.text), row.host);
    }
}

TEST(ShouldSkipHost, MatchesDomainAndSubdomainsOnly)
{
    // Excludes only example.com. The empty app list and the protection flag play no part in host
    // checks.
    const ExclusionPolicy policy({}, true, { u"example.com"_qs });
    const struct
    {
        const char *name;
        std::optional<QString> host;
        bool skip;
    } rows[] = {
        { "same domain", u"example.com"_qs, true },
        { "subdomain", u"a.b.example.com"_qs, true },
        { "written with capitals and www", u"WWW.Example.Com"_qs, true },
        { "longer word with same ending", u"badexample.com"_qs, false },
        { "other domain", u"example.org"_qs, false },
        { "parent of excluded", u"com"_qs, false },
        { "no host", std::nullopt, false },
        { "host that does not normalise", u"localhost"_qs, false },
    };
    // A match needs the whole host or a dot boundary before the excluded domain, so badexample.com
    // is kept. The host is normalised first, so one with no normal form, such as localhost, is
    // never skipped.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(policy.shouldSkip(row.host), row.skip);
    }
}

TEST(ShouldSkipHost, InternationalNamesMatchInEitherSpelling)
{
    const ExclusionPolicy unicode({}, true, { u"B\u00FCcher.de"_qs });
    const ExclusionPolicy ascii({}, true, { u"xn--bcher-kva.de"_qs });
    for (const ExclusionPolicy &policy : { unicode, ascii }) {
        EXPECT_TRUE(policy.shouldSkip(u"b\u00FCcher.de"_qs));
        EXPECT_TRUE(policy.shouldSkip(u"shop.xn--bcher-kva.de"_qs));
        EXPECT_TRUE(policy.shouldSkip(u"www.B\u00DCCHER.de"_qs));
        EXPECT_FALSE(policy.shouldSkip(u"bucher.de"_qs));
    }
    // The snapshot path uses the same matching: an ASCII-form hint is caught by the policy that
    // was configured in Unicode.
    PasteboardSnapshot snapshot;
    snapshot.sourceURLHint = QUrl(u"https://xn--bcher-kva.de/kasse"_qs);
    EXPECT_TRUE(unicode.shouldSkip(snapshot, std::nullopt));
}

TEST(ExclusionPolicy, NormalisesHostsAndDropsTheRest)
{
    // The inputs are a www form with a slash, its normalised duplicate, a dotless name and an
    // empty string. Only example.com survives, so duplicates collapse and entries that do not
    // normalise are dropped silently.
    const ExclusionPolicy policy(
        { u"a"_qs }, false, { u"WWW.Example.com/"_qs, u"example.com"_qs, u"intranet"_qs, u""_qs });
    EXPECT_EQ(policy.excludedHosts(), QSet<QString> { u"example.com"_qs });
    EXPECT_FALSE(ExclusionPolicy({}, false, {}).shouldSkip(u"example.com"_qs));
    // Equality works on the cleaned state rather than the raw lists, and the protection flag takes
    // part in it.
    EXPECT_EQ(policy, ExclusionPolicy({ u"a"_qs }, false, { u"example.com"_qs }));
    EXPECT_NE(policy, ExclusionPolicy({ u"a"_qs }, true, { u"example.com"_qs }));
}

TEST(ExclusionPolicy, KnowsPasswordManagersOfBothPlatforms)
{
    // Ids come in reverse-domain, plain-name and window-class spellings. The lower-case
    // reverse-domain entry shows that matching ignores case.
    for (const char *id :
         { "org.keepassxc.keepassxc", "com.bitwarden.desktop", "bitwarden", "1Password",
           "org.gnome.seahorse.Application", "Seahorse", "org.kde.kwalletmanager5",
           "kwalletmanager5", "org.gnome.World.Secrets", "com.dashlane.Dashlane", "KeePass2" }) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(ExclusionPolicy::isPasswordManager(QString::fromUtf8(id)));
    }
    // A name that only starts with a known id, such as keepassxc-helper, does not match, and
    // neither does an empty id.
    for (const char *id : { "org.gnome.TextEditor", "firefox", "keepassxc-helper", "" }) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(ExclusionPolicy::isPasswordManager(QString::fromUtf8(id)));
    }
}

} // namespace
