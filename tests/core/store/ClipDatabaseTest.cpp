/*
 * Exercises the SQLite clip database. It checks the schema that migrations v1 to v7 build, the
 * in-place upgrade of files left at earlier versions, the triggers that keep the full-text table
 * clip_ft in step with clip, and the constraints on rows. It also checks how ClipStore opens,
 * refuses, protects and closes files. ClipStore::onDisk creates missing folders, migrates to the
 * newest version and narrows permissions. ClipStore::openReadOnly reads v5 and v6 files as they
 * are, but refuses a v3 file and any file it cannot use. Refusals throw DatabaseError carrying an
 * SQLite result code, and the tests check that a refused file keeps its bytes and its write-ahead
 * log.
 */
#include "core/store/ClipDatabase.h"

#include "core/store/ClipStore.h"
#include "core/store/Connection.h"
#include "tests/core/store/StoreTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

namespace {

using namespace storetest;
using ::testing::ElementsAre;

// Runs a query without the statement cache and returns one column of each row as text. A NULL
// becomes the word NULL, so it differs from an empty text.
QStringList column(Connection &db, const QString &sql, int index = 0)
{
    QStringList values;
    Statement statement = db.prepareUncached(sql);
    while (statement.step())
        values.append(statement.isNull(index) ? u"NULL"_qs : statement.text(index));
    return values;
}

// Returns the rowids of clip_ft rows that match a full-text pattern, in ascending order, as text
// so they compare with strings like "1". The pattern uses full-text query syntax, where a trailing
// * searches by prefix.
QStringList matches(Connection &db, const QString &pattern)
{
    QStringList ids;
    Statement statement =
        db.prepareUncached(u"SELECT rowid FROM clip_ft WHERE clip_ft MATCH ? ORDER BY rowid");
    statement.bind(1, pattern);
    while (statement.step())
        ids.append(statement.text(0));
    return ids;
}

class ClipDatabaseTest : public ::testing::Test
{
protected:
    // Two folders below the temporary folder that do not exist yet, so onDisk must create them.
    QString path() const { return dir.filePath(u"data/Tolva/clips.sqlite"_qs); }
    QTemporaryDir dir;
};

// The store is opened and closed only to create the file; the checks then read it through a plain
// read-only connection.
TEST_F(ClipDatabaseTest, newFileGetsTheWholeSchema)
{
    ClipStore::onDisk(path());
    Connection db(path(), Connection::Mode::readOnly);

    EXPECT_EQ(ClipDatabase::appliedMigrations(db),
              QStringList({ u"v1"_qs, u"v2"_qs, u"v3"_qs, u"v4"_qs, u"v5"_qs, u"v6"_qs, u"v7"_qs }));

    // name, declared type, NOT NULL, default, primary key position
    auto describe = [&](const QString &table) {
        QStringList rows;
        Statement info = db.prepareUncached(u"PRAGMA table_info(" + table + u')');
        while (info.step())
            rows.append(QStringList { info.text(1), info.text(2), info.text(3),
                                      info.isNull(4) ? u"-"_qs : info.text(4), info.text(5) }
                            .join(u' '));
        return rows;
    };
    EXPECT_THAT(describe(u"clip"_qs),
                ElementsAre("id INTEGER 0 - 1", "kind TEXT 1 - 0", "contentHash TEXT 1 - 0",
                            "text TEXT 0 - 0", "rtf BLOB 0 - 0", "html TEXT 0 - 0",
                            "imagePath TEXT 0 - 0", "imageWidth INTEGER 0 - 0",
                            "imageHeight INTEGER 0 - 0", "sourceAppBundleID TEXT 0 - 0",
                            "sourceAppName TEXT 0 - 0", "sourceURL TEXT 0 - 0",
                            "sourceTitle TEXT 0 - 0", "isPinned BOOLEAN 1 0 0",
                            "createdAt DATETIME 1 - 0", "lastUsedAt DATETIME 1 - 0",
                            "copyCount INTEGER 1 1 0", "ocrText TEXT 0 - 0", "keyword TEXT 0 - 0",
                            "name TEXT 0 - 0", "byteSize INTEGER 1 0 0"));
    EXPECT_THAT(describe(u"collection"_qs),
                ElementsAre("id INTEGER 0 - 1", "name TEXT 1 - 0", "createdAt DATETIME 1 - 0",
                            "sortOrder INTEGER 1 0 0"));
    EXPECT_THAT(describe(u"collectionItem"_qs),
                ElementsAre("collectionId INTEGER 1 - 1", "clipId INTEGER 1 - 2",
                            "addedAt DATETIME 1 - 0"));
    // The columns that the full-text table searches.
    EXPECT_THAT(
        column(db, u"SELECT name FROM pragma_table_info('clip_ft')"_qs),
        ElementsAre("text", "sourceTitle", "sourceURL", "sourceAppName", "ocrText", "name"));

    // table, from, to, on update, on delete
    EXPECT_THAT(column(db,
                       u"SELECT \"table\" || ' ' || \"from\" || ' ' || \"to\" || ' ' || on_update "
                       u"|| ' ' || on_delete FROM pragma_foreign_key_list('collectionItem') "
                       u"ORDER BY \"from\""_qs),
                ElementsAre("clip clipId id NO ACTION CASCADE",
                            "collection collectionId id NO ACTION CASCADE"));

    // sql IS NOT NULL leaves out the indexes SQLite creates by itself for primary keys and unique
    // constraints. In the next query, the LIKE pattern keeps only names with one more literal
    // underscore (the escaped \_) after the prefix, so it lists just the two-column indexes:
    // clip_on_byteSize_lastUsedAt is kept, but clip_on_createdAt is not.
    EXPECT_THAT(column(db,
                       u"SELECT name || ' ' || tbl_name FROM sqlite_master WHERE type = "
                       u"'index' AND sql IS NOT NULL ORDER BY name"_qs),
                ElementsAre("clip_on_byteSize_lastUsedAt clip", "clip_on_copyCount_lastUsedAt clip",
                            "clip_on_createdAt clip", "clip_on_isPinned_createdAt clip",
                            "clip_on_isPinned_lastUsedAt clip", "clip_on_keyword clip",
                            "clip_on_kind clip", "clip_on_lastUsedAt clip",
                            "collectionItem_clip collectionItem"));
    // index, column position, column
    EXPECT_THAT(
        column(db,
               u"SELECT m.name || ' ' || i.seqno || ' ' || i.name FROM sqlite_master m, "
               u"pragma_index_info(m.name) i WHERE m.type = 'index' AND m.name LIKE "
               u"'clip_on_%\\_%' ESCAPE '\\' ORDER BY m.name, i.seqno"_qs),
        ElementsAre(
            "clip_on_byteSize_lastUsedAt 0 byteSize", "clip_on_byteSize_lastUsedAt 1 lastUsedAt",
            "clip_on_copyCount_lastUsedAt 0 copyCount", "clip_on_copyCount_lastUsedAt 1 lastUsedAt",
            "clip_on_isPinned_createdAt 0 isPinned", "clip_on_isPinned_createdAt 1 createdAt",
            "clip_on_isPinned_lastUsedAt 0 isPinned", "clip_on_isPinned_lastUsedAt 1 lastUsedAt"));
    EXPECT_THAT(column(db, u"SELECT sql FROM sqlite_master WHERE name = 'clip_on_keyword'"_qs),
                ElementsAre("CREATE UNIQUE INDEX clip_on_keyword ON clip(keyword) WHERE keyword "
                            "IS NOT NULL"));
    // One trigger each for delete, insert and update on clip keeps the full-text table in step;
    // fullTextIndexFollowsDeletesAndUpdates checks their effect.
    EXPECT_THAT(column(db,
                       u"SELECT name FROM sqlite_master WHERE type = 'trigger' AND tbl_name "
                       u"= 'clip' ORDER BY name"_qs),
                ElementsAre("__clip_ft_ad", "__clip_ft_ai", "__clip_ft_au"));
    // The full-text table is declared with external content: its text comes from clip, keyed by
    // clip.id, and its tokenizer strips diacritics.
    const QString fullText =
        column(db, u"SELECT sql FROM sqlite_master WHERE name = 'clip_ft'"_qs).value(0);
    EXPECT_THAT(fullText.toStdString(),
                ::testing::HasSubstr("tokenize='unicode61 remove_diacritics 2'"));
    EXPECT_THAT(fullText.toStdString(), ::testing::HasSubstr("content='clip'"));
    EXPECT_THAT(fullText.toStdString(), ::testing::HasSubstr("content_rowid='id'"));
    // The file runs with a write-ahead log, which is why later tests look at the -wal and -shm
    // files beside it.
    EXPECT_THAT(column(db, u"PRAGMA journal_mode"_qs), ElementsAre("wal"));
}

// Reopening must find the migrations already recorded and apply none again, so there are still
// seven, and it must keep the row written in the first session.
TEST_F(ClipDatabaseTest, reopeningAppliesNothingAndKeepsRows)
{
    qint64 id = 0;
    {
        // The first store is destroyed at the end of this scope, which closes the file before the
        // second open.
        auto store = ClipStore::onDisk(path());
        id = *store->upsert(textClip(u"kept"_qs)).id;
    }
    auto store = ClipStore::onDisk(path());
    ASSERT_TRUE(store->item(id).has_value());
    EXPECT_EQ(store->item(id)->text, u"kept"_qs);
    const QStringList applied =
        store->read([](Connection &db) { return ClipDatabase::appliedMigrations(db); });
    EXPECT_EQ(applied.size(), 7);
}

// A database left at each earlier version, with rows written in that version's columns, is
// brought to the newest schema in place.
class EarlierVersionTest : public ::testing::TestWithParam<const char *>
{
};

// GetParam is a version such as "v3". Its number, 3, is both how many migrations migrate() applies
// here and the guard for columns that version lacks.
TEST_P(EarlierVersionTest, upgradesInPlaceKeepingRows)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"clips.sqlite"_qs);
    const QString version = QString::fromLatin1(GetParam());
    const int number = version.mid(1).toInt();
    {
        Connection db(path, Connection::Mode::readWriteCreate);
        ClipDatabase::migrate(db, version);
        ASSERT_EQ(ClipDatabase::appliedMigrations(db).size(), number);
        // Only columns that exist since v1, so the same inserts work at every starting version.
        const QString columns = u"kind, contentHash, text, imageWidth, imageHeight, sourceTitle, "
                                u"isPinned, createdAt, lastUsedAt, copyCount"_qs;
        auto insert = [&](const QString &values) {
            db.executeScript(u"INSERT INTO clip (" + columns + u") VALUES (" + values + u')');
        };
        insert(u"'text', 'h1', 'tenbytes!!', NULL, NULL, 'Quarterly Report', 0, "
               u"'2024-03-05 14:07:09.250', '2024-03-05 14:07:09.250', 1"_qs);
        insert(u"'image', 'h2', NULL, 100, 51, NULL, 1, '2024-03-05 14:08:00.000', "
               u"'2024-03-05 14:08:00.000', 3"_qs);
        insert(u"'screenshot', 'h3', NULL, NULL, NULL, NULL, 0, '2024-03-05 14:09:00.000', "
               u"'2024-03-05 14:09:00.000', 1"_qs);
        // ocrText exists only from v2 on, so for v1 it is set through the store after the upgrade
        // instead.
        if (number >= 2)
            db.executeScript(u"UPDATE clip SET ocrText = 'represent the margins' WHERE "
                             u"contentHash = 'h3'"_qs);
    }

    // Opening through the store upgrades the file to v7 in place.
    auto store = ClipStore::onDisk(path);
    ASSERT_EQ(store->count(), 3);
    store->read([&](Connection &db) {
        EXPECT_EQ(ClipDatabase::appliedMigrations(db).size(), 7);
        if (number < 5) { // sizes are back-filled by the step that adds them
            // The text row counts the ten characters of 'tenbytes!!'. The screenshot row, with no
            // text and no image size, gets 0.
            EXPECT_THAT(column(db, u"SELECT byteSize FROM clip ORDER BY id"_qs),
                        ElementsAre("10", "2550", "0"));
        }
        // The lower-case prefix finds the title of a row written before the upgrade, so upgrading
        // must fill the full-text table from existing rows.
        EXPECT_THAT(matches(db, u"quarterly*"_qs), ElementsAre("1"));
    });
    const ClipItem image = *store->item(2);
    EXPECT_TRUE(image.isPinned);
    EXPECT_EQ(image.copyCount, 3);
    // createdAt text written without a zone reads back as UTC.
    EXPECT_EQ(image.createdAt, QDateTime(QDate(2024, 3, 5), QTime(14, 8), Qt::UTC));

    if (number < 2)
        store->setOCRText(3, u"represent the margins"_qs);
    // name is set only after the upgrade, and it must still reach the full-text search.
    store->setName(2, u"Logo draft"_qs);
    store->read([&](Connection &db) {
        EXPECT_THAT(matches(db, u"represent*"_qs), ElementsAre("3"));
        EXPECT_THAT(matches(db, u"logo*"_qs), ElementsAre("2"));
    });
}

