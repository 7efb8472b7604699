/*
 * Turns an RTF document into plain text in one forward pass over its bytes. `plainText` checks for
 * the "{\rtf" opening and runs a `Reader`, which keeps a stack of `Group` states: each new group
 * starts as a copy of its parent, and closing it restores the parent. Control words change that
 * group state, the font table and the document code page, or they append characters. Text bytes
 * are gathered in `m_bytes` under a single code page and decoded through a cached `QStringDecoder`
 * whenever the code page changes, a group opens or closes, or a character is appended directly. A
 * final pass over the output replaces unpaired surrogates.
 */
#include "core/capture/RtfReader.h"

#include <QHash>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <vector>

namespace RtfReader {

namespace {

// Windows-1252, the code page of almost every RTF writer, for builds whose text codecs know
// only Unicode and Latin-1. Bytes below 0x80 and from 0xA0 on are Latin-1.
constexpr std::array<char16_t, 32> windows1252High {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178
};

// Returns the codec name handed to `QStringDecoder` for a code page, or nullptr for any number not
// listed; `decode` treats nullptr as windows-1252.
const char *codecName(int codePage)
{
    switch (codePage) {
    case 437:
        return "IBM437";
    case 850:
        return "IBM850";
    case 852:
        return "IBM852";
    case 866:
        return "IBM866";
    case 874:
        return "windows-874";
    case 932:
        return "windows-31j";
    case 936:
        return "GBK";
    case 949:
        return "windows-949";
    case 950:
        return "Big5";
    case 1250:
        return "windows-1250";
    case 1251:
        return "windows-1251";
    case 1252:
        return "windows-1252";
    case 1253:
        return "windows-1253";
    case 1254:
        return "windows-1254";
    case 1255:
        return "windows-1255";
    case 1256:
        return "windows-1256";
    case 1257:
        return "windows-1257";
    case 1258:
        return "windows-1258";
    case 10000:
        return "macintosh";
    case 20932:
        return "EUC-JP";
    case 28591:
        return "ISO-8859-1";
    case 28592:
        return "ISO-8859-2";
    case 28595:
        return "ISO-8859-5";
    case 28597:
        return "ISO-8859-7";
    case 28605:
        return "ISO-8859-15";
    case 65001:
        return "UTF-8";
    default:
        return nullptr;
    }
}

// The code page of a font character set (\fcharsetN); 0 means "the document's".
int codePageOfCharset(int charset)
{
    // Unlisted character sets, 0 among them, yield 0, so `currentCodePage` falls back to the
    // document code page.
    switch (charset) {
    case 77:
        return 10000;
    case 128:
        return 932;
    case 129:
        return 949;
    case 134:
        return 936;
    case 136:
        return 950;
    case 161:
        return 1253;
    case 162:
        return 1254;
    case 163:
        return 1258;
    case 177:
        return 1255;
    case 178:
        return 1256;
    case 186:
        return 1257;
    case 204:
        return 1251;
    case 222:
        return 874;
    case 238:
        return 1250;
    case 254:
        return 437;
    case 255:
        return 850;
    default:
        return 0;
    }
}

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Returns -1 for a non-hex character, which lets `controlSymbol` reject a malformed "\'hh" without
// consuming anything.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Destinations whose content is never body text.
bool isSkippedDestination(QByteArrayView word)
{
    // Linear, case-sensitive search, so "NeXTGraphic" matches only with exactly that spelling.
    static const QByteArrayView skipped[] = { "annotation", "atnauthor",    "atnid",
                                              "author",     "bkmkend",      "bkmkstart",
                                              "colortbl",   "comment",      "creatim",
                                              "datastore",  "docvar",       "doccomm",
                                              "fldinst",    "footer",       "footerf",
                                              "footerl",    "footerr",      "footnote",
                                              "ftncn",      "ftnsep",       "ftnsepc",
                                              "aftncn",     "aftnsep",      "aftnsepc",
                                              "generator",  "header",       "headerf",
                                              "headerl",    "headerr",      "info",
                                              "keywords",   "latentstyles", "listoverridetable",
                                              "listtable",  "NeXTGraphic",  "nonshppict",
                                              "object",     "objdata",      "operator",
                                              "pgdsctbl",   "pict",         "pn",
                                              "pntxta",     "pntxtb",       "printim",
                                              "private",    "revtbl",       "revtim",
                                              "rsidtbl",    "rxe",          "shpinst",
                                              "stylesheet", "subject",      "tc",
                                              "template",   "title",        "txe",
                                              "xe" };
    return std::find(std::begin(skipped), std::end(skipped), word) != std::end(skipped);
}

std::optional<char16_t> symbolFor(QByteArrayView word)
{
    struct Symbol
    {
        QByteArrayView word;
        char16_t character;
    };
    // Named punctuation control words, each standing for one UTF-16 unit; any other word gets
    // nullopt and `controlWord` ignores it.
    static const std::array<Symbol, 14> symbols { {
        { "emdash", 0x2014 },
        { "endash", 0x2013 },
        { "bullet", 0x2022 },
        { "lquote", 0x2018 },
        { "rquote", 0x2019 },
        { "ldblquote", 0x201C },
        { "rdblquote", 0x201D },
        { "emspace", 0x2003 },
        { "enspace", 0x2002 },
        { "qmspace", 0x2005 },
        { "zwj", 0x200D },
        { "zwnj", 0x200C },
        { "ltrmark", 0x200E },
        { "rtlmark", 0x200F },
    } };
    for (const Symbol &symbol : symbols)
        if (symbol.word == word)
            return symbol.character;
    return std::nullopt;
}

// Per-group state. `openGroup` pushes a copy of the parent, so the font, `ucSkip`, `skip` and
// `fontTable` carry down to children, and popping the group undoes any change made inside it.
struct Group
{
    bool skip = false; // content is not body text
    bool fontTable = false; // inside \fonttbl: \f defines fonts
    bool starPending = false; // "\*" seen; the next control word decides
    bool uprPending = false; // "\upr": the next child group is the ANSI stand-in
    int ucSkip = 1;
    int font = -1; // selected font, -1 for the document default
};

class Reader
{
public:
    // Input past `maxInputBytes` is cut off here; the `std::min` keeps `first()` within the view's
    // size.
    explicit Reader(QByteArrayView input)
        : m_in(input.first(std::min(input.size(), maxInputBytes)))
    { }

