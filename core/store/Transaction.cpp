/*
 * Scoped transaction: the constructor runs BEGIN IMMEDIATE or BEGIN DEFERRED, commit runs COMMIT,
 * and the destructor otherwise rolls back.
 */
#include "core/store/Transaction.h"

#include "core/store/Connection.h"
#include "core/store/DatabaseError.h"

Transaction::Transaction(Connection &connection, Kind kind)
    : m_connection(connection)
{
    connection.executeScript(kind == Kind::immediate ? QStringLiteral("BEGIN IMMEDIATE")
                                                     : QStringLiteral("BEGIN DEFERRED"));
}

Transaction::~Transaction()
{
    // Skips after a commit, and when SQLite has already ended the transaction itself.
    if (m_done || !m_connection.isInTransaction())
        return;
    try {
        m_connection.executeScript(QStringLiteral("ROLLBACK"));
    } catch (const DatabaseError &) {
        // SQLite has already rolled back when a statement failed badly enough; nothing is left.
    }
}

void Transaction::commit()
{
    m_connection.executeScript(QStringLiteral("COMMIT"));
    // This is set only once COMMIT succeeds, so after a failed COMMIT the destructor still rolls
    // back an open transaction.
    m_done = true;
}
