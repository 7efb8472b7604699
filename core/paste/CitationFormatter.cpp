/*
 * Builds a citation from a copied text or link and the page or file it came from. `source` turns
 * the item's stored address into a label for display, and `plain`, `markdown` and `richText` each
 * need both quotable text and a source, else give nullopt; `text` chooses between the first two.
 * `richText` renders the plain style twice, as RTF and as HTML, linking the label only for http,
 * https and file addresses. The helpers escape text for Markdown labels and targets, RTF and HTML.
 */
#include "core/paste/CitationFormatter.h"

#include "core/store/TextBreaks.h"

#include <QStringList>

namespace CitationFormatter {
namespace {

constexpr QStringView leftQuote = u"\u201C";
constexpr QStringView rightQuote = u"\u201D";
constexpr QStringView emDash = u"\u2014";

// Only text and link items qualify; the quote is trimmed at both ends, and a blank one gives
// nothing to cite.
std::optional<QString> quotableText(const ClipItem &item)
{
    if (item.kind != ClipKind::text && item.kind != ClipKind::link)
        return std::nullopt;
    const QString quote = item.text.value_or(QString()).trimmed();
    if (quote.isEmpty())
        return std::nullopt;
    return quote;
}

// `source` stores a title only when it is not blank, so a blank title falls back to the display
// form.
QString label(const CitationSource &source)
{
    return source.title.value_or(source.display);
}

// A file address's last path component, like a file manager shows it.
QString fileName(const QUrl &url)
{
    QString path = url.path(QUrl::FullyDecoded);
    // Trailing slashes go first, so "/home/a/b/" gives "b"; a path of only slashes ends as "/" and
    // is shown as such.
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    if (path == u"/")
        return path;
    return path.sliced(path.lastIndexOf(u'/') + 1);
}

// `text` split at every line break (CR LF counts once), empty lines kept.
QStringList splitLines(QStringView text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!TextBreaks::isLineBreak(text[i]))
            continue;
        lines.append(text.sliced(start, i - start).toString());
        // CR LF yields one break: "a\r\nb" splits into "a" and "b". The last segment is always
        // added, so a trailing break gives a final empty line.
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    lines.append(text.sliced(start).toString());
    return lines;
}

QString markdownLabel(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        // A link label must stay on one line, so breaks become spaces; backslash and brackets are
        // escaped so they cannot end the label early: "a]b" becomes "a\]b".
        if (TextBreaks::isLineBreak(c)) {
            out += u' ';
            continue;
        }
        if (c == u'\\' || c == u'[' || c == u']')
            out += u'\\';
        out += c;
    }
    return out;
}

QString markdownTarget(const QString &address)
{
    QString out = address;
    // Parentheses, spaces and angle brackets would end or break a Markdown link target, so they
    // are percent-encoded: "x (1)" becomes "x%20%281%29". The replacements add no character that a
    // later one rewrites.
    out.replace(u'(', u"%28"_qs).replace(u')', u"%29"_qs).replace(u' ', u"%20"_qs);
    out.replace(u'<', u"%3C"_qs).replace(u'>', u"%3E"_qs);
    return out;
}

bool mayLink(const QUrl &url)
{
    // Scheme compared case-insensitively, so "HTTPS" links as well.
    const QString scheme = url.scheme().toLower();
    return scheme == u"http" || scheme == u"https" || scheme == u"file";
}

// RTF text: specials escaped, line breaks as \par or \line, every non-ASCII UTF-16 unit as
// \uN? (N signed, as RTF wants), other control characters dropped.
QByteArray rtfEscaped(QStringView text)
{
    QByteArray out;
    out.reserve(text.size() + 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        switch (c) {
        case u'\\':
            out += "\\\\";
            continue;
        case u'{':
            out += "\\{";
            continue;
        case u'}':
            out += "\\}";
            continue;
        case u'\t':
            out += "\\tab ";
            continue;
        case u'\r':
            // CR LF makes one paragraph, not two.
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            out += "\\par\n";
            continue;
        case u'\n':
        case u'\f':
        case 0x0085:
        case 0x2029:
            out += "\\par\n";
            continue;
        case u'\v':
        case 0x2028:
            out += "\\line ";
            continue;
        default:
            break;
        }
        if (c < 0x20 || c == 0x7F)
            continue;
        if (c < 0x80) {
            out += char(c);
            continue;
        }
        out += "\\u" + QByteArray::number(int(qint16(c))) + '?';
    }
    return out;
}

QString htmlEscaped(QStringView text)
{
    QString out;
    out.reserve(text.size() + 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        switch (c.unicode()) {
        case u'&':
            out += u"&amp;";
            break;
        case u'<':
            out += u"&lt;";
            break;
        case u'>':
            out += u"&gt;";
            break;
        case u'"':
            out += u"&quot;";
            break;
        case u'\'':
            out += u"&#39;";
            break;
        case u'\r':
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            out += u"<br>";
            break;
        case u'\n':
        case u'\v':
        case u'\f':
        case 0x0085:
        case 0x2028:
        case 0x2029:
            out += u"<br>";
            break;
        default:
            // Tab passes through; other control characters are dropped.
            if ((c.unicode() < 0x20 && c != u'\t') || c.unicode() == 0x7F)
                break;
            out += c;
        }
    }
    return out;
}

