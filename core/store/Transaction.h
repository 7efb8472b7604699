#pragma once

class Connection;

// A transaction on one Connection that rolls back unless commit() was called. Nesting is not
// supported (SQLite refuses a BEGIN inside a transaction with DatabaseError).
//
// Thread: the thread that currently uses its Connection. Errors: DatabaseError from the
// constructor (BEGIN) and from commit(); the destructor never throws.
class Transaction
{
public:
    enum class Kind {
        deferred, // reads: the snapshot starts with the first read
        immediate, // writes: takes the write lock at once
    };

    explicit Transaction(Connection &connection, Kind kind = Kind::deferred);
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    ~Transaction();

    void commit();

private:
    Connection &m_connection;
    bool m_done = false;
};
