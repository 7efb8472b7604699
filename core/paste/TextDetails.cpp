/*
 * Classifies a text from its first sampleLength grapheme clusters. detect marks the text as code
 * using line heuristics, then gathers link, email and phone hits into one Match list. It keeps the
 * non-overlapping hits in text order, reports the emails and phones among them, and parses a
 * colour from the same sample. Links are found only so that addresses and numbers inside them are
 * covered; they are never reported. Phone matching runs libphonenumber over a UTF-8 copy whose
 * byte-to-position table maps the matcher's offsets back onto the sample.
 */
#include "core/paste/TextDetails.h"

#include "core/store/TextBreaks.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>
#include <phonenumbers/logger.h>
#include <phonenumbers/phonenumbermatch.h>
#include <phonenumbers/phonenumbermatcher.h>
#include <phonenumbers/phonenumberutil.h>
#include <set>
#include <string>
#include <vector>

namespace {

using i18n::phonenumbers::PhoneNumberMatch;
using i18n::phonenumbers::PhoneNumberMatcher;
using i18n::phonenumbers::PhoneNumberUtil;

// Substrings of which any one, anywhere in a line, makes that line code-like.
constexpr std::array<QStringView, 16> codeMarkers {
    u"{",  u"}",  u";",  u"=>", u"()", u"[",  u"]",   u"</",
    u"/>", u"==", u"!=", u"&&", u"||", u"->", u"\":", u"\\(",
};

// Words that make a line code-like when they are the whole line or are followed by a space:
// "return x" counts, "returns" does not.
constexpr std::array<QStringView, 20> codeLineStarters {
    u"import",  u"func", u"def",    u"let",     u"var",   u"const", u"class",
    u"struct",  u"enum", u"return", u"if",      u"for",   u"while", u"public",
    u"private", u"@",    u"fn",     u"package", u"using", u"#!",
};

// At least one of these must appear somewhere in the sample; code-like lines alone never mark a
// text as code.
constexpr std::array<QStringView, 10> strongCodeSigns {
    u"{", u"}", u"=>", u"();", u"</", u"/>", u"#include", u"&&", u"||", u"->",
};

// The first `count` grapheme clusters of `text`.
QString firstCharacters(const QString &text, int count)
{
    // Stepping over grapheme boundaries keeps combining sequences and surrogate pairs whole; a
    // text with fewer than `count` clusters comes back whole.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (int i = 0; i < count; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return text;
        end = next;
    }
    return text.left(end);
}

// The non-empty lines of `sample`, trimmed of spaces and tabs.
QList<QStringView> linesOf(QStringView sample)
{
    QList<QStringView> lines;
    qsizetype start = 0;
    // The loop runs one past the end so that the last line, which has no break after it, is also
    // taken; consecutive breaks give empty lines, which are dropped below.
    for (qsizetype i = 0; i <= sample.size(); ++i) {
        if (i < sample.size() && !TextBreaks::isLineBreak(sample[i]))
            continue;
        QStringView line = sample.sliced(start, i - start);
        while (!line.isEmpty() && (line.front() == u' ' || line.front() == u'\t'))
            line = line.sliced(1);
        while (!line.isEmpty() && (line.back() == u' ' || line.back() == u'\t'))
            line.chop(1);
        if (!line.isEmpty())
            lines.append(line);
        start = i + 1;
    }
    return lines;
}

bool isCodeLike(QStringView line)
{
    for (QStringView marker : codeMarkers)
        if (line.contains(marker))
            return true;
    for (QStringView word : codeLineStarters) {
        if (line == word)
            return true;
        if (line.startsWith(word) && line.size() > word.size() && line[word.size()] == u' ')
            return true;
    }
    return false;
}

// Needs at least two non-empty lines, one strong sign anywhere, and at least half of the lines
// code-like. With 4 lines, 2 code-like lines pass (2 * 2 >= 4) and 1 does not.
bool looksLikeCode(QStringView sample)
{
    const QList<QStringView> lines = linesOf(sample);
    if (lines.size() < 2)
        return false;
    bool strong = false;
    qsizetype codeLike = 0;
    for (QStringView line : lines) {
        for (QStringView sign : strongCodeSigns)
            strong = strong || line.contains(sign);
        if (isCodeLike(line))
            ++codeLike;
    }
    return strong && codeLike * 2 >= lines.size();
}