    QString read();

private:
    Group &top() { return m_groups.back(); }
    // Covers both groups nested too deep to be on the stack and groups inside a skipped
    // destination.
    bool skipping() const { return m_excessDepth > 0 || m_groups.back().skip; }
    // Undecoded bytes count as one unit each, so the limit can be reached slightly before the
    // decoded text is that long.
    bool full() const { return m_out.size() + m_bytes.size() > maxOutputLength; }

    void openGroup();
    // False when the document has ended.
    bool closeGroup();
    void controlWord(QByteArrayView word, std::optional<int> parameter);
    void controlSymbol(char symbol);
    void textByte(char byte);
    void appendUnit(char16_t unit);
    void flushBytes();
    int codePageOfFont(int font) const;
    int currentCodePage() const;
    QString decode(QByteArrayView bytes, int codePage);

    QByteArrayView m_in;
    qsizetype m_pos = 0;
    std::vector<Group> m_groups;
    int m_excessDepth = 0;
    int m_pendingSkip = 0; // fallback characters still to skip after \uN
    // Windows-1252 applies until "\ansicpg" or one of "\mac", "\pc", "\pca", "\ansi" names another
    // code page.
    int m_documentCodePage = 1252;
    bool m_codePageNamed = false; // \ansicpg seen
    int m_defaultFont = -1;
    QHash<int, int> m_fontCharsets; // font number -> \fcharset
    QHash<int, int> m_fontCodePages; // font number -> \cpg
    int m_definingFont = -1; // inside the font table
    QByteArray m_bytes; // undecoded text bytes
    // The one code page shared by every byte in `m_bytes`.
    int m_bytesCodePage = 0;
    // One decoder per code page, created on first use and kept for the rest of the read.
    std::map<int, QStringDecoder> m_decoders;
    QString m_out;
};

QString Reader::read()
{
    // The caller has checked for "{\rtf"; the loop starts at that brace.
    m_pos = m_in.indexOf('{');
    // The loop ends at the end of the input, once the output is full, or when `closeGroup` reports
    // that the outermost group has closed.
    while (m_pos >= 0 && m_pos < m_in.size() && !full()) {
        const char c = m_in[m_pos++];
        if (c == '{') {
            openGroup();
        } else if (c == '}') {
            if (!closeGroup())
                break;
        } else if (c == '\\') {
            if (m_pos >= m_in.size())
                break;
            const char next = m_in[m_pos];
            // A backslash followed by a non-letter is a control symbol such as "\'", "\*" or "\{",
            // which is exactly one character long.
            if (!isLetter(next)) {
                ++m_pos;
                controlSymbol(next);
                continue;
            }
            const qsizetype start = m_pos;
            while (m_pos < m_in.size() && isLetter(m_in[m_pos]))
                ++m_pos;
            const QByteArrayView word = m_in.sliced(start, m_pos - start);
            std::optional<int> parameter;
            bool negative = false;
            // A '-' is taken as the parameter's sign only when a digit follows it; otherwise it
            // stays in the input and is read as text.
            if (m_pos + 1 < m_in.size() && m_in[m_pos] == '-' && isDigit(m_in[m_pos + 1])) {
                negative = true;
                ++m_pos;
            }
            if (m_pos < m_in.size() && isDigit(m_in[m_pos])) {
                qint64 value = 0;
                while (m_pos < m_in.size() && isDigit(m_in[m_pos])) {
                    value = std::min<qint64>(value * 10 + (m_in[m_pos] - '0'),
                                             std::numeric_limits<int>::max());
                    ++m_pos;
                }
                parameter = static_cast<int>(negative ? -value : value);
            }
            // A single space after a control word only delimits it and is not text; any further
            // space is text.
            if (m_pos < m_in.size() && m_in[m_pos] == ' ')
                ++m_pos;
            controlWord(word, parameter);
        } else if (c == '\r' || c == '\n') {
            // Line breaks in the source carry no meaning.
        } else {
            textByte(c);
        }
    }
    // Decodes the bytes still pending when the loop stops.
    flushBytes();

    // A \u pair that was cut apart, or a lone surrogate written as \uN, is not text.
    for (qsizetype i = 0; i < m_out.size(); ++i) {
        const QChar c = m_out.at(i);
        if (c.isHighSurrogate() && i + 1 < m_out.size() && m_out.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            m_out[i] = QChar::ReplacementCharacter;
    }
    return m_out;
}

void Reader::openGroup()
{
    // Flushing first decodes the pending bytes under the code page of the group they belong to.
    // Resetting `m_pendingSkip` means fallback counting never crosses a brace.
    flushBytes();
    m_pendingSkip = 0;
    // Past `maxDepth`, only a counter is kept. `closeGroup` decrements it first, so braces still
    // balance without the stack growing.
    if (m_excessDepth > 0 || static_cast<int>(m_groups.size()) >= maxDepth) {
        ++m_excessDepth;
        return;
    }
    Group child = m_groups.empty() ? Group {} : m_groups.back();
    child.starPending = false;
    child.uprPending = false;
    if (!m_groups.empty() && m_groups.back().uprPending) {
        m_groups.back().uprPending = false;
        child.skip = true;
    }
    m_groups.push_back(child);
}

bool Reader::closeGroup()
{
    flushBytes();
    m_pendingSkip = 0;
    if (m_excessDepth > 0) {
        --m_excessDepth;
        return true;
    }
    // A '}' with no open group ends the document, just as closing the outermost group does.
    if (m_groups.empty())
        return false;
    m_groups.pop_back();
    return !m_groups.empty();
}

void Reader::controlSymbol(char symbol)
{
    // "\'hh" is handled before the stack and skip checks because `textByte` applies those itself.
    // If the hex digits are invalid, nothing is consumed, so the characters that follow are read
    // as ordinary text.
    if (symbol == '\'') {
        const int high = m_pos < m_in.size() ? hexValue(m_in[m_pos]) : -1;
        const int low = m_pos + 1 < m_in.size() ? hexValue(m_in[m_pos + 1]) : -1;
        if (high < 0 || low < 0)
            return;
        m_pos += 2;
        textByte(static_cast<char>(high * 16 + low));
        return;
    }
    if (m_groups.empty())
        return;
    if (symbol == '*') {
        top().starPending = true;
        return;
    }
    if (m_pendingSkip > 0) {
        --m_pendingSkip;
        return;
    }
    if (skipping())
        return;
    switch (symbol) {
    // Escaped braces and backslashes go through `textByte`, so they join the current byte run in
    // its code page.
    case '\\':
    case '{':
    case '}':
        textByte(symbol);
        break;
    case '~':
        appendUnit(0x00A0);
        break;
    case '_':
        appendUnit(0x2011);
        break;
    // A backslash before a raw line break counts as a paragraph break.
    case '\r':
    case '\n':
        appendUnit(u'\n');
        break;
    default:
        // "\-" (optional hyphen), "\|", "\:" and unknown symbols show nothing.
        break;
    }
}

void Reader::controlWord(QByteArrayView word, std::optional<int> parameter)
{
    if (m_groups.empty())
        return;
    Group &group = top();
    // The order below matters. A pending "\*" decides first. "\bin" is skipped before fallback
    // counting and skip checks, so its binary bytes are never parsed as braces or text. Font-table
    // words and code-page words are handled before the skip check, so they still take effect
    // inside skipped groups.
    if (group.starPending) {
        group.starPending = false;
        // "\*\ud" holds the Unicode form of text whose ANSI stand-in was skipped (\upr); every
        // other starred destination is one this reader does not know, so its text is not body.
        if (word != "ud")
            group.skip = true;
        return;
    }
    if (word == "bin") {
        // Binary data: skip it whole, whatever it contains.
        flushBytes();
        // A missing or negative length skips nothing, and the skip never runs past the end of the
        // input.
        const qsizetype length = std::max(0, parameter.value_or(0));
        m_pos = std::min(m_in.size(), m_pos + length);
        return;
    }
    if (m_pendingSkip > 0) {
        --m_pendingSkip;
        return;
    }
    // Every font entry is a child group and inherits `skip`, so font names never reach the text.
    if (word == "fonttbl") {
        group.fontTable = true;
        group.skip = true;
        return;
    }
    // Inside the font table, only font definitions are recorded. `m_definingFont` stays set until
    // the next "\f", so "\fcharset" and "\cpg" attach to the most recent font.
    if (group.fontTable) {
        if (word == "f" && parameter)
            m_definingFont = *parameter;
        else if (word == "fcharset" && parameter && m_definingFont >= 0)
            m_fontCharsets.insert(m_definingFont, *parameter);
        else if (word == "cpg" && parameter && m_definingFont >= 0)
            m_fontCodePages.insert(m_definingFont, *parameter);
        return;
    }
    if (word == "ansicpg" && parameter) {
        // Pending bytes are decoded under the old code page before the new one takes effect.
        flushBytes();
        m_documentCodePage = *parameter;
        m_codePageNamed = true;
        return;
    }
    // Once "\ansicpg" has been seen, these words no longer change the code page. There is no
    // return, so the word is still checked against the rules below.
    if (!m_codePageNamed) {
        if (word == "mac")
            m_documentCodePage = 10000;
        else if (word == "pc")
            m_documentCodePage = 437;
        else if (word == "pca")
            m_documentCodePage = 850;
        else if (word == "ansi")
            m_documentCodePage = 1252;
    }
    if (word == "deff" && parameter) {
        m_defaultFont = *parameter;
        return;
    }
    if (word == "f" && parameter) {
        // The font applies to this group and its children; `textByte` starts a new byte run when
        // the resulting code page differs.
        group.font = *parameter;
        return;
    }
    if (word == "uc") {
        group.ucSkip = std::clamp(parameter.value_or(1), 0, 16);
        return;
    }
    if (word == "upr") {
        group.uprPending = true;
        return;
    }
    // Because children copy the flag, the whole destination subtree is skipped, and closing the
    // group restores the parent's setting.
    if (isSkippedDestination(word)) {
        group.skip = true;
        return;
    }
    if (skipping())
        return;

    if (word == "u" && parameter) {
        const int value = *parameter < 0 ? *parameter + 65536 : *parameter;
        if (value >= 0 && value <= 0xFFFF) {
            appendUnit(static_cast<char16_t>(value));
        } else if (value <= 0x10FFFF) {
            // Not how the format counts, but some writers put whole code points here.
            const char32_t codePoint = static_cast<char32_t>(value);
            appendUnit(QChar::highSurrogate(codePoint));
            appendUnit(QChar::lowSurrogate(codePoint));
        }
        // The fallback count is set even when the value was out of range and nothing was appended.
        m_pendingSkip = group.ucSkip;
        return;
    }
    if (word == "par" || word == "line" || word == "sect" || word == "page") {
        appendUnit(u'\n');
    } else if (word == "row") {
        // The tab after a row's last cell would only trail the line.
        flushBytes();
        if (m_out.endsWith(u'\t'))
            m_out.chop(1);
        appendUnit(u'\n');
    } else if (word == "tab" || word == "cell" || word == "nestcell") {
        appendUnit(u'\t');
    } else if (const auto symbol = symbolFor(word)) {
        appendUnit(*symbol);
    }
}

void Reader::textByte(char byte)
{
    if (m_groups.empty())
        return;
    if (m_pendingSkip > 0) {
        --m_pendingSkip;
        return;
    }
    if (skipping())
        return;
    const unsigned char value = static_cast<unsigned char>(byte);
    // Control bytes other than tab are dropped. Raw line breaks never arrive here because `read`
    // discards them.
    if (value < 0x20 && value != '\t')
        return;
    const int codePage = currentCodePage();
    // A run is decoded with a single decoder, so it has to end when the code page changes.
    if (!m_bytes.isEmpty() && codePage != m_bytesCodePage)
        flushBytes();
    m_bytesCodePage = codePage;
    m_bytes.append(byte);
}

void Reader::appendUnit(char16_t unit)
{
    // Flushing before appending keeps the decoded bytes ahead of the new character in the output.
    flushBytes();
    m_out.append(QChar(unit));
}

void Reader::flushBytes()
{
    if (m_bytes.isEmpty())
        return;
    m_out.append(decode(m_bytes, m_bytesCodePage));
    m_bytes.clear();
}

int Reader::codePageOfFont(int font) const
{
    // A font's "\cpg" wins over its "\fcharset". The result is 0 when neither is known or the
    // charset is not mapped.
    if (const auto codePage = m_fontCodePages.constFind(font); codePage != m_fontCodePages.cend())
        return *codePage;
    if (const auto charset = m_fontCharsets.constFind(font); charset != m_fontCharsets.cend())
        return codePageOfCharset(*charset);
    return 0;
}

int Reader::currentCodePage() const
{
    // The group's font is used, else the "\deff" font; with neither, or with a font of unknown
    // code page, the document code page applies.
    const int font = m_groups.back().font >= 0 ? m_groups.back().font : m_defaultFont;
    const int codePage = font >= 0 ? codePageOfFont(font) : 0;
    return codePage != 0 ? codePage : m_documentCodePage;
}

QString Reader::decode(QByteArrayView bytes, int codePage)
{
    auto decoder = m_decoders.find(codePage);
    if (decoder == m_decoders.end()) {
        const char *name = codecName(codePage);
        // Unnamed code pages, and codecs this build lacks, fall back to windows-1252. Being
        // stateless, each flush decodes on its own, so a multibyte character split across two
        // flushes is not joined.
        QStringDecoder created(name ? name : "windows-1252", QStringConverter::Flag::Stateless);
        if (!created.isValid())
            created = QStringDecoder("windows-1252", QStringConverter::Flag::Stateless);
        decoder = m_decoders.emplace(codePage, std::move(created)).first;
    }
    if (decoder->second.isValid())
        return decoder->second.decode(bytes);

    // Reached when the build's decoder does not even know windows-1252: bytes 0x80 to 0x9F come
    // from the table, and all other bytes map to the same code point.
    QString text;
    text.reserve(bytes.size());
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        text.append(value >= 0x80 && value < 0xA0 ? QChar(windows1252High[value - 0x80])
                                                  : QChar(value));
    }
    return text;
}

} // namespace

std::optional<QString> plainText(QByteArrayView rtf)
{
    qsizetype start = 0;
    // Only space, tab, CR and LF may come before "{\rtf".
    while (start < rtf.size()
           && (rtf[start] == ' ' || rtf[start] == '\t' || rtf[start] == '\r' || rtf[start] == '\n'))
        ++start;
    if (!rtf.sliced(start).startsWith("{\\rtf"))
        return std::nullopt;
    // The reader gets the input from "{\rtf" onward, so the first brace it looks for is at
    // position 0.
    return Reader(rtf.sliced(start)).read();
}

} // namespace RtfReader
