/*
 * Splits an address text into views on its parts, drops query parameters and, on Amazon hosts,
 * "ref=" path segments, and joins what is left around the untouched parts. Parameter names are
 * lower-cased for every lookup, while kept parameters are copied as written. Ad-context keys go
 * only when an ad marker, or a utm_source of google, shows a paid click. clean and cleanedString
 * wrap cleanEncoded with parsing and fall back to their input when the result does not parse.
 */
#include "core/paste/LinkCleaner.h"

#include <QSet>
#include <QStringList>

#include <array>

namespace LinkCleaner {
namespace {

// These are matched as prefixes of the lower-cased name, so "UTM_Source" goes as well as
// "utm_medium".
constexpr std::array<QLatin1StringView, 12> trackingPrefixes {
    QLatin1StringView("utm_"),    QLatin1StringView("gad_"),   QLatin1StringView("hsa_"),
    QLatin1StringView("pk_"),     QLatin1StringView("piwik_"), QLatin1StringView("mtm_"),
    QLatin1StringView("matomo_"), QLatin1StringView("fb_"),    QLatin1StringView("trk_"),
    QLatin1StringView("vero_"),   QLatin1StringView("oly_"),   QLatin1StringView("_hs"),
};

const QSet<QString> &trackingKeys()
{
    // These are matched against the whole lower-cased name: "si" removes only a parameter named
    // exactly "si", not "site".
    static const QSet<QString> keys {
        u"fbclid"_qs,    u"gclid"_qs,
        u"gclsrc"_qs,    u"dclid"_qs,
        u"gbraid"_qs,    u"wbraid"_qs,
        u"msclkid"_qs,   u"yclid"_qs,
        u"twclid"_qs,    u"ttclid"_qs,
        u"li_fat_id"_qs, u"igshid"_qs,
        u"igsh"_qs,      u"mc_cid"_qs,
        u"mc_eid"_qs,    u"hsctatracking"_qs,
        u"ref_src"_qs,   u"ref_url"_qs,
        u"s_kwcid"_qs,   u"wickedid"_qs,
        u"_ga"_qs,       u"_gl"_qs,
        u"srsltid"_qs,   u"si"_qs,
        u"spm"_qs,       u"mkt_tok"_qs,
        u"ncid"_qs,      u"cmpid"_qs,
        u"ito"_qs,       u"zanpid"_qs,
        u"awc"_qs,       u"epik"_qs,
        u"sccid"_qs,     u"ck_subscriber_id"_qs,
        u"_bta_tid"_qs,  u"_bta_c"_qs,
        u"_openstat"_qs,
    };
    return keys;
}

const QSet<QString> &adMarkers()
{
    // Any of these marks a paid-ad click, which also removes the adContextKeys parameters.
    static const QSet<QString> keys {
        u"gclid"_qs,          u"gbraid"_qs, u"wbraid"_qs,  u"gad_source"_qs,
        u"gad_campaignid"_qs, u"dclid"_qs,  u"msclkid"_qs,
    };
    return keys;
}

const QSet<QString> &adContextKeys()
{
    static const QSet<QString> keys {
        u"keyword"_qs,         u"matchtype"_qs,  u"device"_qs,     u"network"_qs,
        u"adposition"_qs,      u"creative"_qs,   u"placement"_qs,  u"targetid"_qs,
        u"adgroupid"_qs,       u"campaignid"_qs, u"feeditemid"_qs, u"loc_physical_ms"_qs,
        u"loc_interest_ms"_qs, u"ad"_qs,         u"adid"_qs,       u"ad_id"_qs,
    };
    return keys;
}

const QSet<QString> &amazonOnlyKeys()
{
    static const QSet<QString> keys { u"tag"_qs };
    return keys;
}

// An address split the way RFC 3986 appendix B does, keeping every part's text as written.
struct Parts
{
    QStringView scheme; // without ":"
    bool hasScheme = false;
    QStringView authority; // without "//"
    bool hasAuthority = false;
    QStringView path;
    QStringView query; // without "?"
    bool hasQuery = false;
    QStringView fragment; // without "#"
    bool hasFragment = false;
};

Parts split(QStringView text)
{
    Parts parts;
    qsizetype pos = 0;
    const qsizetype n = text.size();
    auto isDelimiter = [](QChar c) { return c == u'/' || c == u'?' || c == u'#'; };

    qsizetype end = 0;
    while (end < n && text[end] != u':' && !isDelimiter(text[end]))
        ++end;
    // A scheme needs at least one character, and its colon must come before any '/', '?' or '#'.
    // "mailto:a?b" has the scheme "mailto", while "a/b:c" and ":x" have none.
    if (end < n && end > 0 && text[end] == u':') {
        parts.scheme = text.first(end);
        parts.hasScheme = true;
        pos = end + 1;
    }
    if (text.sliced(pos).startsWith(u"//")) {
        pos += 2;
        end = pos;
        while (end < n && !isDelimiter(text[end]))
            ++end;
        parts.authority = text.sliced(pos, end - pos);
        parts.hasAuthority = true;
        pos = end;
    }
    end = pos;
    while (end < n && text[end] != u'?' && text[end] != u'#')
        ++end;
    parts.path = text.sliced(pos, end - pos);
    pos = end;
    if (pos < n && text[pos] == u'?') {
        ++pos;
        end = pos;
        while (end < n && text[end] != u'#')
            ++end;
        parts.query = text.sliced(pos, end - pos);
        parts.hasQuery = true;
        pos = end;
    }
    if (pos < n && text[pos] == u'#') {
        parts.fragment = text.sliced(pos + 1);
        parts.hasFragment = true;
    }
    return parts;
}

// The host of an authority ("user:pw@host:port"), lower-cased; empty when there is none.
QString hostOf(QStringView authority)
{
    const qsizetype at = authority.lastIndexOf(u'@');
    QStringView host = at >= 0 ? authority.sliced(at + 1) : authority;
    // A bracketed IPv6 host keeps its brackets and loses only the port after ']': "[::1]:8080"
    // gives "[::1]". An unclosed bracket keeps the rest.
    if (host.startsWith(u'[')) {
        const qsizetype close = host.indexOf(u']');
        host = close >= 0 ? host.first(close + 1) : host;
    } else if (const qsizetype colon = host.indexOf(u':'); colon >= 0) {
        host = host.first(colon);
    }
    return host.toString().toLower();
}

bool isAmazonHost(const QString &host)
{
    const auto labels = QStringView(host).split(u'.', Qt::SkipEmptyParts);
    for (QStringView label : labels)
        if (label == u"amazon")
            return true;
    return false;
}

QString lowerName(QStringView parameter)
{
    const qsizetype equals = parameter.indexOf(u'=');
    // A parameter without '=' is all name, so "flag" and "flag=1" share the name "flag".
    return (equals >= 0 ? parameter.first(equals) : parameter).toString().toLower();
}

bool isTrackingName(const QString &name)
{
    for (QLatin1StringView prefix : trackingPrefixes)
        if (name.startsWith(prefix))
            return true;
    return trackingKeys().contains(name);
}

// The surviving parameters of `query`, joined again; nullopt when none survives.
std::optional<QString> cleanQuery(QStringView query, bool amazon)
{
    if (query.isEmpty())
        return std::nullopt;
    const QList<QStringView> parameters = query.split(u'&');
    QList<QString> names;
    names.reserve(parameters.size());
    bool adClick = false;
    for (QStringView parameter : parameters) {
        names.append(lowerName(parameter));
        if (adMarkers().contains(names.last()))
            adClick = true;
    }
    if (!adClick) {
        // Without a marker, "utm_source=google" in any letter case also counts as a paid click;
        // the value must be exactly that word, so "google.com" does not.
        for (qsizetype i = 0; i < parameters.size() && !adClick; ++i) {
            const qsizetype equals = parameters[i].indexOf(u'=');
            adClick = names[i] == u"utm_source" && equals >= 0
                && parameters[i].sliced(equals + 1).compare(u"google", Qt::CaseInsensitive) == 0;
        }
    }

    QStringList kept;
    for (qsizetype i = 0; i < parameters.size(); ++i) {
        const QString &name = names[i];
        // For example, "id=5&utm_source=x&gclid=1&keyword=shoes" keeps only "id=5". utm_source
        // goes by its prefix and gclid by its name. keyword goes because gclid made this an ad
        // click.
        if (isTrackingName(name) || (adClick && adContextKeys().contains(name))
            || (amazon && amazonOnlyKeys().contains(name)))
            continue;
        // Empty parameters from "a=1&&b=2" survive as empty strings, so the join restores "&&".
        kept.append(parameters[i].toString());
    }
    // A lone empty parameter would leave a bare "?", which is no query either.
    QString joined = kept.join(u'&');
    if (joined.isEmpty())
        return std::nullopt;
    return joined;
}

QString cleanAmazonPath(QStringView path)
{
    QStringList kept;
    // Splitting keeps the empty first segment, so "/dp/B0/ref=sr_1" becomes "/dp/B0" with its
    // leading slash.
    for (QStringView segment : path.split(u'/'))
        if (!segment.startsWith(u"ref="))
            kept.append(segment.toString());
    return kept.join(u'/');
}

} // namespace

QString cleanEncoded(const QString &address)
{
    const Parts parts = split(address);
    const bool amazon = parts.hasAuthority && isAmazonHost(hostOf(parts.authority));
    // Without a query or an Amazon host nothing can change, so the same string comes back.
    if (!parts.hasQuery && !amazon)
        return address;

    QString result;
    result.reserve(address.size());
    if (parts.hasScheme)
        result += parts.scheme + u':';
    if (parts.hasAuthority)
        result += u"//" + parts.authority;
    result += amazon ? cleanAmazonPath(parts.path) : parts.path.toString();
    if (parts.hasQuery) {
        if (const auto query = cleanQuery(parts.query, amazon))
            result += u'?' + *query;
    }
    if (parts.hasFragment)
        result += u'#' + parts.fragment;
    return result;
}

QUrl clean(const QUrl &url)
{
    if (!url.isValid())
        return url;
    // When the cleaned text equals the fully encoded one, url is returned as it is instead of a
    // re-parsed copy.
    const QString encoded = url.toString(QUrl::FullyEncoded);
    const QString cleaned = cleanEncoded(encoded);
    if (cleaned == encoded)
        return url;
    // Strict mode rejects a cleaned text that is not a well-formed URL, and the input is then
    // returned.
    QUrl result(cleaned, QUrl::StrictMode);
    return result.isValid() ? result : url;
}

QString cleanedString(const QString &text)
{
    // Capture takes a copied address for a link when it parses in tolerant mode (browsers put
    // characters such as "|" or "{" on the clipboard unencoded); the same mode here, so that
    // every stored link can be cleaned.
    const QUrl url(text, QUrl::TolerantMode);
    // Only absolute addresses with a host are cleaned, so "mailto:a@b?utm_source=x" and relative
    // text come back as given.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return text;
    const QString cleaned = cleanEncoded(text);
    // A cleaned text that no longer parses gives back the input unchanged.
    return QUrl(cleaned, QUrl::TolerantMode).isValid() ? cleaned : text;
}

bool isTracked(const QUrl &url)
{
    return clean(url) != url;
}

} // namespace LinkCleaner