// The third argument names each instance after its version, such as
// Versions/EarlierVersionTest.upgradesInPlaceKeepingRows/v3.
INSTANTIATE_TEST_SUITE_P(Versions, EarlierVersionTest,
                         ::testing::Values("v1", "v2", "v3", "v4", "v5"),
                         [](const auto &row) { return std::string(row.param); });

// Each migration is committed on its own. v3 stays recorded, the next migration fails on the name
// taken below and leaves nothing behind, and the table that was already there keeps its own
// column.
TEST_F(ClipDatabaseTest, failingMigrationStopsAtTheLastCompletedOne)
{
    // SQLite does not create missing folders, and this test opens the file without ClipStore.
    QDir().mkpath(QFileInfo(path()).absolutePath());
    {
        Connection db(path(), Connection::Mode::readWriteCreate);
        ClipDatabase::migrate(db, u"v2"_qs);
        // Something else already took the name a later migration needs.
        db.executeScript(u"CREATE TABLE collection (other TEXT)"_qs);
    }
    EXPECT_THROW(ClipStore::onDisk(path()), DatabaseError);

    Connection db(path(), Connection::Mode::readOnly);
    EXPECT_EQ(ClipDatabase::appliedMigrations(db), QStringList({ u"v1"_qs, u"v2"_qs, u"v3"_qs }));
    EXPECT_THAT(column(db, u"SELECT name FROM pragma_table_info('collection')"_qs),
                ElementsAre("other"));
    EXPECT_TRUE(
        column(db, u"SELECT name FROM sqlite_master WHERE name = 'collectionItem'"_qs).isEmpty());
}

