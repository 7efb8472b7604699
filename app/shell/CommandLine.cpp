/*
 * Runs the read-only commands on the clip history and turns each outcome into printed text and an
 * exit code. run() parses the arguments, answers help and version itself, and hands any other
 * request to a Session. The Session resolves the data folder and database path, opens the store
 * read-only and dispatches on the command. Store errors thrown on the way are caught in
 * Session::run and become one line on the error stream with exit code 2. Each command writes
 * either one indented JSON document or aligned plain text, and clip, application and group text
 * passes through printable() before reaching the terminal.
 */
#include "app/shell/CommandLine.h"

#include "app/shell/CommandLineArguments.h"
#include "app/shell/HistoryJson.h"
#include "core/browse/RelativeTime.h"
#include "core/browse/SearchSyntax.h"
#include "core/store/BuildInfo.h"
#include "core/store/Connection.h"
#include "core/store/DataFolder.h"
#include "core/store/InsightsBuilder.h"
#include "core/store/StoredInstant.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocale>
#include <QStandardPaths>
#include <QTextStream>
#include <QTimeZone>

#include <memory>
#include <sqlite3.h>

namespace CommandLine {

namespace {

using Command = CommandLineRequest::Command;

// Exit code 1 marks an id of a clip or group that does not exist; 2 covers every other failure,
// from bad arguments to an unreadable database.
constexpr int exitNotFound = 1;
constexpr int exitFailure = 2;
// Widest title preview in list and stats rows, in UTF-16 units, ellipsis included.
constexpr qsizetype previewWidth = 72;

QString defaultDataDirectory()
{
    return DataFolder::defaultPath();
}

// The bidirectional formatting characters (embeddings, overrides, isolates and marks): in a
// terminal they reorder what follows them, so that a line can show other text than it holds.
bool isBidiControl(QChar c)
{
    // Single UTF-16 units suffice because every listed character lies below 0x10000.
    const char16_t u = c.unicode();
    return u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E)
        || (u >= 0x2066 && u <= 0x2069);
}

// Clip text comes from other programs: control characters (escape sequences above all) and
// bidirectional controls must not reach the terminal. Line breaks and tabs survive only where
// asked for.
QString printable(const QString &text, bool keepLineBreaks)
{
    // Characters are replaced one for one on a copy, so the result keeps the input's length and
    // shortened() can cut it by width afterwards.
    QString result = text;
    for (QChar &c : result) {
        // Even with keepLineBreaks a carriage return becomes a space, so it cannot send the cursor
        // back to overwrite the start of the line.
        if (keepLineBreaks && (c == u'\n' || c == u'\t'))
            continue;
        // On one-line output, breaks and tabs become spaces; other controls, Unicode line and
        // paragraph separators and bidi controls become U+FFFD, so their place stays visible.
        if (c == u'\n' || c == u'\t' || c == u'\r')
            c = u' ';
        else if (c.category() == QChar::Other_Control || c == QChar::LineSeparator
                 || c == QChar::ParagraphSeparator || isBidiControl(c))
            c = QChar::ReplacementCharacter;
    }
    return result;
}

// Longer text keeps width - 1 units plus an ellipsis: 100 units at width 72 give 71 and the
// ellipsis. If the last kept unit opens a surrogate pair it is dropped too, leaving 70, so no half
// pair is printed.
QString shortened(const QString &text, qsizetype width)
{
    if (text.size() <= width)
        return text;
    qsizetype cut = width - 1;
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut) + QChar(0x2026);
}

QString localTime(const QDateTime &instant)
{
    return QLocale().toString(instant.toLocalTime(), QLocale::ShortFormat);
}

void writeJson(QTextStream &out, const QJsonDocument &document)
{
    out << QString::fromUtf8(document.toJson(QJsonDocument::Indented));
}

// State of one command run: the two streams, the resolved folder and database path, and the store
// that open() sets; every command method relies on run() having opened it first.
class Session
{
public:
    Session(QTextStream &out, QTextStream &err)
        : m_out(out)
        , m_err(err)
    { }

