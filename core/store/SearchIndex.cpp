#include "core/store/SearchIndex.h"

#include "core/store/Connection.h"
#include "core/store/DatabaseError.h"

#include <QHash>
#include <QSet>
#include <QTextBoundaryFinder>

#include <bitset>
#include <mutex>
#include <sqlite3.h>
#include <vector>

namespace SearchIndex {

namespace {

// Below U+0300 no code unit joins a neighbour into a cluster (combining marks, joiners,
// variation selectors and spacing marks all lie above; CR LF is white space and no key), and
// none but a few above decompose under NFC. Their keys are computed once.
constexpr char16_t simpleLimit = 0x300;

struct SimpleKeys
{
    QString keys[simpleLimit];
    QString tokens[simpleLimit];
    bool space[simpleLimit] = {};
};

const SimpleKeys &simpleKeys()
{
    static const SimpleKeys table = [] {
        SimpleKeys t;
        for (char16_t c = 0; c < simpleLimit; ++c) {
            t.space[c] = QChar(c).isSpace();
            t.keys[c] = QString(QChar(c)).toCaseFolded();
            t.tokens[c] = QString::fromLatin1(t.keys[c].toUtf8().toHex());
        }
        return t;
    }();
    return table;
}

bool isSpaceOnly(QStringView cluster)
{
    for (QChar c : cluster) {
        if (!c.isSpace())
            return false;
    }
    return true;
}

QString clusterKey(QStringView cluster)
{
    if (cluster.size() == 1 && cluster.front().unicode() < simpleLimit)
        return simpleKeys().keys[cluster.front().unicode()];
    return cluster.toString().normalized(QString::NormalizationForm_C).toCaseFolded();
}

bool allSimple(QStringView text)
{
    for (QChar c : text) {
        if (c.unicode() >= simpleLimit)
            return false;
    }
    return true;
}

// Calls `f(key)` for each character of `text` that is not white space, in order, until it
// returns false. For texts of code units below U+0300 only, `f` gets the code unit instead.
template<class Simple, class Cluster> void forEachKey(QStringView text, Simple simple, Cluster f)
{
    const SimpleKeys &table = simpleKeys();
    if (allSimple(text)) {
        for (QChar c : text) {
            if (!table.space[c.unicode()] && !simple(c.unicode()))
                return;
        }
        return;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        const QStringView cluster = text.sliced(start, end - start);
        start = end;
        if (cluster.size() == 1 && cluster.front().unicode() < simpleLimit) {
            if (!table.space[cluster.front().unicode()] && !simple(cluster.front().unicode()))
                return;
            continue;
        }
        if (isSpaceOnly(cluster))
            continue;
        if (!f(clusterKey(cluster)))
            return;
    }
}

// --- Per-connection state of the SQL functions -------------------------------------------------

struct ConnectionState
{
    fts5_tokenizer tokenizer {};
    Fts5Tokenizer *words = nullptr; // unicode61 remove_diacritics 2, like clip_ft
    qint64 budget = -1;
    qint64 hits = 0;
    bool exhausted = false;

    ~ConnectionState()
    {
        if (words)
            tokenizer.xDelete(words);
    }
};

// Left alive at exit: connections held by static objects close after other statics are gone.
std::mutex &statesMutexRef()
{
    static auto *mutex = new std::mutex;
    return *mutex;
}

QHash<sqlite3 *, ConnectionState *> &states()
{
    static auto *map = new QHash<sqlite3 *, ConnectionState *>;
    return *map;
}

ConnectionState *stateOf(sqlite3 *db)
{
    std::lock_guard lock(statesMutexRef());
    return states().value(db);
}

fts5_api *fts5Api(sqlite3 *db)
{
    fts5_api *api = nullptr;
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &statement, nullptr) == SQLITE_OK) {
        sqlite3_bind_pointer(statement, 1, &api, "fts5_api_ptr", nullptr);
        sqlite3_step(statement);
    }
    sqlite3_finalize(statement);
    return api;
}

// Tokens of `utf8` by the connection's word tokenizer; stops when `f` returns false.
template<class F>
int tokenize(const ConnectionState &state, int flags, const char *utf8, int size, F &f)
{
    return state.tokenizer.xTokenize(
        state.words, &f, flags, utf8, size,
        [](void *context, int tokenFlags, const char *token, int length, int, int) -> int {
            if (tokenFlags & FTS5_TOKEN_COLOCATED)
                return SQLITE_OK;
            return (*static_cast<F *>(context))(token, length) ? SQLITE_OK : SQLITE_DONE;
        });
}