// The update goes straight through SQL, past ClipStore, so only the database's triggers can keep
// the full-text table right. The deleted first clip's words and the replaced word cherry must be
// gone, and damson must be found under the second id.
TEST_F(ClipDatabaseTest, fullTextIndexFollowsDeletesAndUpdates)
{
    auto store = ClipStore::inMemory();
    const qint64 first = *store->upsert(textClip(u"alpha banana"_qs)).id;
    const qint64 second = *store->upsert(textClip(u"cherry"_qs)).id;
    store->write([&](Connection &db) {
        db.prepareUncached(u"UPDATE clip SET text = 'damson' WHERE id = ?")
            .bind(1, second)
            .execute();
    });
    store->deleteClip(first);
    store->read([&](Connection &db) {
        EXPECT_TRUE(matches(db, u"alpha"_qs).isEmpty());
        EXPECT_TRUE(matches(db, u"cherry"_qs).isEmpty());
        EXPECT_THAT(matches(db, u"damson"_qs), ElementsAre(QString::number(second)));
    });
}

TEST_F(ClipDatabaseTest, constraintsHold)
{
    auto store = ClipStore::inMemory();
    const ClipItem a = store->upsert(textClip(u"a"_qs));
    const ClipItem b = store->upsert(textClip(u"b"_qs));

    // The same content twice cannot be inserted as two rows.
    try {
        // Copies row a's kind and hash into a new row, which the unique constraint on contentHash
        // must reject with SQLITE_CONSTRAINT_UNIQUE. try/catch is used instead of EXPECT_THROW so
        // the extended code can be checked.
        store->write([&](Connection &db) {
            db.executeScript(
                u"INSERT INTO clip (kind, contentHash, createdAt, lastUsedAt) "
                u"SELECT kind, contentHash, createdAt, lastUsedAt FROM clip WHERE id = "
                + QString::number(*a.id));
        });
        ADD_FAILURE() << "duplicate contentHash was accepted";
    } catch (const DatabaseError &e) {
        EXPECT_EQ(e.extendedCode(), SQLITE_CONSTRAINT_UNIQUE);
    }

    // Row ids freed by a deletion are not handed out again.
    store->deleteClip(*b.id);
    // b is the newest row when it is deleted, so a reused id would equal it; the new id must be
    // greater.
    EXPECT_GT(*store->upsert(textClip(u"c"_qs)).id, *b.id);

    // Memberships need an existing group and clip, and go with either.
    const ClipCollection group = store->createCollection(u"G"_qs, baseTime);
    // Foreign keys are enforced: adding a missing clip, or adding to a missing collection, fails.
    EXPECT_THROW(store->addToCollection(999, *group.id, baseTime), DatabaseError);
    EXPECT_THROW(store->addToCollection(*a.id, 999, baseTime), DatabaseError);
    store->addToCollection(*a.id, *group.id, baseTime);
    // Deleting the collection cascades to its memberships, while the clip itself stays.
    store->deleteCollection(*group.id);
    EXPECT_TRUE(store->collectedClipIDs().isEmpty());
    EXPECT_TRUE(store->item(*a.id).has_value());
}

