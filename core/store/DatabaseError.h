#pragma once

#include <QString>

#include <stdexcept>

// An error reported by SQLite, carried unchanged: the extended result code and SQLite's message.
// Thrown by Connection, Statement, Transaction and every ClipStore operation. A plain value,
// usable from any thread.
class DatabaseError : public std::runtime_error
{
public:
    DatabaseError(int extendedCode, const QString &message);

    // Primary result code (SQLITE_CONSTRAINT, SQLITE_NOTADB, SQLITE_CORRUPT, ...).
    int code() const noexcept { return m_extendedCode & 0xff; }
    // Extended result code (SQLITE_CONSTRAINT_UNIQUE, ...).
    int extendedCode() const noexcept { return m_extendedCode; }
    QString message() const { return m_message; }

    bool isConstraintViolation() const noexcept;

private:
    int m_extendedCode;
    QString m_message;
};