    int run(const CommandLineRequest &request)
    {
        // An empty --data-dir means the default folder; making the path absolute lets messages and
        // the image paths printed by show name it in full.
        m_dataDir = QDir(request.dataDir.isEmpty() ? defaultDataDirectory() : request.dataDir)
                        .absolutePath();
        m_path = DataFolder::databasePath(m_dataDir);
        // A folder path that names an existing file is refused before the database path is looked
        // at; the --data-dir hint appears only when the user gave the folder.
        if (const QFileInfo folder(m_dataDir); folder.exists() && !folder.isDir()) {
            m_err << "quillet: " << m_dataDir
                  << " is a file, not a data folder; give the folder that holds clips.sqlite"
                  << (request.dataDir.isEmpty() ? "" : " (--data-dir DIR)") << Qt::endl;
            return exitFailure;
        }
        // A DatabaseError is worded by its SQLite code in report(), any other std::exception by
        // its text; both end with exit code 2.
        try {
            if (!open())
                return exitFailure;
            switch (request.command) {
            case Command::list:
                return list(request);
            case Command::show:
                return show(request);
            case Command::count:
                m_out << m_store->count() << Qt::endl;
                return 0;
            case Command::stats:
                return stats(request);
            case Command::groups:
                return groups(request);
            // CommandLine::run answers these before a Session exists, so they only complete the
            // switch.
            case Command::help:
            case Command::version:
                break;
            }
            return 0;
        } catch (const DatabaseError &error) {
            report(error);
        } catch (const std::exception &error) {
            m_err << "quillet: cannot read the history at " << m_path << ": " << error.what()
                  << Qt::endl;
        }
        return exitFailure;
    }

private:
    // Refuses, without writing anything, a missing or empty file and a file that holds no
    // history; then opens the store for reading.
    bool open()
    {
        const QFileInfo file(m_path);
        // A missing path and a zero-byte file both count as no history; a directory passes this
        // test, since isFile() is false, and is caught by the next one.
        if (!file.exists() || (file.isFile() && file.size() == 0)) {
            m_err << "No history at " << m_path << Qt::endl;
            return false;
        }
        if (!file.isFile()) {
            m_err << "quillet: " << m_path << " is not a file" << Qt::endl;
            return false;
        }
        // Reads only: nothing is migrated, measured or written (see ClipStore::openReadOnly).
        m_store = ClipStore::openReadOnly(m_path);
        return true;
    }

    // Not-a-database and corruption get their own wording, saying the file was left as it is; any
    // other code gets the generic message.
    void report(const DatabaseError &error)
    {
        switch (error.code()) {
        case SQLITE_NOTADB:
            m_err << "quillet: " << m_path << " is not a history database (" << error.message()
                  << "); it was left as it is" << Qt::endl;
            break;
        case SQLITE_CORRUPT:
            m_err << "quillet: the history database " << m_path << " is damaged ("
                  << error.message() << "); it was left as it is" << Qt::endl;
            break;
        default:
            m_err << "quillet: cannot read the history at " << m_path << ": " << error.message()
                  << Qt::endl;
            break;
        }
    }

    // Fetches and scans the whole group list; list() uses it to tell an unknown group (exit 1)
    // from a group with no clips (no rows, exit 0).
    bool groupExists(qint64 id) const
    {
        const QList<ClipCollection> groups = m_store->collections();
        return std::any_of(groups.cbegin(), groups.cend(),
                           [id](const ClipCollection &group) { return group.id == id; });
    }

    int list(const CommandLineRequest &request)
    {
        if (request.group && !groupExists(*request.group)) {
            m_err << "No group with id " << *request.group << " (see quillet groups)" << Qt::endl;
            return exitNotFound;
        }
        // The same UTC instant and system time zone feed the query and the relative time of every
        // row, so all rows are measured against one moment.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const ClipStore::Query query =
            SearchSyntax::query(request.search, request.filter, request.limit, request.group,
                                request.sort, now, QTimeZone::systemTimeZone());
        const QList<ClipItem> items = m_store->fetch(query);
        if (request.json) {
            writeJson(m_out, QJsonDocument(HistoryJson::clips(items)));
            return 0;
        }
        for (const ClipItem &item : items)
            m_out << line(item, now) << Qt::endl;
        return 0;
    }

    // A negative width in arg() pads on the right, a positive one on the left: the id is
    // right-aligned in 6 columns (42 becomes four spaces then 42), kind and relative time
    // left-aligned in 10 and 12, and a star marks a pinned clip. Application and source place
    // follow in parentheses, joined by a middle dot, only when either is known.
    static QString line(const ClipItem &item, const QDateTime &now)
    {
        QStringList source;
        // A name that is set but empty is skipped, adding no empty parentheses.
        if (item.sourceAppName && !item.sourceAppName->isEmpty())
            source << *item.sourceAppName;
        if (const auto place = item.sourceDisplayName())
            source << *place;
        const QString preview = shortened(printable(item.displayTitle(), false), previewWidth);
        return QStringLiteral("%1  %2  %3  %4  %5")
                   .arg(item.id.value_or(0), 6)
                   .arg(toString(item.kind), -10)
                   .arg(item.isPinned ? u"*"_qs : u" "_qs)
                   .arg(RelativeTime::string(item.lastUsedAt, now), -12)
                   .arg(preview)
            + (source.isEmpty() ? QString()
                                : u"  ("_qs + printable(source.join(u" · "_qs), false) + u")"_qs);
    }