// The terms of a pattern "a* b* …", each as the single word the tokenizer makes of it; empty
// when a term is not exactly one word.
std::vector<QByteArray> patternWords(const ConnectionState &state, const QByteArray &pattern)
{
    std::vector<QByteArray> words;
    for (QByteArray term : pattern.split(' ')) {
        if (term.endsWith('*'))
            term.chop(1);
        if (term.isEmpty())
            continue;
        std::vector<QByteArray> made;
        auto collect = [&](const char *token, int length) {
            made.emplace_back(token, length);
            return true;
        };
        if (tokenize(state, FTS5_TOKENIZE_QUERY | FTS5_TOKENIZE_PREFIX, term.constData(),
                     int(term.size()), collect)
                != SQLITE_OK
            || made.size() != 1)
            return {};
        words.push_back(made.front());
    }
    return words;
}

bool spendBudget(sqlite3_context *context, ConnectionState *state)
{
    if (state->budget < 0)
        return true;
    if (state->budget == 0) {
        state->exhausted = true;
        sqlite3_result_error(context, "search walk budget exhausted", -1);
        return false;
    }
    --state->budget;
    return true;
}

// The key searched by quillet_has_char, prepared once per statement.
struct WantedCharacter
{
    QByteArray key; // UTF-8
    QByteArray upper; // UTF-8 of the key in upper case
    QString text;
};

void deleteWanted(void *p)
{
    delete static_cast<WantedCharacter *>(p);
}

bool ascii(unsigned char c)
{
    return c < 0x80;
}

// Whether `text` may hold the key: `no` only when it certainly does not, `yes` only when it
// certainly does; `unsure` needs the clusters.
enum class Quick { yes, no, unsure };

Quick quickHasChar(const unsigned char *text, int size, const WantedCharacter &wanted)
{
    const QByteArray &key = wanted.key;
    if (key.size() == 1 && ascii(key[0])) {
        // An ASCII character between two ASCII characters is a cluster of its own.
        const unsigned char k = key[0];
        bool unsure = false;
        for (int i = 0; i < size; ++i) {
            const unsigned char c = text[i];
            const unsigned char lower = c >= 'A' && c <= 'Z' ? c + 32 : c;
            if (lower == k) {
                if ((i == 0 || ascii(text[i - 1])) && (i + 1 == size || ascii(text[i + 1])))
                    return Quick::yes;
                unsure = true;
            } else if (c == 0xE2 && k == 'k' && i + 2 < size && text[i + 1] == 0x84
                       && text[i + 2] == 0xAA) {
                unsure = true; // KELVIN SIGN folds to k
            } else if (c == 0xC5 && k == 's' && i + 1 < size && text[i + 1] == 0xBF) {
                unsure = true; // LATIN SMALL LETTER LONG S folds to s
            }
        }
        return unsure ? Quick::unsure : Quick::no;
    }
    const QByteArrayView haystack(text, size);
    if (haystack.contains(key) || haystack.contains(wanted.upper))
        return Quick::unsure;
    // Other spellings of the same character: combining marks (U+0300–U+036F, U+20D0–U+20FF),
    // letter-like symbols that normalise to letters (U+2100–U+213F) and variation selectors.
    for (int i = 0; i + 1 < size; ++i) {
        const unsigned char c = text[i];
        const unsigned char next = text[i + 1];
        if (c == 0xCC || c == 0xCD || (c == 0xE2 && (next == 0x83 || next == 0x84))
            || (c == 0xEF && next == 0xB8))
            return Quick::unsure;
    }
    return Quick::no;
}