// A font family as a CSS string inside an HTML attribute, and as an RTF font name.
QString cssFontFamily(const QString &family)
{
    QString out;
    for (QChar c : family) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            continue;
        if (c == u'\\' || c == u'\'')
            out += u'\\';
        out += c;
    }
    // Backslash and apostrophe are escaped before wrapping in single quotes; the caller then
    // HTML-escapes the whole string, so the quotes reach the attribute as &#39;.
    return u'\'' + out + u'\'';
}

QByteArray rtfFontName(const QString &family)
{
    QString cleaned = family;
    // A semicolon ends a font entry in the RTF font table, so it is removed from the name.
    cleaned.remove(u';');
    return rtfEscaped(cleaned);
}

} // namespace

std::optional<CitationSource> source(const ClipItem &item)
{
    if (!item.sourceURL || item.sourceURL->isEmpty())
        return std::nullopt;
    // Parsed in strict mode; an address that does not parse gives no source at all.
    const QUrl url(*item.sourceURL, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;

    CitationSource result;
    result.url = url;
    // The title is kept as stored, untrimmed; only its blankness is checked.
    if (item.sourceTitle && !item.sourceTitle->trimmed().isEmpty())
        result.title = *item.sourceTitle;
    if (url.isLocalFile()) {
        // Files are shown by name alone and flagged so Markdown leaves them unlinked.
        result.isFile = true;
        result.display = fileName(url);
        return result;
    }
    const QString host = url.host(QUrl::FullyDecoded);
    if (host.isEmpty()) {
        // An address without a host ("about:blank") is shown whole; its path is already in it.
        result.display = *item.sourceURL;
        return result;
    }
    const QString path = url.path(QUrl::FullyDecoded);
    result.display = host + (path == u"/" ? QString() : path);
    return result;
}

std::optional<QString> plain(const ClipItem &item)
{
    const auto quote = quotableText(item);
    const auto from = source(item);
    if (!quote || !from)
        return std::nullopt;
    const QString attribution = from->title ? *from->title + u", " + from->display : from->display;
    // For instance “Some text” on one line, then "— Title, example.com/a" on the next.
    return leftQuote + *quote + rightQuote + u"\n" + emDash + u' ' + attribution;
}

std::optional<QString> markdown(const ClipItem &item)
{
    const auto quote = quotableText(item);
    const auto from = source(item);
    if (!quote || !from)
        return std::nullopt;
    // Every line, empty ones included, gets "> ", keeping the block quote unbroken.
    QStringList lines = splitLines(*quote);
    for (QString &line : lines)
        line.prepend(u"> ");
    const QString name = markdownLabel(label(*from));
    const QString attribution =
        from->isFile ? name : u'[' + name + u"](" + markdownTarget(*item.sourceURL) + u')';
    // A lone ">" line separates the quote from the attribution inside the same block quote.
    return lines.join(u'\n') + u"\n>\n> " + emDash + u' ' + attribution;
}

std::optional<QString> text(const ClipItem &item, CitationFormat format)
{
    // Any format other than markdown gives the plain style.
    return format == CitationFormat::markdown ? markdown(item) : plain(item);
}

std::optional<CitationRichText> richText(const ClipItem &item, const QString &fontFamily)
{
    const auto quote = quotableText(item);
    const auto from = source(item);
    if (!quote || !from)
        return std::nullopt;
    const QString lead = leftQuote + *quote + rightQuote + u"\n" + emDash + u' ';
    const QString name = label(*from);
    const QString target = from->url.toString(QUrl::FullyEncoded);
    const bool linked = mayLink(from->url);

    CitationRichText rich;
    rich.rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\fnil\\fcharset0 "
        + rtfFontName(fontFamily) + ";}}\n\\f0\\fs26 " + rtfEscaped(lead);
    if (linked) {
        QByteArray quotedTarget = rtfEscaped(target);
        // A double quote would end the HYPERLINK argument, so any left after escaping is
        // percent-encoded.
        quotedTarget.replace('"', "%22");
        rich.rtf += "{\\field{\\*\\fldinst{HYPERLINK \"" + quotedTarget + "\"}}{\\fldrslt "
            + rtfEscaped(name) + "}}";
    } else {
        rich.rtf += rtfEscaped(name);
    }
    rich.rtf += "}";

    // The charset tag lets receivers read the fragment as UTF-8; pre-wrap keeps runs of spaces in
    // the quote visible.
    rich.html = u"<meta charset=\"utf-8\"><div style=\"font-family: "
        + htmlEscaped(cssFontFamily(fontFamily)) + u"; font-size: 13pt; white-space: pre-wrap;\">"
        + htmlEscaped(lead);
    if (linked)
        rich.html += u"<a href=\"" + htmlEscaped(target) + u"\">" + htmlEscaped(name) + u"</a>";
    else
        rich.html += htmlEscaped(name);
    rich.html += u"</div>";
    return rich;
}

} // namespace CitationFormatter
