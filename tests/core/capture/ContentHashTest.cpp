/*
 * Checks that ContentHash::compute turns a ClassifiedContent into a lower-case hex SHA-256 digest.
 * Fixed digests pin the exact bytes that are hashed. The other tests show that the kind alone
 * changes the digest, that rtf and html never enter it, and that text beside an image kind is
 * ignored. The content helper builds each input with only kind, text and PNG bytes set.
 */
#include "core/capture/ContentHash.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Sets only kind, text and PNG bytes. rtf and html stay default, so a test can add them afterwards
// and show that they leave the hash unchanged.
ClassifiedContent content(ClipKind kind, std::optional<QString> text,
                          std::optional<QByteArray> png = std::nullopt)
{
    ClassifiedContent c;
    c.kind = kind;
    c.text = std::move(text);
    c.pngData = std::move(png);
    return c;
}

TEST(ContentHash, IsSha256OfKindColonAndUtf8Payload)
{
    // Digests computed with another SHA-256 implementation.
    const struct
    {
        ClassifiedContent content;
        const char *digest;
    } rows[] = {
        { content(ClipKind::text, u"abc"_qs),
          "4ca8ae4f353a7a779caa4e3f1e0b0c86d1c79fda8d9ef05999e6f7dc071e76d7" },
        { content(ClipKind::image, std::nullopt),
          "a08a30338e824cced6337d66d642bef6ac6b3b4c31c383a6abca053869e403f4" },
        { content(ClipKind::link, u"https://b\u00FCcher.de"_qs),
          "d0c671e076ae6bb2e86c41c26a22d10bcb3f36b2fb77351d621ad498d93dc869" },
    };
    // Each row's expected digest doubles as its trace label, so a failure names the row that
    // missed. The image row has no pixels and must still give one fixed digest.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.digest);
        EXPECT_EQ(ContentHash::compute(row.content), QString::fromLatin1(row.digest));
    }
}

TEST(ContentHash, SeparatesKindsAndIgnoresFormatting)
{
    // The same text under the text and link kinds must hash differently, so the kind is part of
    // the hashed input and not only the payload.
    const QString hashOfText = ContentHash::compute(content(ClipKind::text, u"https://a.b"_qs));
    const QString hashOfLink = ContentHash::compute(content(ClipKind::link, u"https://a.b"_qs));
    EXPECT_NE(hashOfText, hashOfLink);

    // Four bytes that merely begin like a PNG are enough, because only digests are compared and
    // the image is never decoded.
    const QByteArray png("\x89PNG", 4);
    EXPECT_NE(ContentHash::compute(content(ClipKind::image, std::nullopt, png)),
              ContentHash::compute(content(ClipKind::screenshot, std::nullopt, png)));

    ClassifiedContent plain = content(ClipKind::text, u"same words"_qs);
    ClassifiedContent styled = plain;
    styled.rtf = QByteArray("{\\rtf1\\b same words}");
    styled.html = u"<b>same words</b>"_qs;
    EXPECT_EQ(ContentHash::compute(plain), ContentHash::compute(styled));

    // Text of an image-like kind and pixels of a text kind are not payload.
    ClassifiedContent imageWithText = content(ClipKind::image, u"ignored"_qs, png);
    EXPECT_EQ(ContentHash::compute(imageWithText),
              ContentHash::compute(content(ClipKind::image, std::nullopt, png)));
}

TEST(ContentHash, IsSixtyFourLowerCaseHexDigits)
{
    // Static, so the pattern is compiled once. The anchors force the whole string to match, so
    // upper-case hex, a shorter digest or extra characters all fail.
    static const QRegularExpression hex(u"^[0-9a-f]{64}$"_qs);
    // Rows cover a combining accent with an emoji outside the basic plane, a link kind with no
    // text at all, and 1000 bytes of 0xff that are not valid UTF-8.
    const ClassifiedContent rows[] = {
        content(ClipKind::text, u"\U0001F600 e\u0301"_qs),
        content(ClipKind::link, std::nullopt),
        content(ClipKind::screenshot, std::nullopt, QByteArray(1000, '\xff')),
    };
    for (const ClassifiedContent &row : rows) {
        SCOPED_TRACE(qPrintable(toString(row.kind)));
        EXPECT_TRUE(hex.match(ContentHash::compute(row)).hasMatch());
    }
}

} // namespace