void hasCharFunction(sqlite3_context *context, int, sqlite3_value **argv)
{
    auto *state = static_cast<ConnectionState *>(sqlite3_user_data(context));
    if (!spendBudget(context, state))
        return;
    const auto *text = sqlite3_value_text(argv[0]);
    const auto *key = sqlite3_value_text(argv[1]);
    if (!text || !key) {
        sqlite3_result_int(context, 0);
        return;
    }
    auto *wanted = static_cast<WantedCharacter *>(sqlite3_get_auxdata(context, 1));
    if (!wanted) {
        auto *made = new WantedCharacter;
        made->key = QByteArray(reinterpret_cast<const char *>(key), sqlite3_value_bytes(argv[1]));
        made->text = QString::fromUtf8(made->key);
        made->upper = made->text.toUpper().toUtf8();
        sqlite3_set_auxdata(context, 1, made, deleteWanted);
        wanted = static_cast<WantedCharacter *>(sqlite3_get_auxdata(context, 1));
        if (!wanted) {
            sqlite3_result_error_nomem(context);
            return;
        }
    }
    const int size = sqlite3_value_bytes(argv[0]);
    switch (quickHasChar(text, size, *wanted)) {
    case Quick::yes:
        ++state->hits;
        sqlite3_result_int(context, 1);
        return;
    case Quick::no:
        sqlite3_result_int(context, 0);
        return;
    case Quick::unsure:
        break;
    }
    const QString haystack = QString::fromUtf8(reinterpret_cast<const char *>(text), size);
    const SimpleKeys &table = simpleKeys();
    bool found = false;
    forEachKey(
        haystack,
        [&](char16_t c) {
            found = table.keys[c] == wanted->text;
            return !found;
        },
        [&](const QString &k) {
            found = k == wanted->text;
            return !found;
        });
    state->hits += found ? 1 : 0;
    sqlite3_result_int(context, found ? 1 : 0);
}

void deleteWords(void *p)
{
    delete static_cast<std::vector<QByteArray> *>(p);
}

bool allAscii(const char *text, int size)
{
    for (int i = 0; i < size; ++i) {
        if (static_cast<unsigned char>(text[i]) >= 0x80)
            return false;
    }
    return true;
}

bool allAscii(const std::vector<QByteArray> &words)
{
    for (const QByteArray &word : words) {
        if (!allAscii(word.constData(), int(word.size())))
            return false;
    }
    return true;
}

bool asciiAlnum(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c + 32) : c;
}

// Whether some word of the ASCII text begins with `word` (lower case), ignoring case.
bool startsAsciiWord(const char *text, int size, const QByteArray &word)
{
    const int length = int(word.size());
    for (int i = 0; i + length <= size; ++i) {
        if (i > 0 && asciiAlnum(text[i - 1]))
            continue;
        int j = 0;
        while (j < length && asciiLower(text[i + j]) == word[j])
            ++j;
        if (j == length)
            return true;
    }
    return false;
}

// Whether a column with other characters than ASCII may hold a word that starts with the ASCII
// `word`, as the tokenizer would fold it; false only when it certainly does not. The tokenizer
// maps one character to at most one (case, diacritics) and drops combining marks, so a
// character beyond ASCII may stand for one letter of the word or for none; an ASCII character
// stands for itself in lower case. Shift-And over the UTF-8 bytes (words up to 63 letters).
bool mayHoldAsciiWord(const char *text, int size, const QByteArray &word)
{
    const int length = int(word.size());
    if (length == 0 || length > 63)
        return true;
    quint64 letter[128] = {};
    for (int j = 0; j < length; ++j)
        letter[static_cast<unsigned char>(word[j])] |= quint64(1) << (j + 1);
    const quint64 all = (quint64(1) << (length + 1)) - 1;
    const quint64 done = quint64(1) << length;
    quint64 state = 1; // bit j: the first j letters matched so far
    for (int i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            state = ((state << 1) & letter[static_cast<unsigned char>(asciiLower(char(c)))]) | 1;
        } else if (c >= 0xC0) { // the first byte of a character beyond ASCII
            state = ((state | (state << 1)) & all) | 1;
        } else {
            continue; // a continuation byte of that character
        }
        if (state & done)
            return true;
    }
    return false;
}

