#pragma once

#include "core/store/ClipCollection.h"
#include "core/store/ClipItem.h"
#include "core/store/Connection.h"
#include "core/store/DatabaseError.h"
#include "core/store/StoreObservation.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

class ClipStoreShared;

// The one object over the history database: clips, groups, live reads.
//
// Threads: every member may be called from any thread at the same time. Writes run one at a
// time on the single writer connection, each as one transaction, and block until committed.
// Reads run on up to five reader connections (on disk; a store in memory or over a given
// connection uses its one connection for everything) and see the last committed state.
// Observations compute on the store's own worker threads.
//
// Ownership: created once and shared (std::shared_ptr). Observations keep the database open
// while they live.
//
// Errors: every database failure throws DatabaseError unchanged (the transaction rolled back,
// nothing half done). Group names that are empty after trimming throw CollectionError.
class ClipStore
{
public:
    // The filter bar's choice. Stored by its name.
    enum class Filter {
        all,
        text,
        links,
        images,
        screenshots,
        snippets,
        pinned,
    };
    static constexpr std::array<Filter, 7> allFilters {
        Filter::all,         Filter::text,     Filter::links,  Filter::images,
        Filter::screenshots, Filter::snippets, Filter::pinned,
    };
    static std::optional<Filter> filterFromString(QStringView stored);

    // The list's order. Stored by its name.
    enum class SortOrder {
        lastCopied,
        firstCopied,
        mostCopied,
        largest,
    };
    static constexpr std::array<SortOrder, 4> allSortOrders {
        SortOrder::lastCopied,
        SortOrder::firstCopied,
        SortOrder::mostCopied,
        SortOrder::largest,
    };
    static std::optional<SortOrder> sortOrderFromString(QStringView stored);
    // "Last copied", "First copied", "Most copied", "Largest".
    static QString title(SortOrder order);

    // What to list. A plain value; the panel builds it from the search field (the search
    // syntax fills text, app, site, kind, since and until), the filter bar, the sort menu and
    // the selected group.
    struct Query
    {
        QString text; // free words
        Filter filter = Filter::all;
        int limit = -1; // the most rows to return; negative: no limit
        std::optional<QString> app; // substring of the app name or bundle id (lower case)
        std::optional<QString> site; // substring of the source address (lower case)
        std::optional<ClipKind> kind;
        std::optional<QDateTime> since; // last used at or after
        std::optional<QDateTime> until; // last used before
        std::optional<qint64> collection; // only this group's clips, newest addition first
        SortOrder sort = SortOrder::lastCopied;

        friend bool operator==(const Query &, const Query &) = default;
    };

    // Refusal of a group name.
    class CollectionError : public std::runtime_error
    {
    public:
        enum class Reason {
            emptyName, // nothing left after trimming
        };
        explicit CollectionError(Reason reason);
        Reason reason() const noexcept { return m_reason; }

    private:
        Reason m_reason;
    };

    // Opens (creating when missing) the database file at `path` and brings it to the newest
    // schema. A missing folder is created with mode 0700; a new database file gets mode 0600
    // (the write-ahead log and shared-memory files follow it). A file that is not a database,
    // or another program's SQLite database, throws DatabaseError (SQLITE_NOTADB) and is left
    // as it was. Damage: before the first write of the store, the whole file has passed
    // SQLite's quick_check (run at opening when the schema must be upgraded, else on a thread
    // of its own while reads already run); a damaged file throws DatabaseError
    // (SQLITE_CORRUPT) from opening or from every write, and is never written to. Damage that
    // appears later is met by SQLite's own corruption errors, which roll the write back.
    // Committed writes are copied from the write-ahead log into the file about a second after
    // they happen. A folder that cannot be created throws DatabaseError (SQLITE_CANTOPEN).
    static std::shared_ptr<ClipStore> onDisk(const QString &path);
    // Opens an existing database file for reading only (the command line): nothing is created,
    // migrated, measured or written, not even permissions, and every write throws
    // DatabaseError (SQLITE_READONLY). Works on read-only media. A file without the newest
    // indexes is read as it is (more slowly; one-character searches scan the texts). A missing
    // file, one that is not a history, or a history from before "v5" throws DatabaseError;
    // damage is met by SQLite's corruption errors as the reads touch it.
    static std::shared_ptr<ClipStore> openReadOnly(const QString &path);
    // A store over a private in-memory database with the same schema.
    static std::shared_ptr<ClipStore> inMemory();
    // A store over a connection the caller opened; applies pending migrations to it.
    explicit ClipStore(std::unique_ptr<Connection> writer);
    ~ClipStore();
    ClipStore(const ClipStore &) = delete;

    // Ends the store for good, for a clean exit (on SIGTERM, say): waits for the write in
    // progress, stops the background work, copies the write-ahead log into the database file
    // and empties it, and closes every connection. Afterwards every read and write throws
    // DatabaseError (SQLITE_MISUSE) and live observations report that failure. Never throws
    // (a failed final copy is logged; the log keeps the data). Any thread; calling it again
    // does nothing.
    void close();
    ClipStore &operator=(const ClipStore &) = delete;

    // --- Writes ----------------------------------------------------------------------------

