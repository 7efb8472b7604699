/*
 * Builds the problem-report mail link and finds the system's name for it. operatingSystemName()
 * reads an os-release file, prettyName() parses its KEY=value lines into a table, and unquote()
 * undoes each value's shell quoting. url() assembles the subject and body and percent-encodes them
 * into a mailto query.
 */
#include "app/shell/SupportEmail.h"

#include <QFile>
#include <QHash>
#include <QStringList>

namespace SupportEmail {
namespace {

// One os-release value: unquoted, or in single or double quotes; backslash escapes the next
// character outside single quotes.
QString unquote(QStringView raw)
{
    QString value;
    QChar quote;
    // Example: 'a b'"c\"d" yields a bc"d. A backslash inside single quotes, or as the last
    // character, is kept as a plain character.
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw[i];
        if (!quote.isNull() && c == quote) {
            quote = QChar();
        } else if (quote.isNull() && (c == u'"' || c == u'\'')) {
            quote = c;
        } else if (c == u'\\' && quote != u'\'' && i + 1 < raw.size()) {
            value += raw[++i];
        } else {
            value += c;
        }
    }
    return value;
}

} // namespace

QUrl url(const QString &appVersion, const QString &build, const QString &osName,
         const std::optional<QString> &model)
{
    const QString product = u"Quillet " + appVersion + u" (" + build + u')';
    const QString subject = product + u" problem report";
    QStringList lines { u"What happened:"_qs,   QString(), QString(),
                        u"What I expected:"_qs, QString(), QString(),
                        u"\u2014"_qs,           product,   osName };
    if (model && !model->isEmpty())
        lines.append(*model);
    const QString body = lines.join(u'\n');

    // Encode every reserved character, so a "+" is sent as "%2B" and never read as a space,
    // and each line feed as "%0A".
    const QByteArray query =
        "subject=" + QUrl::toPercentEncoding(subject) + "&body=" + QUrl::toPercentEncoding(body);
    QUrl link;
    link.setScheme(u"mailto"_qs);
    link.setPath(address);
    // StrictMode accepts the query only as valid percent-encoded text, which the full encoding
    // above provides. Non-ASCII text such as the em dash travels as its UTF-8 bytes.
    link.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return link;
}

std::optional<QString> prettyName(const QByteArray &osRelease)
{
    QHash<QString, QString> values;
    const QString text = QString::fromUtf8(osRelease);
    for (QStringView line : QStringView(text).split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        // A line without "=", or one starting with it, is skipped. A key that repeats keeps its
        // last value, since insert replaces.
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0)
            continue;
        values.insert(line.first(equals).toString(), unquote(line.sliced(equals + 1)));
    }
    const QString pretty = values.value(u"PRETTY_NAME"_qs).trimmed();
    if (!pretty.isEmpty())
        return pretty;
    const QString name = values.value(u"NAME"_qs).trimmed();
    const QString version = values.value(u"VERSION"_qs).trimmed();
    if (name.isEmpty())
        return std::nullopt;
    // Example: NAME=Foo and VERSION="2 (x)" with no PRETTY_NAME give "Foo 2 (x)"; NAME alone gives
    // "Foo".
    return version.isEmpty() ? name : name + u' ' + version;
}

QString operatingSystemName(const QString &root)
{
    // The slash is added only when missing, so "/" and "/tmp/root" both work as roots.
    const QString base = root.endsWith(u'/') ? root : root + u'/';
    for (const QString &relative : { u"etc/os-release"_qs, u"usr/lib/os-release"_qs }) {
        QFile file(base + relative);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // At most 64 KiB is read. A file that opens but yields no name falls through to the next
        // path, and then to "Linux".
        if (const auto name = prettyName(file.read(64 * 1024)))
            return *name;
    }
    return u"Linux"_qs;
}

} // namespace SupportEmail