// One contact-detector hit, in UTF-16 positions of the sample.
struct Match
{
    enum class Kind { link, email, phone };
    Kind kind;
    qsizetype start;
    qsizetype end;
};

const QRegularExpression &linkPattern()
{
    static const QRegularExpression pattern(
        uR"((?<![\p{L}\p{N}])(?:[a-z][a-z0-9+.\-]*://|www\.)[^\s<>"]+)"_qs,
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// Matches a local part of letters, digits and the listed symbols in dot-separated runs, not glued
// to a preceding such character. Then come domain labels of 1 to 63 characters that neither start
// nor end with a hyphen, and a letters-only last part of 2 to 63. The lookahead stops a match from
// ending inside a longer word.
const QRegularExpression &emailPattern()
{
    static const QRegularExpression pattern(
        uR"((?<![\p{L}\p{N}!#$%&'*+/=?^_`{|}~.\-])[\p{L}\p{N}!#$%&'*+/=?^_`{|}~\-]+)"
        uR"((?:\.[\p{L}\p{N}!#$%&'*+/=?^_`{|}~\-]+)*)"
        uR"(@(?:[\p{L}\p{N}](?:[\p{L}\p{N}\-]{0,61}[\p{L}\p{N}])?\.)+\p{L}{2,63}(?![\p{L}\p{N}\-]))"_qs,
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// Web addresses, so that numbers and addresses inside them are not reported. Trailing
// punctuation that ends a sentence is not part of the address.
void findLinks(const QString &sample, std::vector<Match> &matches)
{
    // A quick check before the regex, which cannot match without one of these substrings.
    if (!sample.contains(u"://") && !sample.contains(u"www.", Qt::CaseInsensitive))
        return;
    auto it = linkPattern().globalMatch(sample);
    while (it.hasNext()) {
        const auto m = it.next();
        qsizetype end = m.capturedEnd();
        while (end > m.capturedStart() && QStringView(u".,;:!?'\")]}").contains(sample[end - 1]))
            --end;
        matches.push_back({ Match::Kind::link, m.capturedStart(), end });
    }
}

void findEmails(const QString &sample, std::vector<Match> &matches)
{
    if (!sample.contains(u'@'))
        return;
    auto it = emailPattern().globalMatch(sample);
    while (it.hasNext()) {
        const auto m = it.next();
        matches.push_back({ Match::Kind::email, m.capturedStart(), m.capturedEnd() });
    }
}

// `text` as UTF-8 for libphonenumber, with the UTF-16 position of every byte (and of the end).
// Lone surrogates become U+FFFD, so the result is always valid UTF-8.
// WORKAROUND: the matcher reads its text as a C string and stops at the first NUL, so NULs are
// passed as spaces (same length; the reported numbers are cut from the original text).
struct Utf8Text
{
    std::string bytes;
    std::vector<qsizetype> positions;
};

Utf8Text toUtf8(QStringView text)
{
    Utf8Text out;
    out.bytes.reserve(size_t(text.size()) * 3);
    out.positions.reserve(size_t(text.size()) * 3 + 1);
    // Every UTF-8 byte records the UTF-16 index where its character starts: "é1" gives the bytes
    // C3 A9 31 with positions 0, 0, 1, plus an end entry of 2.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype position = i;
        char32_t code = text[i].unicode();
        // A valid surrogate pair becomes one code point and consumes two UTF-16 units; a lone half
        // becomes U+FFFD, encoded in 3 bytes.
        if (QChar::isHighSurrogate(code) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            code = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        } else if (QChar::isSurrogate(code)) {
            code = 0xFFFD;
        }
        char encoded[4];
        int length = 0;
        if (code == 0) {
            encoded[length++] = ' ';
        } else if (code < 0x80) {
            encoded[length++] = char(code);
        } else if (code < 0x800) {
            encoded[length++] = char(0xC0 | (code >> 6));
            encoded[length++] = char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            encoded[length++] = char(0xE0 | (code >> 12));
            encoded[length++] = char(0x80 | ((code >> 6) & 0x3F));
            encoded[length++] = char(0x80 | (code & 0x3F));
        } else {
            encoded[length++] = char(0xF0 | (code >> 18));
            encoded[length++] = char(0x80 | ((code >> 12) & 0x3F));
            encoded[length++] = char(0x80 | ((code >> 6) & 0x3F));
            encoded[length++] = char(0x80 | (code & 0x3F));
        }
        out.bytes.append(encoded, size_t(length));
        out.positions.insert(out.positions.end(), size_t(length), position);
    }
    // The end entry lets a match that ends at the last byte map to text.size().
    out.positions.push_back(text.size());
    return out;
}

const PhoneNumberUtil &phoneNumberUtil()
{
    // Set up once for the process; the logger is installed on the library's shared instance.
    static const PhoneNumberUtil *util = [] {
        PhoneNumberUtil *instance = PhoneNumberUtil::GetInstance();
        // The library reports unparsable candidates on stderr; they are expected here.
        instance->SetLogger(new i18n::phonenumbers::NullLogger());
        return instance;
    }();
    return *util;
}

std::string regionCode(const QString &region)
{
    // The supported regions are read once. Codes are upper-cased before the lookup, so "de" is
    // taken as "DE"; any code not in the set falls back to US.
    static const std::set<std::string> supported = [] {
        std::set<std::string> regions;
        phoneNumberUtil().GetSupportedRegions(&regions);
        return regions;
    }();
    const std::string code = region.toUpper().toStdString();
    return supported.count(code) ? code : std::string("US");
}

void findPhones(const QString &sample, const QString &region, std::vector<Match> &matches)
{
    // Every number has at least a few digits; skip the matcher's set-up for texts without any.
    if (std::none_of(sample.begin(), sample.end(), [](QChar c) { return c.isDigit(); }))
        return;
    const Utf8Text utf8 = toUtf8(sample);
    // VALID keeps only numbers the library judges valid. The region supplies the country for
    // numbers written without an international prefix.
    PhoneNumberMatcher matcher(phoneNumberUtil(), utf8.bytes, regionCode(region),
                               PhoneNumberMatcher::VALID, 65535);
    PhoneNumberMatch match;
    while (matcher.HasNext() && matcher.Next(&match)) {
        const int start = match.start();
        const int end = match.end();
        // Offsets outside the byte table are skipped; thanks to the trailing end entry, an end
        // equal to the byte count is still accepted.
        if (start < 0 || end <= start || size_t(end) >= utf8.positions.size())
            continue;
        matches.push_back(
            { Match::Kind::phone, utf8.positions[size_t(start)], utf8.positions[size_t(end)] });
    }
}

} // namespace