    int show(const CommandLineRequest &request)
    {
        const std::optional<ClipItem> item = m_store->item(request.id);
        if (!item) {
            m_err << "No clip with id " << request.id << Qt::endl;
            return exitNotFound;
        }
        if (request.json) {
            writeJson(m_out, QJsonDocument(HistoryJson::clip(*item)));
            return 0;
        }
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Labels with their colon are padded to 14 columns; 'First copied:' is the longest at 13,
        // so every value starts after at least one space and all values line up.
        const auto field = [this](const QString &label, const QString &value) {
            m_out << QString(label + u':').leftJustified(14) << printable(value, false) << Qt::endl;
        };
        field(u"Clip"_qs, QString::number(*item->id));
        field(u"Kind"_qs, toString(item->kind));
        if (item->name)
            field(u"Name"_qs, *item->name);
        field(u"Pinned"_qs, item->isPinned ? u"yes"_qs : u"no"_qs);
        if (item->keyword)
            field(u"Keyword"_qs, *item->keyword);
        // Exactly one copy reads 'once'; any other count, 0 included, reads 'N times'.
        field(u"Copied"_qs,
              item->copyCount == 1 ? u"once"_qs : QString::number(item->copyCount) + u" times"_qs);
        field(u"First copied"_qs, localTime(item->createdAt));
        field(u"Last used"_qs,
              localTime(item->lastUsedAt) + u" ("_qs + RelativeTime::string(item->lastUsedAt, now)
                  + u")"_qs);
        field(u"Size"_qs, QLocale().formattedDataSize(item->byteSize));
        if (item->sourceAppName || item->sourceAppBundleID) {
            QString app = item->sourceAppName.value_or(*item->sourceAppBundleID);
            if (item->sourceAppName && item->sourceAppBundleID)
                app += u" ("_qs + *item->sourceAppBundleID + u")"_qs;
            field(u"Application"_qs, app);
        }
        if (item->sourceURL)
            field(u"Source"_qs, *item->sourceURL);
        if (item->sourceTitle)
            field(u"Title"_qs, *item->sourceTitle);
        if (item->imagePath) {
            // The stored image path is relative to the Images folder of the data folder; the full
            // path is printed, with 'width × height' when both sizes are known.
            QString image = QDir(m_dataDir).filePath(u"Images/"_qs + *item->imagePath);
            if (item->imageWidth && item->imageHeight)
                image += u", "_qs + QString::number(*item->imageWidth) + u" × "_qs
                    + QString::number(*item->imageHeight);
            field(u"Image"_qs, image);
        }
        QStringList groupNames;
        // Group names keep the order of collections(), filtered by this clip's membership ids; a
        // group without an id is never listed.
        const QSet<qint64> memberOf = m_store->collectionIDs(*item->id);
        for (const ClipCollection &group : m_store->collections()) {
            if (group.id && memberOf.contains(*group.id))
                groupNames << group.name;
        }
        if (!groupNames.isEmpty())
            field(u"Groups"_qs, groupNames.join(u", "_qs));
        // Clip text and recognised text print as blocks after a blank line, keeping line breaks
        // and tabs while other controls are still replaced.
        if (item->text)
            m_out << Qt::endl << printable(*item->text, true) << Qt::endl;
        if (item->ocrText)
            m_out << Qt::endl
                  << "Recognised text:" << Qt::endl
                  << printable(*item->ocrText, true) << Qt::endl;
        return 0;
    }