// --- Opening files ---------------------------------------------------------------------------

QByteArray contents(const QString &path)
{
    // A missing or unreadable file gives an empty array, so a missing file compares equal to an
    // empty one.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns the permission bits of a path, with the file type masked off by 0777. It returns 0 when
// stat fails, so a missing file never matches 0600 or 0700.
mode_t modeOf(const QString &path)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 0777;
}

// Each maker writes a file and returns its bytes. Opening it must fail with the given SQLite code,
// leave the bytes as they were, and leave no write-ahead log with content. The text file is 300
// lines of 35 bytes, 10500 bytes in all, which SQLite rejects as not a database.
TEST_F(ClipDatabaseTest, refusesFilesThatAreNoHealthyDatabase)
{
    struct Case
    {
        const char *name;
        std::function<QByteArray(const QString &path)> make; // writes the file, returns its bytes
        int code;
    };
    const Case cases[] = {
        { "textFile",
          [](const QString &path) {
              QByteArray bytes;
              for (int i = 0; i < 300; ++i)
                  bytes += "these are my notes, not a database\n";
              QFile file(path);
              EXPECT_TRUE(file.open(QIODevice::WriteOnly));
              file.write(bytes);
              return bytes;
          },
          SQLITE_NOTADB },
        { "damagedPages",
          [](const QString &path) {
              {
                  auto store = ClipStore::onDisk(path);
                  for (int i = 0; i < 400; ++i)
                      store->upsert(textClip(u"row number %1 with some words"_qs.arg(i)));
              }
              QFile file(path);
              EXPECT_TRUE(file.open(QIODevice::ReadWrite));
              QByteArray bytes = file.readAll();
              // More than eight 4096-byte pages, so the range overwritten below, from the third
              // page up to the last 4096 bytes, is not empty.
              EXPECT_GT(bytes.size(), 8 * 4096);
              // Scribble over the interior pages, keeping the header and the schema page.
              for (qsizetype i = 4096 * 2; i < bytes.size() - 4096; ++i)
                  bytes[i] = char((i * 7) & 0xff);
              file.seek(0);
              file.write(bytes);
              return bytes;
          },
          SQLITE_CORRUPT },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir scratch;
        const QString file = scratch.filePath(u"clips.sqlite"_qs);
        const QByteArray before = c.make(file);
        try {
            ClipStore::onDisk(file);
            ADD_FAILURE() << "opened";
        } catch (const DatabaseError &e) {
            EXPECT_EQ(e.code(), c.code) << e.message().toStdString();
        }
        EXPECT_EQ(contents(file), before);
        // An empty -wal file is allowed; one with content would mean that opening wrote something.
        EXPECT_FALSE(QFileInfo::exists(file + u"-wal") && QFileInfo(file + u"-wal").size() > 0);
    }
}

