/*
 * Turns clipboard HTML bytes into a QString, then turns that markup into plain text. decode picks
 * the character set from a byte order mark, then from the zero bytes typical of UTF-16, then from
 * a <meta> declaration, and drops trailing NULs. plainText makes one pass with an Extractor: '<'
 * goes to markup(), '&' to characterReference() and every other character to text(). Pending-break
 * and pending-space state shared by these handlers collapses white space and turns block elements
 * into line breaks. Table cells are joined by tabs on one line, preformatted content keeps its
 * white space, and reading stops once the output passes maxOutputLength.
 */
#include "core/capture/HtmlReader.h"

#include <QStringDecoder>

#include <algorithm>
#include <array>

namespace HtmlReader {

namespace {

// ---------------------------------------------------------------------------------------------
// Character set

QStringConverter::Encoding unicodeEncodingFromZeros(QByteArrayView bytes)
{
    // Markup starts with ASCII ('<' or white space), so UTF-16 shows a zero byte in the first
    // pair: high byte second for little endian, first for big endian.
    if (bytes.size() >= 2) {
        // For example, a '<' stored as UTF-16 appears as 0x3C then 0x00 in little endian, and as
        // 0x00 then 0x3C in big endian.
        if (bytes[0] != 0 && bytes[1] == 0)
            return QStringConverter::Utf16LE;
        if (bytes[0] == 0 && bytes[1] != 0)
            return QStringConverter::Utf16BE;
    }
    // UTF-8 here only means that no sign of UTF-16 was found; decodeBytes then goes on to check
    // the <meta> declaration.
    return QStringConverter::Utf8;
}

// ---------------------------------------------------------------------------------------------
// Character references

struct NamedReference
{
    // The reference name without '&' or ';', matched with exact letter case.
    const char16_t *name;
    // The single UTF-16 unit the name stands for; every entry in the table fits in one unit.
    char16_t character;
};

// The references found in real clipboard HTML: markup escapes, Latin-1, typography, arrows and
// common symbols. An unknown name stays in the text as written.
constexpr NamedReference namedReferences[] = {
    { u"amp", u'&' },      { u"lt", u'<' },       { u"gt", u'>' },       { u"quot", u'"' },
    { u"apos", u'\'' },    { u"nbsp", 0x00A0 },   { u"iexcl", 0x00A1 },  { u"cent", 0x00A2 },
    { u"pound", 0x00A3 },  { u"curren", 0x00A4 }, { u"yen", 0x00A5 },    { u"brvbar", 0x00A6 },
    { u"sect", 0x00A7 },   { u"uml", 0x00A8 },    { u"copy", 0x00A9 },   { u"ordf", 0x00AA },
    { u"laquo", 0x00AB },  { u"not", 0x00AC },    { u"shy", 0x00AD },    { u"reg", 0x00AE },
    { u"macr", 0x00AF },   { u"deg", 0x00B0 },    { u"plusmn", 0x00B1 }, { u"sup2", 0x00B2 },
    { u"sup3", 0x00B3 },   { u"acute", 0x00B4 },  { u"micro", 0x00B5 },  { u"para", 0x00B6 },
    { u"middot", 0x00B7 }, { u"cedil", 0x00B8 },  { u"sup1", 0x00B9 },   { u"ordm", 0x00BA },
    { u"raquo", 0x00BB },  { u"frac14", 0x00BC }, { u"frac12", 0x00BD }, { u"frac34", 0x00BE },
    { u"iquest", 0x00BF }, { u"Agrave", 0x00C0 }, { u"Aacute", 0x00C1 }, { u"Acirc", 0x00C2 },
    { u"Atilde", 0x00C3 }, { u"Auml", 0x00C4 },   { u"Aring", 0x00C5 },  { u"AElig", 0x00C6 },
    { u"Ccedil", 0x00C7 }, { u"Egrave", 0x00C8 }, { u"Eacute", 0x00C9 }, { u"Ecirc", 0x00CA },
    { u"Euml", 0x00CB },   { u"Igrave", 0x00CC }, { u"Iacute", 0x00CD }, { u"Icirc", 0x00CE },
    { u"Iuml", 0x00CF },   { u"ETH", 0x00D0 },    { u"Ntilde", 0x00D1 }, { u"Ograve", 0x00D2 },
    { u"Oacute", 0x00D3 }, { u"Ocirc", 0x00D4 },  { u"Otilde", 0x00D5 }, { u"Ouml", 0x00D6 },
    { u"times", 0x00D7 },  { u"Oslash", 0x00D8 }, { u"Ugrave", 0x00D9 }, { u"Uacute", 0x00DA },
    { u"Ucirc", 0x00DB },  { u"Uuml", 0x00DC },   { u"Yacute", 0x00DD }, { u"THORN", 0x00DE },
    { u"szlig", 0x00DF },  { u"agrave", 0x00E0 }, { u"aacute", 0x00E1 }, { u"acirc", 0x00E2 },
    { u"atilde", 0x00E3 }, { u"auml", 0x00E4 },   { u"aring", 0x00E5 },  { u"aelig", 0x00E6 },
    { u"ccedil", 0x00E7 }, { u"egrave", 0x00E8 }, { u"eacute", 0x00E9 }, { u"ecirc", 0x00EA },
    { u"euml", 0x00EB },   { u"igrave", 0x00EC }, { u"iacute", 0x00ED }, { u"icirc", 0x00EE },
    { u"iuml", 0x00EF },   { u"eth", 0x00F0 },    { u"ntilde", 0x00F1 }, { u"ograve", 0x00F2 },
    { u"oacute", 0x00F3 }, { u"ocirc", 0x00F4 },  { u"otilde", 0x00F5 }, { u"ouml", 0x00F6 },
    { u"divide", 0x00F7 }, { u"oslash", 0x00F8 }, { u"ugrave", 0x00F9 }, { u"uacute", 0x00FA },
    { u"ucirc", 0x00FB },  { u"uuml", 0x00FC },   { u"yacute", 0x00FD }, { u"thorn", 0x00FE },
    { u"yuml", 0x00FF },   { u"OElig", 0x0152 },  { u"oelig", 0x0153 },  { u"Scaron", 0x0160 },
    { u"scaron", 0x0161 }, { u"Yuml", 0x0178 },   { u"fnof", 0x0192 },   { u"circ", 0x02C6 },
    { u"tilde", 0x02DC },  { u"ensp", 0x2002 },   { u"emsp", 0x2003 },   { u"thinsp", 0x2009 },
    { u"zwnj", 0x200C },   { u"zwj", 0x200D },    { u"lrm", 0x200E },    { u"rlm", 0x200F },
    { u"ndash", 0x2013 },  { u"mdash", 0x2014 },  { u"lsquo", 0x2018 },  { u"rsquo", 0x2019 },
    { u"sbquo", 0x201A },  { u"ldquo", 0x201C },  { u"rdquo", 0x201D },  { u"bdquo", 0x201E },
    { u"dagger", 0x2020 }, { u"Dagger", 0x2021 }, { u"bull", 0x2022 },   { u"hellip", 0x2026 },
    { u"permil", 0x2030 }, { u"prime", 0x2032 },  { u"lsaquo", 0x2039 }, { u"rsaquo", 0x203A },
    { u"euro", 0x20AC },   { u"trade", 0x2122 },  { u"larr", 0x2190 },   { u"rarr", 0x2192 },
    { u"minus", 0x2212 },
};

// Names a browser also accepts without the closing semicolon.
constexpr std::array<const char16_t *, 7> legacyNames { u"amp",  u"lt",   u"gt", u"quot",
                                                        u"nbsp", u"copy", u"reg" };

// A linear search of the table in which the first exact, case-sensitive match wins, so "AMP" finds
// nothing.
std::optional<char16_t> namedCharacter(QStringView name)
{
    for (const NamedReference &reference : namedReferences)
        if (name == QStringView(reference.name))
            return reference.character;
    return std::nullopt;
}

// Code points 0x80-0x9F in a numeric reference mean Windows-1252 characters.
constexpr std::array<char16_t, 32> windows1252High {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178
};

// Only the ASCII letters count, so a tag name or reference name never starts with an accented
// letter.
bool isAsciiAlpha(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

bool isAsciiAlnum(QChar c)
{
    return isAsciiAlpha(c) || (c.unicode() >= u'0' && c.unicode() <= u'9');
}

// This is HTML's own white space set; Unicode spaces such as U+00A0 are not in it, so a
// non-breaking space stays in the text as a visible character.
bool isHtmlSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\t' || u == u'\n' || u == u'\r' || u == u'\f';
}

// ---------------------------------------------------------------------------------------------
// Elements

enum class Element {
    other,
    block, // one line break before and after
    paragraph, // a blank line before and after
    // Always writes one line feed at once, even at the start of the output.
    lineBreak,
    // Starts a new line and resets the row's cell count.
    tableRow,
    // Separated by a tab from the earlier cells of its row.
    tableCell,
    // White space inside is copied as written.
    preformatted,
    textArea,
    hidden, // content dropped
};

// Maps a lower-cased tag name to its layout role; any name that is not listed is other and adds no
// breaks.
Element elementOf(const QString &name)
{
    static constexpr QStringView blocks[] = {
        u"address",  u"article",    u"aside",   u"blockquote", u"body",   u"caption", u"center",
        u"dd",       u"details",    u"dialog",  u"dir",        u"div",    u"dl",      u"dt",
        u"fieldset", u"figcaption", u"figure",  u"footer",     u"form",   u"h1",      u"h2",
        u"h3",       u"h4",         u"h5",      u"h6",         u"header", u"hgroup",  u"hr",
        u"html",     u"legend",     u"li",      u"main",       u"menu",   u"nav",     u"ol",
        u"option",   u"section",    u"summary", u"table",      u"tbody",  u"tfoot",   u"thead",
        u"ul"
    };
    if (name == u"p")
        return Element::paragraph;
    if (name == u"br")
        return Element::lineBreak;
    if (name == u"tr")
        return Element::tableRow;
    if (name == u"td" || name == u"th")
        return Element::tableCell;
    if (name == u"pre" || name == u"listing" || name == u"xmp")
        return Element::preformatted;
    if (name == u"textarea")
        return Element::textArea;
    if (name == u"script" || name == u"style" || name == u"title" || name == u"template"
        || name == u"noscript")
        return Element::hidden;
    if (std::find(std::begin(blocks), std::end(blocks), QStringView(name)) != std::end(blocks))
        return Element::block;
    return Element::other;
}

// A single forward pass over the markup, with m_pos as the read position in m_in. Line breaks and
// single spaces are held pending and written only before the next visible character, so pending
// breaks or spaces left at the end never reach the output.
class Extractor
{
public:
    // Holds only a view, so the markup must outlive the Extractor; plainText() meets this by
    // running it at once.
    explicit Extractor(QStringView html)
        : m_in(html)
    { }

