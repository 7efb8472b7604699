#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>
#include <type_traits>

struct sqlite3_stmt;
class Connection;

// One prepared statement on one Connection. Move-only. A cached statement (the usual kind, see
// Connection::prepare) goes back to its connection's cache when the Statement is destroyed: it is
// reset and its bindings cleared on every exit, so the next user starts clean. An uncached one is
// finalized.
//
// Thread: the thread that currently uses its Connection. Errors: DatabaseError.
class Statement
{
public:
    Statement(Statement &&other) noexcept;
    Statement &operator=(Statement &&other) noexcept;
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    ~Statement();

    // Binding, 1-based like SQLite. QDateTime binds its stored text form; bool binds 0 or 1;
    // QByteArray binds a blob (a null QByteArray binds an empty blob, not NULL); a QString binds
    // text (a null QString binds NULL); nullopt binds NULL.
    Statement &bind(int index, std::nullptr_t);
    Statement &bind(int index, qint64 value);
    Statement &bind(int index, int value) { return bind(index, qint64(value)); }
    Statement &bind(int index, bool value) { return bind(index, qint64(value ? 1 : 0)); }
    Statement &bind(int index, double value);
    Statement &bind(int index, const QString &value);
    Statement &bind(int index, QStringView value);
    Statement &bind(int index, QLatin1StringView value) { return bind(index, QString(value)); }
    Statement &bind(int index, const char16_t *value) { return bind(index, QStringView(value)); }
    Statement &bind(int index, const QByteArray &blob);
    Statement &bind(int index, const QDateTime &instant);
    template<class T> Statement &bind(int index, const std::optional<T> &value)
    {
        return value ? bind(index, *value) : bind(index, nullptr);
    }

    // Binds the arguments to parameters 1, 2, ... in order.
    template<class... Args> Statement &bindAll(const Args &...args)
    {
        int index = 0;
        (bind(++index, args), ...);
        return *this;
    }

    // Advances to the next row: true when a row is ready, false when the statement is done.
    bool step();
    // Runs the statement to its end, ignoring rows.
    void execute();
    // Resets to run again with the same bindings.
    void reset();

    // Current row. Column indexes are 0-based.
    int columnCount() const;
    QString columnName(int column) const;
    // Index of the column with this name in the result, or -1.
    int columnIndex(QStringView name) const;
    bool isNull(int column) const;
    qint64 int64(int column) const;
    int int32(int column) const { return int(int64(column)); }
    bool boolean(int column) const { return int64(column) != 0; }
    double real(int column) const;
    QString text(int column) const; // NULL gives a null QString
    QByteArray blob(int column) const; // NULL gives a null QByteArray
    // The stored instant form read back; NULL or an unreadable text gives an invalid QDateTime.
    QDateTime instant(int column) const;

    std::optional<qint64> optionalInt64(int column) const;
    std::optional<int> optionalInt32(int column) const;
    std::optional<QString> optionalText(int column) const;
    std::optional<QByteArray> optionalBlob(int column) const;

    // Runs a statement that yields one value in one row: that value of the first column.
    // Throws DatabaseError (SQLITE_DONE) when there is no row.
    qint64 scalarInt64();

    sqlite3_stmt *handle() const { return m_stmt; }

private:
    friend class Connection;
    Statement(Connection *connection, sqlite3_stmt *stmt, bool cached);
    void release() noexcept;
    void check(int rc) const;

    Connection *m_connection = nullptr;
    sqlite3_stmt *m_stmt = nullptr;
    bool m_cached = false;
};