    int stats(const CommandLineRequest &request)
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // The images and thumbnails folders of the data folder go to the builder along with the
        // UTC instant and system time zone; the text output shows imageBytes as pictures on disk.
        const Insights insights =
            InsightsBuilder::build(*m_store,
                                   QStringList { QDir(m_dataDir).filePath(QString(DataFolder::imagesFolderName)),
                                                 QDir(m_dataDir).filePath(QString(DataFolder::thumbsFolderName)) },
                                   now, QTimeZone::systemTimeZone());
        if (request.json) {
            writeJson(m_out, QJsonDocument(HistoryJson::insights(insights)));
            return 0;
        }
        // Rows become 'label count' pairs joined by commas, or 'none' when empty; labels come from
        // clip data, so they are cleaned.
        const auto ranking = [](const QList<Insights::Count> &rows) {
            QStringList parts;
            for (const Insights::Count &row : rows)
                parts << printable(row.label, false) + u' ' + QString::number(row.count);
            return parts.isEmpty() ? u"none"_qs : parts.join(u", "_qs);
        };
        QStringList kinds;
        for (auto it = insights.byKind.cbegin(); it != insights.byKind.cend(); ++it)
            kinds << toString(it.key()) + u' ' + QString::number(it.value());
        // An hour such as 9 prints below as '09:00'; without one the row reads 'none'.
        const auto busiest = insights.busiestHour();

        m_out << "Clips:            " << insights.totalItems << Qt::endl
              << "Used this week:   " << insights.itemsThisWeek << Qt::endl
              << "Screenshots this week: " << insights.screenshotsThisWeek << Qt::endl
              << "Pinned:           " << insights.pinned << Qt::endl
              << "Snippets:         " << insights.snippets << Qt::endl
              << "Pictures on disk: " << QLocale().formattedDataSize(insights.imageBytes)
              << Qt::endl
              << "Past " << insights.windowDays << " days:" << Qt::endl
              << "  Applications:   " << ranking(insights.byApp) << Qt::endl
              << "  Sites:          " << ranking(insights.bySite) << Qt::endl
              << "  Kinds:          " << (kinds.isEmpty() ? u"none"_qs : kinds.join(u", "_qs))
              << Qt::endl
              << "  Busiest hour:   "
              << (busiest ? QStringLiteral("%1:00").arg(*busiest, 2, 10, QLatin1Char('0'))
                          : u"none"_qs)
              << Qt::endl;
        // Each most-reused row shows the copy count in 4 columns, the id in 6 and a shortened
        // title; the section is left out when empty.
        if (!insights.mostReused.isEmpty()) {
            m_out << "Most reused:" << Qt::endl;
            for (const ClipItem &item : insights.mostReused)
                m_out << QStringLiteral("  %1×  %2  %3")
                             .arg(item.copyCount, 4)
                             .arg(item.id.value_or(0), 6)
                             .arg(shortened(printable(item.displayTitle(), false), previewWidth))
                      << Qt::endl;
        }
        return 0;
    }

    int groups(const CommandLineRequest &request)
    {
        const QList<ClipCollection> groups = m_store->collections();
        if (request.json) {
            writeJson(m_out, QJsonDocument(HistoryJson::collections(groups)));
            return 0;
        }
        // value() gives 0 for a group with no entry, so an empty group prints '(0 clips)'; only
        // exactly 1 takes the singular.
        const QHash<qint64, int> sizes = m_store->collectionCounts();
        for (const ClipCollection &group : groups) {
            const int size = sizes.value(group.id.value_or(0));
            m_out << QStringLiteral("%1  %2  (%3)")
                         .arg(group.id.value_or(0), 6)
                         .arg(printable(group.name, false))
                         .arg(size == 1 ? u"1 clip"_qs : QString::number(size) + u" clips"_qs)
                  << Qt::endl;
        }
        return 0;
    }

    QTextStream &m_out;
    QTextStream &m_err;
    QString m_dataDir;
    QString m_path;
    std::shared_ptr<ClipStore> m_store;
};

} // namespace

// Decides from the command word alone, after leading --data-dir options, so later options are not
// validated here.
bool handles(const QStringList &arguments)
{
    const QString word = CommandLineArguments::commandWord(arguments);
    return CommandLineArguments::commands().contains(word) || word == u"--help" || word == u"-h"
        || word == u"--version";
}

// Help and version are answered before any data folder is touched, so they work when no history
// exists.
int run(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    const CommandLineArguments::Result parsed = CommandLineArguments::parse(arguments);
    if (!parsed.request) {
        err << "quillet: " << parsed.error << Qt::endl;
        return exitFailure;
    }
    if (parsed.request->command == Command::help) {
        out << CommandLineArguments::usage();
        // usage() ends with a plain newline rather than Qt::endl, so the stream is flushed here.
        out.flush();
        return 0;
    }
    if (parsed.request->command == Command::version) {
        out << "quillet " << BuildInfo::version << Qt::endl;
        return 0;
    }
    return Session(out, err).run(*parsed.request);
}

} // namespace CommandLine