void wordsFunction(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    auto *state = static_cast<ConnectionState *>(sqlite3_user_data(context));
    if (!spendBudget(context, state))
        return;
    auto *words = static_cast<std::vector<QByteArray> *>(sqlite3_get_auxdata(context, 0));
    if (!words) {
        const auto *pattern = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
        words = new std::vector<QByteArray>(
            patternWords(*state, QByteArray(pattern, sqlite3_value_bytes(argv[0]))));
        sqlite3_set_auxdata(context, 0, words, deleteWords);
        words = static_cast<std::vector<QByteArray> *>(sqlite3_get_auxdata(context, 0));
        if (!words) {
            sqlite3_result_error_nomem(context);
            return;
        }
    }
    if (words->empty()) {
        sqlite3_result_int(context, 0);
        return;
    }
    // Cheap rejection first: a row where some word can be in no column is no match, whatever
    // the other words do (most rows of a walk for several words).
    if (allAscii(*words)) {
        for (const QByteArray &word : *words) {
            bool possible = false;
            for (int column = 1; column < argc && !possible; ++column) {
                const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(argv[column]));
                if (!text)
                    continue;
                const int size = sqlite3_value_bytes(argv[column]);
                possible = allAscii(text, size) ? startsAsciiWord(text, size, word)
                                                : mayHoldAsciiWord(text, size, word);
            }
            if (!possible) {
                sqlite3_result_int(context, 0);
                return;
            }
        }
    }
    std::vector<bool> found(words->size(), false);
    size_t missing = words->size();
    auto check = [&](const char *token, int length) {
        for (size_t i = 0; i < words->size(); ++i) {
            const QByteArray &word = (*words)[i];
            if (!found[i] && length >= word.size()
                && std::memcmp(token, word.constData(), size_t(word.size())) == 0) {
                found[i] = true;
                --missing;
            }
        }
        return missing > 0;
    };
    for (int column = 1; column < argc && missing > 0; ++column) {
        const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(argv[column]));
        if (!text)
            continue;
        const int size = sqlite3_value_bytes(argv[column]);
        if (allAscii(text, size) && allAscii(*words)) {
            // The tokenizer only lower-cases ASCII and splits at every character that is not
            // a letter or digit: a word starts wherever such a character does not precede.
            for (size_t i = 0; i < words->size(); ++i) {
                if (!found[i] && startsAsciiWord(text, size, (*words)[i])) {
                    found[i] = true;
                    --missing;
                }
            }
            continue;
        }
        if (allAscii(*words)) {
            bool mayHold = false;
            for (size_t i = 0; i < words->size() && !mayHold; ++i)
                mayHold = !found[i] && mayHoldAsciiWord(text, size, (*words)[i]);
            if (!mayHold)
                continue; // none of the words still missing can be in this column
        }
        const int rc = tokenize(*state, FTS5_TOKENIZE_DOCUMENT, text, size, check);
        if (rc != SQLITE_OK && rc != SQLITE_DONE) {
            sqlite3_result_error_code(context, rc);
            return;
        }
    }
    state->hits += missing == 0 ? 1 : 0;
    sqlite3_result_int(context, missing == 0 ? 1 : 0);
}

void destroyState(void *p)
{
    auto *state = static_cast<ConnectionState *>(p);
    {
        std::lock_guard lock(statesMutexRef());
        for (auto it = states().begin(); it != states().end();) {
            if (it.value() == state)
                it = states().erase(it);
            else
                ++it;
        }
    }
    delete state;
}

} // namespace

QStringList characterKeys(QStringView text)
{
    QStringList keys;
    std::bitset<simpleLimit> seenSimple;
    QSet<QString> seen;
    const SimpleKeys &table = simpleKeys();
    forEachKey(
        text,
        [&](char16_t c) {
            if (!seenSimple.test(c)) {
                seenSimple.set(c);
                if (!seen.contains(table.keys[c])) {
                    seen.insert(table.keys[c]);
                    keys.append(table.keys[c]);
                }
            }
            return true;
        },
        [&](const QString &key) {
            if (!seen.contains(key)) {
                seen.insert(key);
                keys.append(key);
            }
            return true;
        });
    return keys;
}

std::optional<QString> singleCharacterKey(QStringView text)
{
    const QString trimmed = text.trimmed().toString();
    if (trimmed.isEmpty())
        return std::nullopt;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, trimmed);
    if (finder.toNextBoundary() != trimmed.size())
        return std::nullopt;
    return clusterKey(trimmed);
}

QString token(const QString &key)
{
    return QString::fromLatin1(key.toUtf8().toHex());
}

QString indexRow(QStringView text)
{
    QString row;
    for (const QString &key : characterKeys(text)) {
        if (!row.isEmpty())
            row += u' ';
        row += key.size() == 1 && key.front().unicode() < simpleLimit
            ? simpleKeys().tokens[key.front().unicode()]
            : token(key);
    }
    return row;
}

