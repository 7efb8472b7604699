/*
 * Tests the mailto link SupportEmail builds from a version, a build, a system name and an optional
 * model. Also tests how os-release contents are read to supply the system name. The link tests
 * read the query fully encoded, as a mail program receives it, and decode the body themselves.
 * That lets them check the message layout and that no character in a value is read as a separator
 * or a space. The os-release tests cover quoting, fallbacks when PRETTY_NAME is missing or empty,
 * and which file under a root folder wins.
 */
#include "app/shell/SupportEmail.h"

#include "tests/core/paste/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

QString encodedQuery(const QUrl &link)
{
    // FullyEncoded keeps every percent escape, so the checks see the exact bytes placed in the
    // link.
    return link.query(QUrl::FullyEncoded);
}

// The body as the mail program reads it: the query value percent-decoded.
QString body(const QUrl &link)
{
    const QString query = encodedQuery(link);
    // The body is everything after the first &body=, and 6 is that marker's length. This relies on
    // the body being the last query item.
    const qsizetype start = query.indexOf(u"&body=") + 6;
    // The fully encoded query is plain ASCII, so the Latin-1 conversion loses nothing before
    // decoding.
    return QUrl::fromPercentEncoding(query.sliced(start).toLatin1());
}

TEST(SupportEmailTest, SubjectAndBody)
{
    const QUrl link = SupportEmail::url(u"2.0"_qs, u"7"_qs, u"Debian GNU/Linux 12 (bookworm)"_qs,
                                        u"LENOVO 20XW"_qs);
    EXPECT_EQ(link.scheme(), u"mailto"_qs);
    EXPECT_EQ(link.path(), QString(SupportEmail::address));
    // The subject comes first, with spaces and parentheses percent-encoded. For example, version
    // 2.0 and build 7 become 2.0%20%287%29.
    EXPECT_TRUE(encodedQuery(link).startsWith(
        u"subject=Quillet%202.0%20%287%29%20problem%20report&body="_qs));
    const QStringList lines = body(link).split(u'\n');
    // Two empty lines follow each prompt to leave room for writing. A dash line then separates the
    // facts: version and build, system, then model.
    EXPECT_EQ(lines,
              (QStringList { u"What happened:"_qs,
                             {},
                             {},
                             u"What I expected:"_qs,
                             {},
                             {},
                             u"\u2014"_qs,
                             u"Quillet 2.0 (7)"_qs,
                             u"Debian GNU/Linux 12 (bookworm)"_qs,
                             u"LENOVO 20XW"_qs }));
}

TEST(SupportEmailTest, ModelLineOnlyWhenKnown)
{
    for (const std::optional<QString> &model :
         { std::optional<QString>(), std::optional(QString()) }) {
        const QStringList lines =
            body(SupportEmail::url(u"1"_qs, u"2"_qs, u"Fedora"_qs, model)).split(u'\n');
        // Without a model, absent or empty alike, the body has nine lines and ends with the system
        // name.
        EXPECT_EQ(lines.size(), 9);
        EXPECT_EQ(lines.last(), u"Fedora"_qs);
    }
}

TEST(SupportEmailTest, EncodingSurvivesMailPrograms)
{
    const QUrl link = SupportEmail::url(u"1.0+beta"_qs, u"3&x=1"_qs, u"OS+"_qs, u"A+B"_qs);
    const QString query = encodedQuery(link);
    // No literal plus (read as a space), no raw line feed, no stray separator from a value.
    EXPECT_FALSE(query.contains(u'+'));
    EXPECT_FALSE(query.contains(u'\n'));
    // Only the single & between subject and body may remain. The & inside the build value must be
    // escaped.
    EXPECT_EQ(query.count(u'&'), 1);
    EXPECT_TRUE(query.contains(u"What%20happened%3A%0A%0A%0AWhat%20I%20expected%3A"_qs));
    // The dash separator goes out as its UTF-8 bytes, percent-encoded.
    EXPECT_TRUE(query.contains(u"%E2%80%94"_qs));
    EXPECT_TRUE(body(link).endsWith(u"Quillet 1.0+beta (3&x=1)\nOS+\nA+B"_qs));
    // Reparsing the full string, as a mail program would, must return the subject with its plus
    // sign and ampersand intact.
    const QUrl reparsed(link.toString(QUrl::FullyEncoded));
    EXPECT_EQ(QUrlQuery(reparsed).queryItemValue(u"subject"_qs, QUrl::FullyDecoded),
              u"Quillet 1.0+beta (3&x=1) problem report"_qs);
}

TEST(SupportEmailTest, UnknownVersionsShowQuestionMarks)
{
    // Question marks are escaped as %3F so they cannot be read as the start of a query.
    EXPECT_TRUE(encodedQuery(SupportEmail::url(u"?"_qs, u"?"_qs, u"Linux"_qs, std::nullopt))
                    .startsWith(u"subject=Quillet%20%3F%20%28%3F%29%20problem%20report"_qs));
}

TEST(SupportEmailTest, PrettyNameFromOsRelease)
{
    struct Case
    {
        const char *name;
        const char *contents;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        { "Debian", "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n",
          u"Debian GNU/Linux 12 (bookworm)"_qs },
        { "SingleQuotesAndEscapes", "PRETTY_NAME='It\\'s'\n", u"It\\s"_qs },
        { "BackslashEscape", "PRETTY_NAME=\"A \\\"B\\\" C\"", u"A \"B\" C"_qs },
        { "Unquoted", "PRETTY_NAME=Arch\\ Linux\n", u"Arch Linux"_qs },
        { "CommentsAndCrlf", "# PRETTY_NAME=no\r\nPRETTY_NAME=\"Fedora Linux 40\"\r\n",
          u"Fedora Linux 40"_qs },
        { "NameAndVersionFallback", "NAME=Gentoo\nVERSION=\"2.15\"\n", u"Gentoo 2.15"_qs },
        { "NameOnly", "NAME=Void\n", u"Void"_qs },
        { "EmptyPrettyName", "PRETTY_NAME=\"\"\nNAME=Alpine\n", u"Alpine"_qs },
        { "NothingUsable", "ID=x\n", std::nullopt },
        { "Empty", "", std::nullopt },
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SupportEmail::prettyName(QByteArray(row.contents)), row.expected);
    }
}

TEST(SupportEmailTest, OperatingSystemNameReadsTheFiles)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // An empty root has neither file, so the name falls back to Linux.
    EXPECT_EQ(SupportEmail::operatingSystemName(root.path()), u"Linux"_qs);

    ASSERT_TRUE(QDir(root.path()).mkpath(u"usr/lib"_qs));
    QFile fallback(root.filePath(u"usr/lib/os-release"_qs));
    ASSERT_TRUE(fallback.open(QIODevice::WriteOnly));
    fallback.write("PRETTY_NAME=\"From usr/lib\"\n");
    fallback.close();
    // usr/lib/os-release is read when etc/os-release does not exist.
    EXPECT_EQ(SupportEmail::operatingSystemName(root.path()), u"From usr/lib"_qs);

    ASSERT_TRUE(QDir(root.path()).mkpath(u"etc"_qs));
    QFile primary(root.filePath(u"etc/os-release"_qs));
    ASSERT_TRUE(primary.open(QIODevice::WriteOnly));
    primary.write("PRETTY_NAME=\"From etc\"\n");
    primary.close();
    // Once etc/os-release exists, it wins over the usr/lib file.
    EXPECT_EQ(SupportEmail::operatingSystemName(root.path()), u"From etc"_qs);
}

} // namespace
