/*
 * Builds DatabaseError from SQLite's extended result code and message, and tells constraint
 * failures apart.
 */
#include "core/store/DatabaseError.h"

#include <sqlite3.h>

DatabaseError::DatabaseError(int extendedCode, const QString &message)
    : std::runtime_error(message.toStdString())
    , m_extendedCode(extendedCode)
    , m_message(message)
{ }

bool DatabaseError::isConstraintViolation() const noexcept
{
    // Compares the primary code, so extended codes such as SQLITE_CONSTRAINT_UNIQUE also count.
    return code() == SQLITE_CONSTRAINT;
}