// A damaged history whose log still holds the latest copies: refusing it must leave the log as
// it is too, since the user may want to recover from both files.
TEST_F(ClipDatabaseTest, refusedDatabaseKeepsItsWriteAheadLog)
{
    // The original is filled in two sessions. The first is closed. The second stays open while
    // both files are copied, so the copied log is not empty.
    QTemporaryDir scratch;
    const QString original = scratch.filePath(u"original.sqlite"_qs);
    const QString file = scratch.filePath(u"clips.sqlite"_qs);
    {
        auto store = ClipStore::onDisk(original);
        for (int i = 0; i < 400; ++i)
            store->upsert(textClip(u"row number %1 with some words"_qs.arg(i)));
    }
    {
        auto store = ClipStore::onDisk(original);
        for (int i = 0; i < 20; ++i)
            store->upsert(textClip(u"late row %1"_qs.arg(i)));
        ASSERT_GT(QFileInfo(original + u"-wal").size(), 0);
        ASSERT_TRUE(QFile::copy(original, file));
        ASSERT_TRUE(QFile::copy(original + u"-wal", file + u"-wal"));
    }
    {
        QFile main(file);
        ASSERT_TRUE(main.open(QIODevice::ReadWrite));
        QByteArray bytes = main.readAll();
        // The same damage as in the damagedPages case: everything from the third 4096-byte page up
        // to the last page.
        for (qsizetype i = 4096 * 2; i < bytes.size() - 4096; ++i)
            bytes[i] = char((i * 7) & 0xff);
        main.seek(0);
        main.write(bytes);
    }
    const QByteArray mainBefore = contents(file);
    const QByteArray logBefore = contents(file + u"-wal");

    EXPECT_THROW(ClipStore::onDisk(file), DatabaseError);
    EXPECT_EQ(contents(file), mainBefore);
    EXPECT_EQ(contents(file + u"-wal"), logBefore);
}