TextDetails TextDetails::detect(const QString &text)
{
    return detect(text, systemRegion());
}

TextDetails TextDetails::detect(const QString &text, const QString &region)
{
    const QString sample = firstCharacters(text, sampleLength);
    TextDetails details;
    details.isCode = looksLikeCode(sample);

    std::vector<Match> matches;
    findLinks(sample, matches);
    findEmails(sample, matches);
    findPhones(sample, region, matches);
    // Like a data detector, report non-overlapping hits in text order: the earlier one wins,
    // and of two starting together the longer.
    std::sort(matches.begin(), matches.end(), [](const Match &a, const Match &b) {
        return a.start != b.start ? a.start < b.start : a.end > b.end;
    });
    qsizetype taken = 0;
    for (const Match &match : matches) {
        if (match.start < taken)
            continue;
        taken = match.end;
        const QString written = sample.sliced(match.start, match.end - match.start);
        if (match.kind == Match::Kind::email)
            details.emails.append(written);
        else if (match.kind == Match::Kind::phone)
            details.phones.append(written);
    }

    // The colour is parsed from the sample, not from the full text.
    details.color = DetectedColor::parse(sample);
    return details;
}

QString TextDetails::systemRegion()
{
    // Falls back to US when the system locale has no territory or its code is not two letters
    // long.
    const QLocale::Territory territory = QLocale::system().territory();
    if (territory == QLocale::AnyTerritory)
        return u"US"_qs;
    const QString code = QLocale::territoryToCode(territory);
    return code.size() == 2 ? code : u"US"_qs;
}