namespace {
void fillCharacterIndex(Connection &db)
{
    Statement select = db.prepareUncached(u"SELECT id, text FROM clip WHERE text IS NOT NULL");
    Statement insert = db.prepareUncached(u"INSERT INTO clip_chars(rowid, chars) VALUES (?, ?)");
    while (select.step()) {
        insert.bindAll(select.int64(0), indexRow(select.text(1)));
        insert.execute();
        insert.reset();
    }
}
} // namespace

void createCharacterIndex(Connection &db)
{
    db.executeScript(QStringLiteral("CREATE VIRTUAL TABLE clip_chars USING fts5(chars, "
                                    "content='', detail='none', columnsize=0, tokenize='ascii')"));
    fillCharacterIndex(db);
    // Both full-text indexes are merged by the store in small steps in the background
    // (mergeStep), not inside whichever write happens to fill a level: such a merge took up
    // to 0.2 s of a copy's time at a million clips. FTS5 still merges by itself when a level
    // overflows ('crisismerge').
    for (const char *table : { "clip_ft", "clip_chars" })
        db.executeScript(QStringLiteral("INSERT INTO %1(%1, rank) VALUES('automerge', 0)")
                             .arg(QLatin1StringView(table)));
}

bool mergeStep(Connection &db)
{
    bool more = false;
    for (const char *table : { "clip_ft", "clip_chars" }) {
        if (!db.hasTable(QString::fromLatin1(table)))
            continue;
        const qint64 before = sqlite3_total_changes64(db.handle());
        db.executeScript(QStringLiteral("INSERT INTO %1(%1, rank) VALUES('merge', %2)")
                             .arg(QLatin1StringView(table))
                             .arg(mergePagesPerStep));
        // FTS5: fewer than two changes means there was nothing left to merge.
        more = more || sqlite3_total_changes64(db.handle()) - before >= 2;
    }
    return more;
}

void rebuildCharacterIndex(Connection &db)
{
    if (!hasCharacterIndex(db))
        return;
    unindexAll(db);
    fillCharacterIndex(db);
}

bool hasCharacterIndex(Connection &db)
{
    return db.hasTable(u"clip_chars");
}

void indexClip(Connection &db, qint64 id, QStringView text)
{
    if (!hasCharacterIndex(db))
        return;
    db.prepare(u"INSERT INTO clip_chars(rowid, chars) VALUES (?, ?)")
        .bindAll(id, indexRow(text))
        .execute();
}

void unindexAll(Connection &db)
{
    if (!hasCharacterIndex(db))
        return;
    db.prepare(u"INSERT INTO clip_chars(clip_chars) VALUES ('delete-all')").execute();
}

void install(Connection &db)
{
    sqlite3 *handle = db.handle();
    fts5_api *api = fts5Api(handle);
    if (!api)
        throw DatabaseError(SQLITE_ERROR, QStringLiteral("FTS5 is not available"));
    auto *state = new ConnectionState;
    void *userData = nullptr;
    const char *arguments[] = { "remove_diacritics", "2" };
    if (api->xFindTokenizer(api, "unicode61", &userData, &state->tokenizer) != SQLITE_OK
        || state->tokenizer.xCreate(userData, arguments, 2, &state->words) != SQLITE_OK) {
        delete state;
        throw DatabaseError(SQLITE_ERROR, QStringLiteral("cannot create the unicode61 tokenizer"));
    }
    {
        std::lock_guard lock(statesMutexRef());
        states().insert(handle, state);
    }
    // The first registration owns the state and frees it when the connection closes.
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY;
    int rc = sqlite3_create_function_v2(handle, "quillet_has_char", 2, flags, state,
                                        hasCharFunction, nullptr, nullptr, destroyState);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function_v2(handle, "quillet_words", -1, flags, state, wordsFunction,
                                        nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        db.throwLastError(rc);
}

bool canTestRowByRow(Connection &db, const QString &pattern)
{
    ConnectionState *state = stateOf(db.handle());
    return state && !patternWords(*state, pattern.toUtf8()).empty();
}

void setWalkBudget(Connection &db, qint64 rows)
{
    if (ConnectionState *state = stateOf(db.handle())) {
        state->budget = rows;
        state->hits = 0;
        state->exhausted = false;
    }
}

qint64 walkHits(Connection &db)
{
    ConnectionState *state = stateOf(db.handle());
    return state ? state->hits : 0;
}

bool walkBudgetExhausted(Connection &db)
{
    ConnectionState *state = stateOf(db.handle());
    return state && state->exhausted;
}

} // namespace SearchIndex