// Checked while the store is open, since the -wal and -shm files exist then. The folder must be
// 0700 and each file 0600.
TEST_F(ClipDatabaseTest, filesAreReadableByTheUserOnly)
{
    auto store = ClipStore::onDisk(path());
    store->upsert(textClip(u"secret"_qs));
    const QString folder = QFileInfo(path()).absolutePath();
    EXPECT_EQ(modeOf(folder), mode_t(0700));
    EXPECT_EQ(modeOf(path()), mode_t(0600));
    EXPECT_EQ(modeOf(path() + u"-wal"), mode_t(0600));
    EXPECT_EQ(modeOf(path() + u"-shm"), mode_t(0600));
}

TEST_F(ClipDatabaseTest, existingReadableDatabaseIsRestricted)
{
    const QString file = dir.filePath(u"shared.sqlite"_qs);
    // The result is discarded, so this store closes at once. The file is then made readable by
    // others, and the next open must narrow it back to 0600.
    ClipStore::onDisk(file);
    ::chmod(QFile::encodeName(file).constData(), 0644);
    ClipStore::onDisk(file);
    EXPECT_EQ(modeOf(file), mode_t(0600));
}

TEST_F(ClipDatabaseTest, folderThatCannotBeCreatedIsAnError)
{
    // A plain file sits where a folder is needed, so creating blocker/sub fails, and onDisk must
    // report that as a DatabaseError.
    QFile blocker(dir.filePath(u"blocker"_qs));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_THROW(ClipStore::onDisk(dir.filePath(u"blocker/sub/clips.sqlite"_qs)), DatabaseError);
}

TEST_F(ClipDatabaseTest, readOnlyStoreReadsWithoutChangingAnything)
{
    // Opening a missing file for reading fails and creates nothing.
    EXPECT_THROW(ClipStore::openReadOnly(path()), DatabaseError);
    EXPECT_FALSE(QFileInfo::exists(path()));

    auto writer = ClipStore::onDisk(path());
    const qint64 id = *writer->upsert(textClip(u"quarterly figures"_qs)).id;

    auto reader = ClipStore::openReadOnly(path());
    ClipStore::Query query;
    // quart is a prefix of quarterly, so the one clip is found.
    query.text = u"quart"_qs;
    ASSERT_EQ(reader->fetch(query).size(), 1);
    EXPECT_EQ(reader->fetch(query).value(0).id, id);
    // The reader's write must fail with SQLITE_READONLY, and the writer then confirms the pin
    // never landed.
    try {
        reader->setPinned(id, true);
        ADD_FAILURE() << "a read-only store wrote";
    } catch (const DatabaseError &e) {
        EXPECT_EQ(e.code(), SQLITE_READONLY) << e.message().toStdString();
    }
    EXPECT_FALSE(writer->item(id)->isPinned);

    // What the program writes later is visible to the reader.
    writer->setName(id, u"Figures"_qs);
    // The reader sees a change committed after it opened, so it holds no stale copy between calls.
    EXPECT_EQ(reader->item(id)->name, u"Figures"_qs);
}

