/*
 * Wraps one sqlite3_stmt for its Connection. Connection, as a friend, builds each Statement; a
 * move hands the handle over and leaves the source empty. release either gives a cached handle
 * back to the Connection, reset and with bindings cleared, or finalizes an uncached one. The bind
 * overloads turn Qt values into SQLite values, and any code other than SQLITE_OK becomes a
 * DatabaseError through Connection::throwLastError. step reports a row or the end, and the column
 * readers convert the current row back.
 */
#include "core/store/Statement.h"

#include "core/store/Connection.h"
#include "core/store/DatabaseError.h"
#include "core/store/StoredInstant.h"

#include <sqlite3.h>
#include <utility>

Statement::Statement(Connection *connection, sqlite3_stmt *stmt, bool cached)
    : m_connection(connection)
    , m_stmt(stmt)
    , m_cached(cached)
{ }

Statement::Statement(Statement &&other) noexcept
    : m_connection(std::exchange(other.m_connection, nullptr))
    , m_stmt(std::exchange(other.m_stmt, nullptr))
    , m_cached(other.m_cached)
{ }

Statement &Statement::operator=(Statement &&other) noexcept
{
    // Guards against self-move: release would drop the handle first, and the exchanges would then
    // leave this object empty.
    if (this != &other) {
        // Frees the handle this object already holds before taking the other's; without this it
        // would leak, or never return to the cache.
        release();
        m_connection = std::exchange(other.m_connection, nullptr);
        m_stmt = std::exchange(other.m_stmt, nullptr);
        m_cached = other.m_cached;
    }
    return *this;
}

Statement::~Statement()
{
    release();
}

void Statement::release() noexcept
{
    // A moved-from or already released Statement holds nothing to free.
    if (!m_stmt)
        return;
    if (m_cached) {
        // Reset and cleared bindings make sure the next user of this cached handle never sees this
        // user's row or values.
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
        m_connection->giveBack(m_stmt);
    } else {
        sqlite3_finalize(m_stmt);
    }
    m_stmt = nullptr;
}

void Statement::check(int rc) const
{
    if (rc != SQLITE_OK)
        m_connection->throwLastError(rc);
}

Statement &Statement::bind(int index, std::nullptr_t)
{
    check(sqlite3_bind_null(m_stmt, index));
    return *this;
}

Statement &Statement::bind(int index, qint64 value)
{
    check(sqlite3_bind_int64(m_stmt, index, value));
    return *this;
}

Statement &Statement::bind(int index, double value)
{
    check(sqlite3_bind_double(m_stmt, index, value));
    return *this;
}

Statement &Statement::bind(int index, const QString &value)
{
    // A null QString binds NULL, while a non-null empty QString("") binds empty text.
    if (value.isNull())
        return bind(index, nullptr);
    return bind(index, QStringView(value));
}

Statement &Statement::bind(int index, QStringView value)
{
    // The UTF-8 buffer dies at return; SQLITE_TRANSIENT makes SQLite copy it first.
    const QByteArray utf8 = value.toUtf8();
    check(sqlite3_bind_text64(m_stmt, index, utf8.constData(), sqlite3_uint64(utf8.size()),
                              SQLITE_TRANSIENT, SQLITE_UTF8));
    return *this;
}

Statement &Statement::bind(int index, const QByteArray &blob)
{
    // A null QByteArray has a null data pointer, which SQLite would bind as NULL; passing "" with
    // size 0 binds an empty blob instead.
    check(sqlite3_bind_blob64(m_stmt, index, blob.isNull() ? "" : blob.constData(),
                              sqlite3_uint64(blob.size()), SQLITE_TRANSIENT));
    return *this;
}

Statement &Statement::bind(int index, const QDateTime &instant)
{
    if (!instant.isValid())
        return bind(index, nullptr);
    // An invalid instant binds NULL rather than the empty text that format would give.
    return bind(index, StoredInstant::format(instant));
}

bool Statement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // The error must be read before the reset that restores the statement for reuse.
    try {
        m_connection->throwLastError(rc);
    } catch (...) {
        // Whatever throwLastError throws is rethrown unchanged, after the reset.
        sqlite3_reset(m_stmt);
        throw;
    }
}

void Statement::execute()
{
    while (step()) { }
}

void Statement::reset()
{
    sqlite3_reset(m_stmt);
}

int Statement::columnCount() const
{
    return sqlite3_column_count(m_stmt);
}

QString Statement::columnName(int column) const
{
    return QString::fromUtf8(sqlite3_column_name(m_stmt, column));
}

int Statement::columnIndex(QStringView name) const
{
    const int count = columnCount();
    // Linear search; with duplicate column names the first one wins.
    for (int i = 0; i < count; ++i) {
        if (name == QString::fromUtf8(sqlite3_column_name(m_stmt, i)))
            return i;
    }
    return -1;
}

bool Statement::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

qint64 Statement::int64(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

double Statement::real(int column) const
{
    return sqlite3_column_double(m_stmt, column);
}

QString Statement::text(int column) const
{
    // SQLite gives a null pointer for a NULL value, so NULL reads as a null QString and empty text
    // as an empty, non-null one.
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    if (!data)
        return {};
    return QString::fromUtf8(data, sqlite3_column_bytes(m_stmt, column));
}

QByteArray Statement::blob(int column) const
{
    // SQLite returns a null pointer for a zero-length blob, so the NULL check comes first: NULL
    // gives a null QByteArray, and an empty blob gives QByteArray("").
    if (isNull(column))
        return {};
    const void *data = sqlite3_column_blob(m_stmt, column);
    const int size = sqlite3_column_bytes(m_stmt, column);
    if (!data || size == 0)
        return QByteArray("");
    return QByteArray(static_cast<const char *>(data), size);
}

QDateTime Statement::instant(int column) const
{
    if (isNull(column))
        return {};
    // Text that is stored but unparseable also reads as an invalid QDateTime.
    return StoredInstant::parse(text(column)).value_or(QDateTime());
}

std::optional<qint64> Statement::optionalInt64(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return int64(column);
}

std::optional<int> Statement::optionalInt32(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return int32(column);
}

std::optional<QString> Statement::optionalText(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return text(column);
}

std::optional<QByteArray> Statement::optionalBlob(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return blob(column);
}

qint64 Statement::scalarInt64()
{
    if (!step())
        throw DatabaseError(SQLITE_DONE, QStringLiteral("statement returned no row"));
    // The value is read before the reset, which discards the current row; any further rows are
    // ignored.
    const qint64 value = int64(0);
    reset();
    return value;
}