    // Records a copy: a clip with the same contentHash gets lastUsedAt, copyCount + 1 and the
    // four source fields of `item` (absent ones clear the stored ones), everything else kept;
    // otherwise `item` is inserted. Returns the stored clip with its id.
    ClipItem upsert(const ClipItem &item);
    // Keeps the `limit` most recently used unprotected clips (protected: pinned, keyword or in a
    // group) and removes the rest. limit < 1 removes nothing. Returns the removed clips' image
    // paths (oldest clip first), for the caller to delete after this returns. Removes in short
    // transactions of a few clips, letting other writes in between, so it never holds a copy
    // up for long; a clip used again or protected meanwhile stays. A failure of the first
    // transaction is thrown; a later one stops the prune, is logged, and what was removed is
    // returned.
    QStringList prune(int limit);
    void touch(qint64 id, const QDateTime &at);
    void setPinned(qint64 id, bool pinned);
    // Trimmed; empty or nullopt removes the name.
    void setName(qint64 id, const std::optional<QString> &name);
    // Trimmed; empty or nullopt removes the keyword. A keyword another clip holds throws
    // DatabaseError (a unique-constraint violation) and changes nothing.
    void setKeyword(qint64 id, const std::optional<QString> &keyword);
    void setOCRText(qint64 id, const std::optional<QString> &text);
    // Deletes one clip (its group memberships go with it). Returns its image path, if any. A
    // missing id is not an error.
    std::optional<QString> deleteClip(qint64 id);
    // Deletes every clip; the groups stay, empty. Returns all image paths.
    QStringList deleteAll();

    // --- Reads -----------------------------------------------------------------------------

    QList<ClipItem> fetch(const Query &query) const;
    // The same statement on a connection the caller holds (inside read() or write()).
    static QList<ClipItem> fetch(Connection &db, const Query &query);
    std::optional<ClipItem> item(qint64 id) const;
    // The clip whose keyword equals `keyword` exactly.
    std::optional<ClipItem> itemWithKeyword(const QString &keyword) const;
    qint64 count() const;
    QSet<QString> snippetKeywords() const;

    // --- Groups ----------------------------------------------------------------------------

    // Ordered by sortOrder, then name.
    QList<ClipCollection> collections() const;
    // Returns the group whose name equals the trimmed `name` ignoring ASCII case, or a new one
    // placed after all others.
    ClipCollection createCollection(const QString &name, const QDateTime &now);
    void renameCollection(qint64 id, const QString &name);
    // Its memberships go with it; the clips stay.
    void deleteCollection(qint64 id);
    // Adding a clip already in the group changes nothing. A missing group or clip throws
    // DatabaseError (foreign key).
    void addToCollection(qint64 clipID, qint64 collectionID, const QDateTime &at);
    void removeFromCollection(qint64 clipID, qint64 collectionID);
    QSet<qint64> collectionIDs(qint64 clipID) const;
    // Ids of the clips in at least one group.
    QSet<qint64> collectedClipIDs() const;
    // Group id -> number of clips; empty groups are absent.
    QHash<qint64, int> collectionCounts() const;

    // --- Live reads (see StoreObservation) ----------------------------------------------------

    std::unique_ptr<ClipListObservation> observe(const Query &query) const;
    std::unique_ptr<CollectionListObservation> observeCollections() const;
    std::unique_ptr<ClipIDSetObservation> observeCollectedClipIDs() const;
    std::unique_ptr<KeywordSetObservation> observeSnippetKeywords() const;

    // --- Building blocks ---------------------------------------------------------------------

    // Runs `f(Connection &)` inside one read transaction on a reader connection: every
    // statement in it sees the same committed state. Returns what `f` returns; exceptions from
    // `f` pass through after the transaction ended. Do not write inside.
    template<class F> auto read(F &&f) const -> std::invoke_result_t<F, Connection &>
    {
        using R = std::invoke_result_t<F, Connection &>;
        if constexpr (std::is_void_v<R>) {
            readImpl([&](Connection &db) { f(db); });
        } else {
            std::optional<R> result;
            readImpl([&](Connection &db) { result.emplace(f(db)); });
            return std::move(*result);
        }
    }

    // Runs `f(Connection &)` as one write transaction on the writer connection (committed when
    // `f` returns, rolled back when it throws), then tells the observers. Waits for other
    // writes to finish first.
    template<class F> auto write(F &&f) -> std::invoke_result_t<F, Connection &>
    {
        using R = std::invoke_result_t<F, Connection &>;
        if constexpr (std::is_void_v<R>) {
            writeImpl([&](Connection &db) { f(db); });
        } else {
            std::optional<R> result;
            writeImpl([&](Connection &db) { result.emplace(f(db)); });
            return std::move(*result);
        }
    }

    // A clip from a row of "SELECT clip.* ..." (columns found by name).
    static ClipItem decodeClip(const Statement &row);
    // The full-text pattern for search text: its tokens (split like SQLite's "ascii"
    // tokenizer) each followed by "*", joined by spaces; nullopt when there is no token or
    // SQLite refuses the pattern.
    static std::optional<QString> fullTextPattern(Connection &db, QStringView text);
    // Trims Unicode white space (line breaks included) at both ends.
    static QString trimmed(const QString &text);

private:
    explicit ClipStore(std::shared_ptr<ClipStoreShared> shared);
    void readImpl(const std::function<void(Connection &)> &f) const;
    void writeImpl(const std::function<void(Connection &)> &f);
    template<class T>
    std::unique_ptr<T> startObservation(QSet<QString> tables,
                                        std::function<std::any(Connection &)> compute) const;

    std::shared_ptr<ClipStoreShared> m_shared;
};

QString toString(ClipStore::Filter filter);
QString toString(ClipStore::SortOrder order);
size_t qHash(const ClipStore::Query &query, size_t seed = 0) noexcept;
