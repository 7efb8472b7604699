/*
 * Checks how the settings stores turn stored values into integers, booleans, strings and string
 * lists, and how registered defaults fill in for keys that have no value. Also checks where the
 * INI-backed store keeps its file and that its values survive a round trip through that file.
 * MemorySettingsStore keeps values in memory and counts writes. IniSettingsStore is tied to one
 * file path, saves on setValue, and reads its values back from the file's text.
 */
#include "core/settings/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Each row stores one value and lists what each typed reader must return. Numbers become integers
// by truncation, so 2.9 reads as 2, and they read as true when non-zero. Text reads as an integer
// only when it is a whole number, with blanks allowed: " 42 " gives 42 and "1e300" gives 0. "true"
// and "yes" in any case read as true. string answers only for text, stringArray answers only for
// lists made wholly of strings, and bytes answer to nothing.
TEST(SettingsStore, TypedReadsOfEveryKindOfValue)
{
    const struct
    {
        const char *name;
        QVariant value;
        qint64 integer;
        bool boolean;
        std::optional<QString> string;
        std::optional<QStringList> array;
    } rows[] = {
        { "missing", QVariant(), 0, false, std::nullopt, std::nullopt },
        { "integer", QVariant(qint64(250)), 250, true, std::nullopt, std::nullopt },
        { "zero", QVariant(0), 0, false, std::nullopt, std::nullopt },
        { "negative", QVariant(-3), -3, true, std::nullopt, std::nullopt },
        { "true", QVariant(true), 1, true, std::nullopt, std::nullopt },
        { "double", QVariant(2.9), 2, true, std::nullopt, std::nullopt },
        { "numeric text", QVariant(u" 42 "_qs), 42, true, u" 42 "_qs, std::nullopt },
        { "text true", QVariant(u"TRUE"_qs), 0, true, u"TRUE"_qs, std::nullopt },
        { "text yes", QVariant(u"yes"_qs), 0, true, u"yes"_qs, std::nullopt },
        { "text false", QVariant(u"false"_qs), 0, false, u"false"_qs, std::nullopt },
        { "other text", QVariant(u"banana"_qs), 0, false, u"banana"_qs, std::nullopt },
        { "huge text number", QVariant(u"1e300"_qs), 0, false, u"1e300"_qs, std::nullopt },
        { "string list", QVariant(QStringList { u"a"_qs, u"b"_qs }), 0, false, std::nullopt,
          QStringList { u"a"_qs, u"b"_qs } },
        { "variant list of strings", QVariant(QVariantList { u"a"_qs }), 0, false, std::nullopt,
          QStringList { u"a"_qs } },
        { "variant list with a number", QVariant(QVariantList { u"a"_qs, 3 }), 0, false,
          std::nullopt, std::nullopt },
        { "bytes", QVariant(QByteArray("7")), 0, false, std::nullopt, std::nullopt },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh store for each row keeps values from leaking between rows. The missing row
        // stores nothing because its QVariant is invalid.
        MemorySettingsStore store;
        if (row.value.isValid())
            store.setValue(u"k"_qs, row.value);
        EXPECT_EQ(store.integer(u"k"_qs), row.integer);
        EXPECT_EQ(store.boolean(u"k"_qs), row.boolean);
        EXPECT_EQ(store.string(u"k"_qs), row.string);
        EXPECT_EQ(store.stringArray(u"k"_qs), row.array);
    }
}

// Values passed to the constructor count as stored values, so a default registered later does not
// override them. Registering a default is not a write and does not make contains() true. Storing 0
// afterwards replaces the default of 2, because a stored zero is a value, not an absence.
TEST(SettingsStore, RegisteredDefaultsApplyOnlyToKeysWithoutValue)
{
    MemorySettingsStore store(QVariantMap { { u"own"_qs, 5 } });
    store.registerDefaults({ { u"own"_qs, 1 }, { u"other"_qs, 2 } });
    EXPECT_EQ(store.integer(u"own"_qs), 5);
    EXPECT_EQ(store.integer(u"other"_qs), 2);
    EXPECT_FALSE(store.contains(u"other"_qs));
    EXPECT_EQ(store.writeCount(), 0);

    store.setValue(u"other"_qs, 0);
    EXPECT_EQ(store.integer(u"other"_qs), 0);
    EXPECT_TRUE(store.contains(u"other"_qs));
}

// defaultFilePath is derived from XDG_CONFIG_HOME. Without that variable the test is skipped
// rather than compared against the user's own configuration folder.
TEST(IniSettingsStore, LivesInTheConfigFolder)
{
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty())
        GTEST_SKIP() << "run through ctest, which points XDG_CONFIG_HOME into the build tree";
    EXPECT_EQ(IniSettingsStore::defaultFilePath(), config + u"/Tolva/Quillet.conf"_qs);
}

// The path lies inside a folder that does not exist yet. The file must appear on the first
// setValue, not on registerDefaults.
TEST(IniSettingsStore, WritesAtOnceAndReadsBackFromText)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(u"sub/Quillet.conf"_qs);
    {
        IniSettingsStore store(path);
        store.registerDefaults({ { u"limit"_qs, 1000 } });
        EXPECT_FALSE(QFile::exists(path)) << "registering defaults wrote the file";
        store.setValue(u"limit"_qs, qint64(0));
        store.setValue(u"paused"_qs, true);
        store.setValue(u"one"_qs, QStringList { u"org.example.App"_qs });
        store.setValue(u"many"_qs, QStringList { u"a.example"_qs, u"b, c"_qs });
        store.setValue(u"none"_qs, QStringList());
        store.setValue(u"format"_qs, u"markdown"_qs);
        ASSERT_TRUE(QFile::exists(path)) << "the write was not flushed";
    }

    // Another process sees only the text of the file: copy it to a path this process has
    // never opened, so that no cached values are involved.
    const QString copy = dir.filePath(u"copy.conf"_qs);
    ASSERT_TRUE(QFile::copy(path, copy));
    IniSettingsStore reread(copy);
    // The default 1000 is registered again, so reading 0 shows that the stored zero wins over it.
    reread.registerDefaults({ { u"limit"_qs, 1000 } });
    EXPECT_EQ(reread.integer(u"limit"_qs), 0);
    EXPECT_TRUE(reread.boolean(u"paused"_qs));
    EXPECT_EQ(reread.stringArray(u"one"_qs), QStringList { u"org.example.App"_qs });
    // An item containing a comma and a blank comes back as one item, not split in two.
    EXPECT_EQ(reread.stringArray(u"many"_qs), (QStringList { u"a.example"_qs, u"b, c"_qs }));
    // An empty list reads back as an empty list, not as a missing value.
    EXPECT_EQ(reread.stringArray(u"none"_qs), QStringList());
    EXPECT_EQ(reread.string(u"format"_qs), u"markdown"_qs);
}

} // namespace
