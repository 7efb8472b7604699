/*
 * Fills an SQLite clip history with synthetic rows that are the same from run to run. generate()
 * and appendClips() both pass each clip index to makeClip(), which draws every field from its own
 * splitmix64 stream seeded by that index. That makes a clip's content depend only on its number.
 * insert() writes one row with the program's column list and feeds its text to the search index.
 * generate() draws the creation and last-use times from a separate stream with a fixed seed, then
 * adds six collections and scattered members. cachedHistory() builds a file under a temporary name
 * and moves it into place once it is complete.
 */
#include "bench/HistoryGenerator.h"

#include "core/store/ClipItem.h"
#include "core/store/ClipStore.h"
#include "core/store/Connection.h"
#include "core/store/SearchIndex.h"
#include "core/store/Transaction.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTimeZone>

#include <array>
#include <cmath>
#include <stdexcept>

namespace HistoryGenerator {

namespace {

// splitmix64: tiny, fast and the same everywhere (std distributions differ between libraries).
class Random
{
public:
    // The seed becomes the state as it is, so equal seeds give equal sequences on every platform.
    explicit Random(quint64 seed)
        : m_state(seed)
    { }

    // Each call adds a fixed odd increment to the state and scrambles a copy with xor-shifts and
    // multiplies. The state alone decides every later value.
    quint64 next()
    {
        quint64 z = (m_state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Keeps the top 53 bits and scales them by 2^-53, which gives a double in [0, 1) that is
    // exactly representable.
    double real() { return double(next() >> 11) * 0x1.0p-53; }
    // Takes the remainder by n, so n must be positive. The result lies in [0, n).
    int below(int n) { return int(next() % quint64(n)); }
    bool chance(double p) { return real() < p; }
    // Skewed towards the front of a list: common words come up often, rare ones seldom.
    int zipf(int n) { return std::min(n - 1, int(n * real() * real())); }
    // Works for any container with std::size and operator[]. The container must not be empty,
    // because below(0) would take a remainder by zero.
    template<class List> const auto &pick(const List &list)
    {
        return list[size_t(below(int(std::size(list))))];
    }

private:
    quint64 m_state;
};

struct Language
{
    double weight;
    QStringList words; // most common first
};

// Built once, on the first call. The weights add up to 1.0, so sentence() picks each language in
// proportion to its weight. zipf() favours the front of each word list.
const std::array<Language, 10> &languages()
{
    static const std::array<Language, 10> table { {
        { 0.40,
          QStringLiteral("the and for with please meeting report notes project update "
                         "tomorrow today team review draft invoice budget customer release "
                         "schedule summary agenda question answer results quarterly "
                         "proposal contract shipping order address office weekend coffee "
                         "deadline feature design server network lunch travel flight hotel")
              .split(u' ') },
        { 0.15,
          QStringLiteral("und mit für bitte über heute morgen Woche Besprechung Bericht "
                         "Rechnung Größe Straße Übersicht Änderung möglich natürlich Grüße "
                         "schön Käse Müller Frühstück Lösung Prüfung Zeitplan Entwurf Kunde "
                         "Äpfel Öffnungszeiten Führerschein")
              .split(u' ') },
        { 0.12,
          QStringLiteral("le la et à pour avec très déjà où été réunion français garçon "
                         "façade élève hôtel château crème brûlée propos résumé facture "
                         "projet équipe délai naïve noël fenêtre forêt être après bientôt "
                         "voilà")
              .split(u' ') },
        { 0.10,
          QStringLiteral("el la y de para con mañana niño año canción corazón información "
                         "reunión factura señor está también aquí después pequeño España "
                         "teléfono dirección equipo proyecto gracias")
              .split(u' ') },
        { 0.05,
          QStringLiteral("i w na z jest spotkanie faktura dziękuję środa piątek zażółć "
                         "gęślą jaźń źródło łódź świat żółty ćma więcej przyjaciel")
              .split(u' ') },
        { 0.04,
          QStringLiteral("a v na je schůzka faktura děkuji město škola příliš žluťoučký "
                         "kůň úpěl ďábelské ódy řeka čtvrtek")
              .split(u' ') },
        { 0.03,
          QStringLiteral("và của cảm ơn hôm nay ngày mai họp báo cáo hóa đơn Tiếng Việt "
                         "người được")
              .split(u' ') },
        { 0.03,
          QStringLiteral("και το καλημέρα ευχαριστώ συνάντηση αναφορά τιμολόγιο σήμερα "
                         "αύριο ομάδα")
              .split(u' ') },
        { 0.05,
          QStringLiteral("и в на встреча отчёт счёт сегодня завтра спасибо проект команда "
                         "ёлка привет")
              .split(u' ') },
        { 0.03,
          QStringLiteral("ve bir için toplantı rapor fatura yarın bugün teşekkürler şirket "
                         "çalışma ılık öğrenci")
              .split(u' ') },
    } };
    return table;
}

// The weights add up to 0.97, so pickApp() sends the remaining 3 % of draws to the first entry.
struct App
{
    const char *bundleID; // nullptr: only a name is known
    const char *name;
    bool browser;
    double weight;
};

constexpr std::array<App, 12> apps { {
    { "firefox.desktop", "Firefox", true, 0.22 },
    { "org.chromium.Chromium", "Chromium", true, 0.14 },
    { "org.gnome.Terminal", "Terminal", false, 0.12 },
    { "code", "Visual Studio Code", false, 0.12 },
    { "libreoffice-writer", "LibreOffice Writer", false, 0.06 },
    { "org.gnome.TextEditor", "Text Editor", false, 0.06 },
    { "thunderbird", "Thunderbird", false, 0.06 },
    { "org.telegram.desktop", "Telegram", false, 0.05 },
    { "slack", "Slack", false, 0.05 },
    { "org.kde.konsole", "Konsole", false, 0.04 },
    { nullptr, "xterm", false, 0.03 },
    { "org.gnome.Nautilus", "Files", false, 0.02 },
} };

const QStringList &sites()
{
    static const QStringList list =
        QStringLiteral(
            "github.com en.wikipedia.org de.wikipedia.org stackoverflow.com news.ycombinator.com "
            "docs.python.org www.lemonde.fr www.spiegel.de elpais.com www.reddit.com "
            "mail.google.com www.youtube.com developer.mozilla.org doc.qt.io www.sqlite.org "
            "www.amazon.de www.booking.com maps.google.com www.bbc.co.uk www.wykop.pl")
            .split(u' ');
    return list;
}

const QStringList &identifiers()
{
    static const QStringList list =
        QStringLiteral(
            "userId parseHeader fetch_rows config buffer request handleClick max_retries session "
            "tokenizer payload response index_map retryCount worker queue cache_key render "
            "onSubmit timeout")
            .split(u' ');
    return list;
}

// Picks a language by walking the cumulative weights. For example, a draw of 0.5 is not below
// 0.40, leaves 0.10 after subtracting, and that is below 0.15, so the second table is chosen.
QString sentence(Random &random, int minWords, int maxWords)
{
    double choice = random.real();
    const Language *language = &languages().front();
    for (const Language &candidate : languages()) {
        if (choice < candidate.weight) {
            language = &candidate;
            break;
        }
        choice -= candidate.weight;
    }
    // The word count lies in [minWords, maxWords]. Both callers ask for at least two words, so
    // text[0] below always exists.
    const int words = minWords + random.below(maxWords - minWords + 1);
    QStringList parts;
    for (int i = 0; i < words; ++i) {
        // Each word is a number below 100000 4 % of the time, a zero-padded date-like token about
        // 1 % of the time, and otherwise a zipf-skewed word of the chosen language.
        if (random.chance(0.04))
            parts << QString::number(random.below(100000));
        else if (random.chance(0.01))
            parts << QStringLiteral("2024-%1-%2")
                         .arg(1 + random.below(12), 2, 10, QLatin1Char('0'))
                         .arg(1 + random.below(28), 2, 10, QLatin1Char('0'));
        else
            parts << language->words.at(random.zipf(int(language->words.size())));
    }
    QString text = parts.join(u' ');
    text[0] = text[0].toUpper();
    return text + (random.chance(0.8) ? u"."_qs : u"?"_qs);
}

QString prose(Random &random, int sentences)
{
    QStringList parts;
    for (int i = 0; i < sentences; ++i)
        parts << sentence(random, 4, 18);
    // One draw decides the separator for all of the prose, so about 30 % of multi-sentence texts
    // are broken into lines.
    return parts.join(random.chance(0.3) ? u"\n"_qs : u" "_qs);
}

QString code(Random &random)
{
    const QString a = random.pick(identifiers());
    const QString b = random.pick(identifiers());
    const QString n = QString::number(random.below(1000));
    // Six templates, each equally likely. Two identifiers and a number under 1000 are drawn before
    // the switch whether or not the template uses them, which keeps the number of draws fixed.
    switch (random.below(6)) {
    case 0:
        return u"for (int i = 0; i < "_qs + n + u"; ++i) {\n    "_qs + a + u"[i] = "_qs + b
            + u"(i);\n}"_qs;
    case 1:
        return u"def "_qs + a + u"("_qs + b + u"):\n    return "_qs + b + u" * "_qs + n + u"\n"_qs;
    case 2:
        return u"SELECT "_qs + a + u", COUNT(*) FROM "_qs + b
            + u" WHERE created_at > '2024-01-01' GROUP BY "_qs + a + u";"_qs;
    case 3:
        return u"git commit -m \"Fix "_qs + a + u" in "_qs + b + u"\""_qs;
    case 4:
        return u"const "_qs + a + u" = await fetch(`https://api.example.com/"_qs + b + u"?page="_qs
            + n + u"`);"_qs;
    default:
        return u"kubectl get pods -n "_qs + a + u" | grep "_qs + b;
    }
}

QString link(Random &random)
{
    const QString site = random.pick(sites());
    QStringList path;
    // The path has one to three segments, all taken from the first language's words.
    for (int i = 0, n = 1 + random.below(3); i < n; ++i)
        path << random.pick(languages().front().words);
    QString url = u"https://"_qs + site + u"/"_qs + path.join(u'/');
    // A quarter of the links each get tracking parameters, a search query or a fragment, and the
    // last quarter stay bare.
    switch (random.below(4)) {
    case 0:
        url += u"?utm_source=newsletter&utm_medium=email&utm_campaign="_qs
            + random.pick(languages().front().words) + u"&id="_qs
            + QString::number(random.next() % 1000000);
        break;
    case 1:
        url += u"?q="_qs + random.pick(languages().front().words) + u'+'
            + random.pick(languages().front().words) + u"&hl=de"_qs;
        break;
    case 2:
        url += u"#section-"_qs + QString::number(random.below(20));
        break;
    default:
        break;
    }
    return url;
}

QString hashOf(qint64 index)
{
    // The SHA-256 hex of "clip <index>" is 64 characters and distinct for each index. This keeps
    // the content hashes, and the picture paths built from them, unique across generate() and
    // appendClips().
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArray(QByteArray("clip ") + QByteArray::number(index)),
                                 QCryptographicHash::Sha256)
            .toHex());
}

// Same cumulative walk as in sentence(). Draws of 0.97 or more fall through to the first entry.
const App &pickApp(Random &random)
{
    double choice = random.real();
    for (const App &app : apps) {
        if (choice < app.weight)
            return app;
        choice -= app.weight;
    }
    return apps.front();
}

ClipItem makeClip(qint64 index, const QDateTime &createdAt, const QDateTime &lastUsedAt)
{
    // Seeded from the index alone, so the same index always yields the same clip. Adding, removing
    // or reordering any draw below changes every generated row.
    Random random(quint64(index) * 0x2545f4914f6cdd1dULL + 17);
    ClipItem item;
    item.contentHash = hashOf(index);
    item.createdAt = createdAt;
    item.lastUsedAt = lastUsedAt;

    // About 7 % of clips are images, 3 % screenshots, 18 % links and 72 % text.
    const double kind = random.real();
    if (kind < 0.07) {
        item.kind = ClipKind::image;
    } else if (kind < 0.10) {
        item.kind = ClipKind::screenshot;
    } else if (kind < 0.28) {
        item.kind = ClipKind::link;
        item.text = link(random);
    } else {
        item.kind = ClipKind::text;
        // Among text clips, 0.2 % are long prose of 100 to 699 sentences, 19.8 % code, 10 % an
        // identifier with a number, and the rest one to four sentences.
        const double shape = random.real();
        if (shape < 0.002)
            item.text = prose(random, 100 + random.below(600)); // a long text
        else if (shape < 0.20)
            item.text = code(random);
        else if (shape < 0.30)
            item.text = random.pick(identifiers()) + u' ' + QString::number(random.next() % 99999);
        else
            item.text = prose(random, 1 + random.below(4));
        // One text in ten also carries an HTML copy that wraps the escaped text in a paragraph.
        if (random.chance(0.1))
            item.html = u"<p>"_qs + item.text->toHtmlEscaped() + u"</p>"_qs;
    }

    // The else branch dereferences text, so it relies on isImageLike() holding exactly for the
    // kinds that set no text above.
    if (item.isImageLike()) {
        static constexpr std::array<std::pair<int, int>, 5> sizes {
            { { 1920, 1080 }, { 1440, 900 }, { 800, 600 }, { 512, 512 }, { 2560, 1440 } }
        };
        const auto [width, height] = random.pick(sizes);
        item.imagePath = item.contentHash + u".png"_qs;
        item.imageWidth = width;
        item.imageHeight = height;
        // A rough size of three tenths of a byte per pixel. For example, 1920 × 1080 gives 622080.
        // The largest size, 2560 × 1440, stays well inside int.
        item.byteSize = width * height * 3 / 10;
        // Screenshots get recognised text 80 % of the time and images 25 % of the time.
        if (random.chance(item.kind == ClipKind::screenshot ? 0.8 : 0.25))
            item.ocrText = prose(random, 1 + random.below(6));
        if (item.kind == ClipKind::screenshot)
            item.sourceURL = u"file:///home/user/Pictures/Screenshots/Screenshot from "_qs
                + createdAt.toString(u"yyyy-MM-dd hh-mm-ss"_qs) + u".png"_qs;
    } else {
        item.byteSize = int(item.text->toUtf8().size());
    }

    // Screenshots never get a source app. Other kinds get one 95 % of the time, and browser apps
    // also get a page link and title.
    if (item.kind != ClipKind::screenshot && random.chance(0.95)) {
        const App &app = pickApp(random);
        if (app.bundleID)
            item.sourceAppBundleID = QString::fromLatin1(app.bundleID);
        item.sourceAppName = QString::fromLatin1(app.name);
        if (app.browser) {
            item.sourceURL = link(random);
            item.sourceTitle = sentence(random, 2, 7);
        }
    }

    // Only clips used again after creation count as copied more than once. Since 20·u³ < 20, the
    // count lies in 2..21. For example, u = 0.5 gives 2 + 2 = 4.
    if (lastUsedAt > createdAt)
        item.copyCount = 2 + int(20 * std::pow(random.real(), 3));
    // Rare flags: 0.3 % pinned, 0.1 % with a keyword that is unique through the index, and 0.5 %
    // named.
    item.isPinned = random.chance(0.003);
    if (random.chance(0.001))
        item.keyword = u";k"_qs + QString::number(index);
    if (random.chance(0.005))
        item.name = sentence(random, 2, 4);
    return item;
}

// The bind order must match the column list one for one, 20 values in all. The search entry uses
// lastInsertRowId(), so it has to follow execute() on the same connection.
void insert(Connection &db, const ClipItem &item)
{
    Statement statement = db.prepare(
        u"INSERT INTO clip (kind, contentHash, text, rtf, html, imagePath, imageWidth, "
        u"imageHeight, sourceAppBundleID, sourceAppName, sourceURL, sourceTitle, isPinned, "
        u"createdAt, lastUsedAt, copyCount, ocrText, keyword, name, byteSize) "
        u"VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    statement.bindAll(toString(item.kind), item.contentHash, item.text, item.rtf, item.html,
                      item.imagePath, item.imageWidth, item.imageHeight, item.sourceAppBundleID,
                      item.sourceAppName, item.sourceURL, item.sourceTitle, item.isPinned,
                      item.createdAt, item.lastUsedAt, item.copyCount, item.ocrText, item.keyword,
                      item.name, item.byteSize);
    statement.execute();
    if (item.text) // as the store's own insert does
        SearchIndex::indexClip(db, db.lastInsertRowId(), *item.text);
}

// Two years of 730 days in seconds, 63072000: the oldest clip's age.
constexpr qint64 spanSeconds = 730LL * 24 * 3600;
// Rows per transaction, so a large history is written in a series of commits.
constexpr qint64 batch = 20000;

} // namespace

// A fixed UTC instant, so creation times do not depend on when the generator runs.
QDateTime referenceNow()
{
    return QDateTime(QDate(2026, 12, 1), QTime(12, 0), QTimeZone::utc());
}

void generate(const QString &path, qint64 clips)
{
    // The WAL and shared-memory companions are removed as well, so no stale journal can be
    // replayed into the new file.
    for (const QString &suffix : { u""_qs, u"-wal"_qs, u"-shm"_qs })
        QFile::remove(path + suffix);
    // Opening the store lays down its schema. The handle is released at once, so only the
    // connection below writes to the file.
    ClipStore::onDisk(path).reset(); // the program's own schema

    Connection db(path, Connection::Mode::readWrite);
    db.executeScript(u"PRAGMA synchronous = OFF"_qs);
    const QDateTime now = referenceNow();
    Random random(0x5eed);
    // Each pass covers up to batch indices, and the last pass is cut short by min(). For example,
    // 50000 clips are committed as 20000, 20000 and 10000.
    for (qint64 start = 0; start < clips; start += batch) {
        Transaction transaction(db, Transaction::Kind::immediate);
        for (qint64 index = start; index < std::min(clips, start + batch); ++index) {
            // Denser towards the present, like a real history that grew with use.
            const double x = double(index) / double(clips);
            // The age is span·(1−x)² plus up to ten minutes of jitter. Index 0 is 730 days old,
            // and x = 0.5 gives 182.5 days. Later indices therefore crowd near the present.
            const qint64 age =
                qint64(double(spanSeconds) * (1.0 - x) * (1.0 - x)) + random.below(600);
            const QDateTime createdAt = now.addSecs(-age);
            QDateTime lastUsedAt = createdAt;
            // A quarter of clips are used again, age·u³ after creation. Because u³ < 1, the last
            // use never passes the reference instant.
            if (random.chance(0.25))
                lastUsedAt = createdAt.addSecs(qint64(double(age) * std::pow(random.real(), 3)));
            insert(db, makeClip(index, createdAt, lastUsedAt));
        }
        transaction.commit();
    }

    // Six groups with a few clips each (about 0.4 % of the history).
    Transaction transaction(db, Transaction::Kind::immediate);
    const QStringList groups { u"Design"_qs,  u"Research"_qs, u"Travel"_qs,
                               u"Recipes"_qs, u"Snippets"_qs, u"Work"_qs };
    // Collections take sortOrder 1 to 6 and creation dates a day apart, starting 400 days back.
    for (int i = 0; i < groups.size(); ++i)
        db.prepare(u"INSERT INTO collection (name, createdAt, sortOrder) VALUES (?, ?, ?)")
            .bindAll(groups[i], now.addDays(-400 + i), i + 1)
            .execute();
    // Makes clips / 250 picks, and at least 10. For example, 100000 clips give 400 picks. Ids
    // 1..clips assume the freshly reset table numbered its rows from 1.
    for (qint64 member = 0; member < std::max<qint64>(clips / 250, 10); ++member) {
        const qint64 clipId = 1 + qint64(random.next() % quint64(clips));
        // The member's addedAt comes from the clip's own lastUsedAt. With OR IGNORE, a row the
        // table's constraints refuse is skipped instead of aborting the transaction.
        db.prepare(u"INSERT OR IGNORE INTO collectionItem (collectionId, clipId, addedAt) "
                   u"SELECT ?, id, lastUsedAt FROM clip WHERE id = ?")
            .bindAll(qint64(1 + random.below(int(groups.size()))), clipId)
            .execute();
    }
    transaction.commit();
    // Folds the WAL into the main file and empties it, so the database file alone holds the whole
    // history.
    db.executeScript(u"PRAGMA wal_checkpoint(TRUNCATE)"_qs);
}

void appendClips(Connection &db, qint64 first, qint64 count, const QDateTime &from,
                 const QDateTime &to)
{
    // Times are spread evenly from `from`. For example, count 4 over 1000 ms gives offsets 0, 250,
    // 500 and 750. Both maxima keep the division defined when the times are equal or count is
    // zero.
    const qint64 span = std::max<qint64>(1, from.msecsTo(to));
    for (qint64 i = 0; i < count; ++i) {
        const QDateTime at = from.addMSecs(span * i / std::max<qint64>(1, count));
        // Creation and last use are the same instant, so these clips keep the default copy count.
        insert(db, makeClip(first + i, at, at));
    }
}

QString cachedHistory(const QString &folder, qint64 clips)
{
    QDir().mkpath(folder);
    // The name carries the generator version and the size. A version bump or a different size
    // therefore never reuses an older file.
    const QString path =
        QDir(folder).filePath(QStringLiteral("history-v%1-%2.sqlite").arg(version).arg(clips));
    if (QFile::exists(path))
        return path;
    // Building under a temporary name means a run that stops midway leaves no file under the final
    // name for the exists() check to accept.
    const QString partial = path + u".partial"_qs;
    generate(partial, clips);
    for (const QString &suffix : { u"-wal"_qs, u"-shm"_qs })
        QFile::remove(partial + suffix);
    // Only the main file is moved, since the leftover companions were removed after the
    // checkpoint.
    if (!QFile::rename(partial, path))
        throw std::runtime_error("cannot move the generated history into place");
    return path;
}

} // namespace HistoryGenerator
