/*
 * Exercises the SQLite wrapper against an in-memory database that each test starts afresh with
 * three rows in t: n 1, 2, 3 holding s 'a', 'b', 'c'. The tests cover reuse of a prepared text
 * while an earlier statement is mid-result, recovery after a constraint failure, rollback of an
 * uncommitted transaction, the difference between NULL and empty values, and change tracking that
 * reports only committed tables. gtest builds a new fixture for each test, so every row count
 * starts at 3.
 */
#include "core/store/Connection.h"
#include "core/store/DatabaseError.h"
#include "core/store/Transaction.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

class SqliteLayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // INTEGER PRIMARY KEY makes n follow insertion order, so 'a', 'b' and 'c' get 1, 2 and 3.
        // The UNIQUE on s is the constraint that the duplicate-insert test trips.
        db.executeScript(u"CREATE TABLE t (n INTEGER PRIMARY KEY, s TEXT UNIQUE)"_qs);
        db.executeScript(u"INSERT INTO t (s) VALUES ('a'), ('b'), ('c')"_qs);
    }
    Connection db { u":memory:"_qs, Connection::Mode::readWriteCreate };
};

TEST_F(SqliteLayerTest, cachedStatementComesBackResetAndUnbound)
{
    const QString sql = u"SELECT s FROM t WHERE n >= ? ORDER BY n"_qs;
    {
        // Bound to 2, this statement yields 'b' and then 'c'. After one step it is left between
        // them, so a second prepare of the same text cannot reuse it.
        Statement first = db.prepare(sql);
        first.bind(1, 2);
        ASSERT_TRUE(first.step()); // left in the middle of its rows
        EXPECT_EQ(first.text(0), u"b"_qs);

        // The same text while the first is still in use: an independent statement.
        Statement nested = db.prepare(sql);
        nested.bind(1, 1);
        ASSERT_TRUE(nested.step());
        EXPECT_EQ(nested.text(0), u"a"_qs);
        // The first statement's cursor is untouched by the nested one, so its next row is still
        // 'c' (n = 3).
        ASSERT_TRUE(first.step());
        EXPECT_EQ(first.text(0), u"c"_qs);
    }
    // Both earlier statements are gone here, so this prepare may hand one of them back. It must
    // arrive reset, with parameter 1 no longer bound.
    Statement again = db.prepare(sql);
    // Bindings were cleared: NULL compares as unknown, so no row.
    EXPECT_FALSE(again.step());
}

TEST_F(SqliteLayerTest, failedStepLeavesTheStatementReusable)
{
    const QString sql = u"INSERT INTO t (s) VALUES (?)"_qs;
    try {
        // 'a' is already in t, so UNIQUE(s) fails and execute must throw DatabaseError rather than
        // return.
        db.prepare(sql).bind(1, u"a"_qs).execute();
        ADD_FAILURE() << "duplicate accepted";
    } catch (const DatabaseError &e) {
        EXPECT_EQ(e.extendedCode(), SQLITE_CONSTRAINT_UNIQUE);
        EXPECT_TRUE(e.isConstraintViolation());
    }
    // The same text prepared after the failure must still run; 'd' takes the count from 3 to 4.
    db.prepare(sql).bind(1, u"d"_qs).execute();
    EXPECT_EQ(db.prepare(u"SELECT COUNT(*) FROM t"_qs).scalarInt64(), 4);
}

TEST_F(SqliteLayerTest, transactionRollsBackUnlessCommitted)
{
    {
        // The transaction is never committed, so leaving the scope must roll back the DELETE and
        // close the transaction; 3 rows remain.
        Transaction transaction(db, Transaction::Kind::immediate);
        db.executeScript(u"DELETE FROM t"_qs);
    }
    EXPECT_FALSE(db.isInTransaction());
    EXPECT_EQ(db.prepare(u"SELECT COUNT(*) FROM t"_qs).scalarInt64(), 3);
    {
        // With the default kind, committing the deletion of 'a' leaves 2 of the 3 rows.
        Transaction transaction(db);
        db.executeScript(u"DELETE FROM t WHERE s = 'a'"_qs);
        transaction.commit();
    }
    EXPECT_EQ(db.prepare(u"SELECT COUNT(*) FROM t"_qs).scalarInt64(), 2);
}

TEST_F(SqliteLayerTest, valuesRoundTripWithNullsKeptApart)
{
    db.executeScript(u"CREATE TABLE v (i, s, b)"_qs);
    Statement insert = db.prepare(u"INSERT INTO v VALUES (?, ?, ?)"_qs);
    // A disengaged optional and a null QString must store SQL NULL; the null QByteArray is checked
    // separately below.
    insert.bindAll(std::optional<qint64>(), QString(), QByteArray()).execute();
    // Without this reset the statement could not be stepped again with new bindings.
    insert.reset();
    // 1 << 40 does not fit in 32 bits, so it checks 64-bit binding. The empty string and the
    // two-byte blob that starts with a zero byte must survive without turning into NULL or being
    // cut short.
    insert.bindAll(qint64(1) << 40, u""_qs, QByteArray("\0x", 2)).execute();

    Statement select = db.prepare(u"SELECT i, s, b FROM v ORDER BY rowid"_qs);
    ASSERT_TRUE(select.step());
    EXPECT_FALSE(select.optionalInt64(0).has_value());
    EXPECT_FALSE(select.optionalText(1).has_value());
    EXPECT_EQ(select.optionalBlob(2), QByteArray("")); // a null QByteArray binds an empty blob
    ASSERT_TRUE(select.step());
    EXPECT_EQ(select.optionalInt64(0), qint64(1) << 40);
    EXPECT_EQ(select.optionalText(1), QString(u""_qs));
    EXPECT_EQ(select.optionalBlob(2), QByteArray("\0x", 2));
    // Names resolve against the result columns in select order; an unknown name gives -1.
    EXPECT_EQ(select.columnIndex(u"b"), 2);
    EXPECT_EQ(select.columnIndex(u"missing"), -1);
}

TEST_F(SqliteLayerTest, changeTrackingReportsOnlyCommittedTables)
{
    db.executeScript(u"CREATE TABLE other (x)"_qs);
    // Only changes made after this call and later committed should be reported.
    db.setChangeTrackingEnabled(true);
    {
        Transaction rolledBack(db, Transaction::Kind::immediate);
        // This transaction is rolled back, so the insert into other must not appear among the
        // committed tables.
        db.executeScript(u"INSERT INTO other VALUES (1)"_qs);
    }
    {
        Transaction committed(db, Transaction::Kind::immediate);
        db.executeScript(u"UPDATE t SET s = 'z' WHERE n = 1"_qs);
        committed.commit();
    }
    // Only t, from the committed update, is reported. Taking the set empties it, so the second
    // call returns nothing.
    EXPECT_EQ(db.takeCommittedTables(), QSet<QString> { u"t"_qs });
    EXPECT_TRUE(db.takeCommittedTables().isEmpty());
}

} // namespace