// A reader may not upgrade, so a v3 file is refused and left at three migrations.
TEST_F(ClipDatabaseTest, readOnlyStoreRefusesAnOlderSchema)
{
    const QString file = dir.filePath(u"old.sqlite"_qs);
    {
        Connection db(file, Connection::Mode::readWriteCreate);
        ClipDatabase::migrate(db, u"v3"_qs);
    }
    EXPECT_THROW(ClipStore::openReadOnly(file), DatabaseError);
    Connection db(file, Connection::Mode::readOnly);
    EXPECT_EQ(ClipDatabase::appliedMigrations(db).size(), 3);
}

// A file from the version before the listing indexes has every column; a reader that may not
// upgrade it still lists and searches it, only more slowly.
TEST_F(ClipDatabaseTest, readOnlyStoreReadsAFileWithoutTheListingIndexes)
{
    const QString file = dir.filePath(u"v5.sqlite"_qs);
    {
        Connection db(file, Connection::Mode::readWriteCreate);
        ClipDatabase::migrate(db, u"v5"_qs);
        db.executeScript(u"INSERT INTO clip (kind, contentHash, text, createdAt, lastUsedAt) "
                         u"VALUES ('text', 'h1', 'quarterly figures', '2024-03-05 14:07:09.250', "
                         u"'2024-03-05 14:07:09.250')"_qs);
    }
    auto reader = ClipStore::openReadOnly(file);
    // Both a word prefix and a single character must find the row without the indexes that later
    // migrations add.
    for (const QString &search : { u"quart"_qs, u"Q"_qs }) { // words; one character
        ClipStore::Query query;
        query.text = search;
        EXPECT_EQ(reader->fetch(query).size(), 1) << search.toStdString();
    }
    Connection db(file, Connection::Mode::readOnly);
    EXPECT_EQ(ClipDatabase::appliedMigrations(db).size(), 5);
}

// Reading leaves a history exactly as it was: no upgrade (this file lacks the newest
// migrations), no planner figures, no permission change, no companion files.
TEST_F(ClipDatabaseTest, readOnlyStoreLeavesEveryFileAsItWas)
{
    const QString file = dir.filePath(u"v6.sqlite"_qs);
    {
        Connection db(file, Connection::Mode::readWriteCreate);
        ClipDatabase::migrate(db, u"v6"_qs);
        // One transaction around the 300 inserts, reusing the prepared statement with reset()
        // between rows.
        db.executeScript(u"BEGIN"_qs);
        Statement insert = db.prepareUncached(
            u"INSERT INTO clip (kind, contentHash, text, createdAt, lastUsedAt) VALUES "
            u"('text', ?, ?, '2024-03-05 14:07:09.250', '2024-03-05 14:07:09.250')");
        for (int i = 0; i < 300; ++i) {
            // Distinct hashes keep the unique contentHash constraint satisfied, and each text ends
            // in é.
            insert.bindAll(QString::number(i), u"note %1 \u00e9"_qs.arg(i));
            insert.execute();
            insert.reset();
        }
        db.executeScript(u"COMMIT"_qs);
    }
    ::chmod(QFile::encodeName(file).constData(), 0644);
    // The file was made readable by others, so the check below shows the reader does not narrow
    // permissions the way onDisk does.
    const QByteArray before = contents(file);

    auto reader = ClipStore::openReadOnly(file);
    EXPECT_EQ(reader->count(), 300);
    // An accented capital É must match texts ending in é, and an empty search text must still
    // return rows; the limit caps each search at five.
    for (const QString &search : { u"note"_qs, u"\u00c9"_qs, QString() }) {
        ClipStore::Query query;
        query.text = search;
        query.limit = 5;
        EXPECT_EQ(reader->fetch(query).size(), 5) << search.toStdString();
    }
    // Destroying the reader closes it before the files are compared.
    reader.reset();

    EXPECT_EQ(contents(file), before);
    EXPECT_EQ(modeOf(file), mode_t(0644));
    // Only the database file is left in the folder, with no companion file of any kind beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList { u"v6.sqlite"_qs });
}