    QString run();

private:
    // Checked only between steps of run(), and one step may append several units (breaks or a
    // surrogate pair), so the output can go slightly past the limit.
    bool full() const { return m_out.size() > maxOutputLength; }
    void text(QChar c);
    void character(char32_t codePoint);
    void requireBreaks(int count);
    void flushBreaks();
    void characterReference();
    void markup();
    void skipPast(QStringView terminator);
    void skipHiddenContent(const QString &name);
    void startTag(const QString &name);
    void endTag(const QString &name);

    QStringView m_in;
    // Each handler advances this past exactly what it consumed.
    qsizetype m_pos = 0;
    QString m_out;
    // The line feeds owed before the next visible character; the largest request wins rather than
    // the sum.
    int m_pendingBreaks = 0;
    // One space owed before the next visible character, set when a run of white space collapses.
    bool m_pendingSpace = false;
    // The nesting depth of pre, listing, xmp and textarea; above zero, white space is copied
    // unchanged.
    int m_preformatted = 0;
    // Counts the cells started in the current row, so that the second and later cells get a tab
    // before them.
    int m_cellsInRow = 0;
    int m_cellDepth = 0; // 1 inside a table cell: blocks there do not break the row's line
};

QString Extractor::run()
{
    // The size limit is tested between tokens, so a very long document stops early instead of
    // being read to its end.
    while (m_pos < m_in.size() && !full()) {
        const QChar c = m_in[m_pos];
        if (c == u'<') {
            markup();
        } else if (c == u'&') {
            characterReference();
        } else {
            // Any other character, white space included, goes through text() one UTF-16 unit at a
            // time.
            ++m_pos;
            text(c);
        }
    }
    return m_out;
}

void Extractor::requireBreaks(int count)
{
    // Inside a cell a block asks only for a space, which keeps the row on one line; for example,
    // <td><p>a</p><p>b</p></td> gives "a b".
    if (m_cellDepth > 0) {
        if (!m_out.isEmpty() && !m_out.endsWith(u'\n') && !m_out.endsWith(u'\t'))
            m_pendingSpace = true;
        return;
    }
    // Taking the larger count means </p><div> owes two breaks, not three.
    m_pendingBreaks = std::max(m_pendingBreaks, count);
    m_pendingSpace = false;
}

void Extractor::flushBreaks()
{
    // No breaks are written at the very start of the output, so leading blocks never produce blank
    // lines.
    if (m_pendingBreaks > 0 && !m_out.isEmpty())
        m_out.append(QString(m_pendingBreaks, u'\n'));
    m_pendingBreaks = 0;
}

void Extractor::text(QChar c)
{
    // NUL characters are dropped in every mode.
    if (c.isNull())
        return;
    if (m_preformatted > 0) {
        if (c == u'\r') {
            // CR LF and a lone CR are both one line break.
            if (m_pos < m_in.size() && m_in[m_pos] == u'\n')
                return;
            c = u'\n';
        }
        // In preformatted content every character is copied as it is, after any breaks still owed
        // from the opening tag.
        flushBreaks();
        m_out.append(c);
        return;
    }
    // A run of white space collapses into one pending space, and no space is owed at the start of
    // the output or right after a line feed or tab.
    if (isHtmlSpace(c)) {
        if (!m_out.isEmpty() && !m_out.endsWith(u'\n') && !m_out.endsWith(u'\t'))
            m_pendingSpace = true;
        return;
    }
    // A pending break wins over a pending space; for example, "a</div> b" gives "a\nb".
    if (m_pendingBreaks > 0 && !m_out.isEmpty()) {
        flushBreaks();
    } else if (m_pendingSpace) {
        m_out.append(u' ');
    }
    m_pendingBreaks = 0;
    m_pendingSpace = false;
    m_out.append(c);
}

void Extractor::character(char32_t codePoint)
{
    // NUL, values above U+10FFFF and surrogate code points all become U+FFFD.
    if (codePoint == 0 || codePoint > 0x10FFFF || QChar::isSurrogate(codePoint))
        codePoint = QChar::ReplacementCharacter;
    else if (codePoint >= 0x80 && codePoint <= 0x9F)
        codePoint = windows1252High[codePoint - 0x80];
    // A supplementary character goes in as a surrogate pair; for example, &#x1F600; gives 0xD83D
    // then 0xDE00. The high half passes through text() so that owed breaks or spaces come first,
    // and the low half is appended directly after it.
    if (QChar::requiresSurrogates(codePoint)) {
        text(QChar(QChar::highSurrogate(codePoint)));
        m_out.append(QChar(QChar::lowSurrogate(codePoint)));
    } else {
        const QChar c(static_cast<char16_t>(codePoint));
        // A referenced space is still white space outside <pre>; a non-breaking one is not.
        text(c);
    }
}

void Extractor::characterReference()
{
    // Kept so that a failed reference can rewind to just after the '&'.
    const qsizetype start = m_pos;
    ++m_pos; // '&'
    if (m_pos < m_in.size() && m_in[m_pos] == u'#') {
        ++m_pos;
        // An 'x' or 'X' after "&#" selects hexadecimal digits.
        const bool hex = m_pos < m_in.size() && (m_in[m_pos] == u'x' || m_in[m_pos] == u'X');
        if (hex)
            ++m_pos;
        char32_t value = 0;
        qsizetype digits = 0;
        while (m_pos < m_in.size()) {
            const char16_t u = m_in[m_pos].unicode();
            int digit = -1;
            if (u >= u'0' && u <= u'9')
                digit = u - u'0';
            else if (hex && u >= u'a' && u <= u'f')
                digit = u - u'a' + 10;
            else if (hex && u >= u'A' && u <= u'F')
                digit = u - u'A' + 10;
            if (digit < 0)
                break;
            // Clamping at 0x110000 keeps a long run of digits from overflowing while still leaving
            // the value out of range, so character() replaces it; for example, &#99999999; gives
            // U+FFFD.
            value = std::min<char32_t>(value * (hex ? 16 : 10) + digit, 0x110000);
            ++digits;
            ++m_pos;
        }
        // A bare "&#" or "&#x" with no digits is literal text: only the '&' is written, and
        // scanning resumes right after it.
        if (digits == 0) {
            m_pos = start + 1;
            text(u'&');
            return;
        }
        // The semicolon is optional for numeric references; for example, "&#65x" gives "Ax".
        if (m_pos < m_in.size() && m_in[m_pos] == u';')
            ++m_pos;
        character(value);
        return;
    }

    qsizetype end = m_pos;
    // The name is scanned as at most 32 ASCII letters and digits.
    while (end < m_in.size() && end - m_pos < 32 && isAsciiAlnum(m_in[end]))
        ++end;
    const QStringView name = m_in.sliced(m_pos, end - m_pos);
    // A name followed by ';' is looked up in the full table; an unknown name falls through to the
    // legacy check.
    if (end < m_in.size() && m_in[end] == u';') {
        if (const auto c = namedCharacter(name)) {
            m_pos = end + 1;
            character(*c);
            return;
        }
    }
    // Without a semicolon, a legacy name at the start of the name is decoded and the rest stays as
    // text; for example, "&copyx" gives "©x" and "&amplifier" gives "&lifier".
    for (const char16_t *legacy : legacyNames) {
        const QStringView legacyName(legacy);
        if (name.startsWith(legacyName)) {
            m_pos += legacyName.size();
            // The lookup cannot fail here, because every legacy name is also in the table.
            character(*namedCharacter(legacyName));
            return;
        }
    }
    // This is not a reference, so the '&' is literal and the characters after it are read again as
    // ordinary text.
    m_pos = start + 1;
    text(u'&');
}

void Extractor::skipPast(QStringView terminator)
{
    // An unterminated comment or declaration swallows the rest of the input.
    const qsizetype found = m_in.indexOf(terminator, m_pos);
    m_pos = found < 0 ? m_in.size() : found + terminator.size();
}

void Extractor::markup()
{
    const qsizetype start = m_pos;
    ++m_pos; // '<'
    // Comments are skipped up to "-->", and markup that starts with "<!" or "<?" is skipped up to
    // the next '>'.
    if (m_in.sliced(m_pos).startsWith(u"!--")) {
        m_pos += 3;
        skipPast(u"-->");
        return;
    }
    if (m_pos < m_in.size() && (m_in[m_pos] == u'!' || m_in[m_pos] == u'?')) {
        skipPast(u">");
        return;
    }
    // A '/' right after '<' marks an end tag.
    const bool closing = m_pos < m_in.size() && m_in[m_pos] == u'/';
    if (closing)
        ++m_pos;
    if (m_pos >= m_in.size() || !isAsciiAlpha(m_in[m_pos])) {
        // Not a tag: "a < b" or a stray "</ ".
        m_pos = start + 1;
        text(u'<');
        return;
    }
    const qsizetype nameStart = m_pos;
    // Tag names may contain letters, digits, '-' and ':'.
    while (m_pos < m_in.size()
           && (isAsciiAlnum(m_in[m_pos]) || m_in[m_pos] == u'-' || m_in[m_pos] == u':'))
        ++m_pos;
    // Lower-casing lets elementOf() match "<BR>" as well as "<br>".
    const QString name = m_in.sliced(nameStart, m_pos - nameStart).toString().toLower();

    // Attributes: quoted values may hold '>'.
    bool afterEquals = false;
    // The loop only tracks whether a quote opens a value (after '=', with spaces allowed between
    // them), so a '>' inside title="a>b" does not end the tag.
    while (m_pos < m_in.size() && m_in[m_pos] != u'>') {
        const QChar c = m_in[m_pos++];
        if (afterEquals && (c == u'"' || c == u'\'')) {
            const qsizetype close = m_in.indexOf(c, m_pos);
            // An unclosed quote runs to the end of the input, and the tag is then dropped.
            m_pos = close < 0 ? m_in.size() : close + 1;
            afterEquals = false;
        } else if (c == u'=') {
            afterEquals = true;
        } else if (!isHtmlSpace(c)) {
            afterEquals = false;
        }
    }
    if (m_pos >= m_in.size())
        return; // a tag cut off at the end shows nothing
    ++m_pos; // '>'

    // The tag is acted on only after its closing '>' has been consumed, so each handler resumes
    // with the content that follows it.
    if (closing)
        endTag(name);
    else
        startTag(name);
}

void Extractor::skipHiddenContent(const QString &name)
{
    // Content up to the matching end tag is not shown (script and style hold no markup; for
    // the others a nested element of the same name is rare enough to ignore).
    while (m_pos < m_in.size()) {
        // Each "</" is checked for the element's name followed by '>', '/', white space or the end
        // of input, so "</scripts>" does not end a script.
        const qsizetype open = m_in.indexOf(u"</", m_pos);
        if (open < 0) {
            m_pos = m_in.size();
            return;
        }
        const qsizetype nameEnd = open + 2 + name.size();
        // Resuming just after a "</" that did not match keeps the scan moving forward.
        m_pos = open + 2;
        if (nameEnd <= m_in.size()
            && m_in.sliced(open + 2, name.size()).compare(name, Qt::CaseInsensitive) == 0
            && (nameEnd == m_in.size() || m_in[nameEnd] == u'>' || m_in[nameEnd] == u'/'
                || isHtmlSpace(m_in[nameEnd]))) {
            // The rest of the matching end tag, attributes included, is consumed.
            skipPast(u">");
            return;
        }
    }
}

void Extractor::startTag(const QString &name)
{
    switch (elementOf(name)) {
    case Element::hidden:
        // The start tag has already been consumed; everything up to its end tag is skipped.
        skipHiddenContent(name);
        break;
    case Element::lineBreak:
        // The line feed is written at once, after any owed breaks, so "<br><br>" gives an empty
        // line even where blocks would not.
        flushBreaks();
        m_out.append(u'\n');
        m_pendingSpace = false;
        break;
    case Element::paragraph:
        requireBreaks(2);
        break;
    case Element::block:
        requireBreaks(1);
        break;
    case Element::tableRow:
        // A new row also ends any open cell whose end tag was left out.
        m_cellDepth = 0;
        requireBreaks(1);
        m_cellsInRow = 0;
        break;
    case Element::tableCell:
        // A cell's end tag may be left out; the next cell ends it.
        m_cellDepth = 1;
        // The first cell of a row gets no tab, and each later cell drops pending breaks and gets
        // one; for example, <tr><td>a<td>b gives "a\tb".
        if (m_cellsInRow++ > 0) {
            // Cells of one row stay on one line, whatever blocks they hold.
            m_pendingBreaks = 0;
            m_pendingSpace = false;
            m_out.append(u'\t');
        }
        break;
    case Element::preformatted:
    case Element::textArea:
        requireBreaks(1);
        // Nested preformatted elements are counted, so an inner end tag does not end the outer
        // element's white space handling.
        ++m_preformatted;
        // A line feed right after the start tag belongs to the markup.
        if (m_pos < m_in.size() && m_in[m_pos] == u'\n')
            ++m_pos;
        else if (m_in.sliced(m_pos).startsWith(u"\r\n"))
            m_pos += 2;
        break;
    case Element::other:
        break;
    }
}

void Extractor::endTag(const QString &name)
{
    switch (elementOf(name)) {
    case Element::paragraph:
        requireBreaks(2);
        break;
    case Element::block:
        // Leaving a table also leaves any cell that was left open inside it.
        if (name == u"table")
            m_cellDepth = 0;
        requireBreaks(1);
        break;
    case Element::tableRow:
        m_cellDepth = 0;
        requireBreaks(1);
        break;
    case Element::preformatted:
    case Element::textArea:
        // The guard keeps a stray end tag from driving the depth below zero.
        if (m_preformatted > 0)
            --m_preformatted;
        requireBreaks(1);
        break;
    case Element::lineBreak: // "</br>" is read as <br> by browsers
        flushBreaks();
        m_out.append(u'\n');
        m_pendingSpace = false;
        break;
    case Element::tableCell:
        // Once a cell closes, blocks between cells break lines again.
        m_cellDepth = 0;
        break;
    case Element::hidden:
    case Element::other:
        break;
    }
}

QString decodeBytes(QByteArrayView bytes)
{
    // A byte order mark decides; then UTF-16 without one; then <meta charset>.
    if (const auto bom = QStringConverter::encodingForData(bytes)) {
        // A UTF-8 result is trusted only when the three-byte UTF-8 mark is really there; otherwise
        // detection goes on.
        if (*bom != QStringConverter::Utf8 || bytes.startsWith("\xEF\xBB\xBF")) {
            QStringDecoder decoder(*bom);
            return decoder.decode(bytes);
        }
    }
    // This point is reached only when no byte order mark was accepted.
    const QStringConverter::Encoding byZeros = unicodeEncodingFromZeros(bytes);
    if (byZeros != QStringConverter::Utf8) {
        QStringDecoder decoder(byZeros);
        return decoder.decode(bytes);
    }
    // An invalid decoder, meaning no usable declaration, also falls back to UTF-8 below.
    QStringDecoder declared = QStringDecoder::decoderForHtml(bytes);
    // A document whose bytes are 8-bit cannot really be UTF-16 or UTF-32, whatever its <meta>
    // says; browsers read such a declaration as UTF-8.
    const QString name =
        declared.isValid() ? QString::fromLatin1(declared.name()).toLower() : QString();
    if (!declared.isValid() || name.startsWith(u"utf-16") || name.startsWith(u"utf-32")) {
        QStringDecoder utf8(QStringConverter::Utf8);
        return utf8.decode(bytes);
    }
    // Any other declared character set, such as a legacy 8-bit one, decodes the whole buffer.
    return declared.decode(bytes);
}

} // namespace

QString decode(QByteArrayView bytes)
{
    // Trailing NULs are removed only after decoding, so a UTF-16 NUL is one unit rather than two
    // bytes.
    QString html = decodeBytes(bytes);
    // Terminating NULs (one byte, or one unit of UTF-16) are not part of the document.
    while (html.endsWith(QChar(0)))
        html.chop(1);
    return html;
}

QString plainText(QStringView html)
{
    // A fresh Extractor is made on each call, so no state carries over from one call to the next.
    return Extractor(html).run();
}

} // namespace HtmlReader