// Damage found after opening: the file has current planner figures and needs no upgrade, so
// opening does not wait for the check; the first write does, and no write reaches the file.
TEST_F(ClipDatabaseTest, damageFoundInTheBackgroundRefusesEveryWrite)
{
    {
        auto store = ClipStore::onDisk(path());
        for (int i = 0; i < 400; ++i)
            store->upsert(textClip(u"row number %1 with some words"_qs.arg(i)));
    }
    ClipStore::onDisk(path())->close(); // takes the planner's figures, saves the log
    QByteArray bytes = contents(path());
    // More than sixteen pages, so the middle fifth overwritten below, from two fifths to three
    // fifths of the file size, spans several whole pages.
    ASSERT_GT(bytes.size(), 16 * 4096);
    // Pages in the middle hold rows and index entries; opening reads neither them nor the
    // schema page.
    for (qsizetype i = bytes.size() * 2 / 5; i < bytes.size() * 3 / 5; ++i)
        bytes[i] = char((i * 7) & 0xff);
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Opening succeeds because the damage lies outside what opening reads.
    auto store = ClipStore::onDisk(path());
    // Runs twice, so the refusal is shown to hold after the first failed write instead of letting
    // a later write through.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            store->upsert(textClip(u"new copy"_qs));
            ADD_FAILURE() << "wrote into a damaged file";
        } catch (const DatabaseError &e) {
            EXPECT_EQ(e.code(), SQLITE_CORRUPT) << e.message().toStdString();
        }
    }
    store->close();
    // Not even closing, which saves the log into the file, changes the damaged bytes.
    EXPECT_EQ(contents(path()), bytes);
}

TEST_F(ClipDatabaseTest, anotherProgramsDatabaseIsLeftAlone)
{
    QDir().mkpath(QFileInfo(path()).absolutePath());
    {
        Connection db(path(), Connection::Mode::readWriteCreate);
        db.executeScript(u"CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('x');"_qs);
    }
    const QByteArray before = contents(path());
    // Both factories must share one signature for the braced list to deduce a single
    // function-pointer type. Each must report SQLITE_NOTADB for a database without the clip
    // schema, leave its bytes untouched and create no log.
    for (auto open : { &ClipStore::onDisk, &ClipStore::openReadOnly }) {
        try {
            open(path());
            ADD_FAILURE() << "opened another program's database";
        } catch (const DatabaseError &e) {
            EXPECT_EQ(e.code(), SQLITE_NOTADB) << e.message().toStdString();
        }
        EXPECT_EQ(contents(path()), before);
        EXPECT_FALSE(QFileInfo::exists(path() + u"-wal"));
    }
}

// Committed copies reach the database file itself soon, not only the write-ahead log; closing
// copies the rest and empties the log.
TEST_F(ClipDatabaseTest, logIsSavedIntoTheFileWhileRunningAndOnClose)
{
    // A separate folder for the copies, so they do not pile up beside the database in dir.
    QTemporaryDir copies;
    auto mainFileHolds = [&](const QString &text) {
        // One name per text keeps copies for different texts apart. An older copy is removed
        // first, so each check sees the current main file.
        const QString copy = copies.filePath(QString::number(qHash(text)) + u".sqlite");
        QFile::remove(copy);
        if (!QFile::copy(path(), copy)) // the main file alone, as if the log were lost
            return false;
        try {
            Connection db(copy, Connection::Mode::readOnly);
            Statement select = db.prepareUncached(u"SELECT COUNT(*) FROM clip WHERE text = ?");
            select.bind(1, text);
            return select.scalarInt64() == 1;
        } catch (const DatabaseError &) {
            return false; // not even the schema has reached the file yet
        }
    };
    auto store = ClipStore::onDisk(path());
    store->upsert(textClip(u"first"_qs));
    // waitUntil polls, so the row must reach the main file while the store is still open.
    EXPECT_TRUE(waitUntil([&] { return mainFileHolds(u"first"_qs); }));

    store->upsert(textClip(u"last"_qs));
    store->close();
    EXPECT_TRUE(mainFileHolds(u"last"_qs));
    // Closing leaves the log empty; QFileInfo also reports size 0 when the file is gone.
    EXPECT_EQ(QFileInfo(path() + u"-wal").size(), 0);
    // A closed store refuses both writes and reads.
    EXPECT_THROW(store->upsert(textClip(u"after"_qs)), DatabaseError);
    EXPECT_THROW(store->count(), DatabaseError);
    store->close(); // again: nothing
}

} // namespace
