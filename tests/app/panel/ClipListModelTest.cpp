// The list model's rows follow each refreshed list with removals, insertions and moves that a
// QML view can apply without losing its place, and stay a valid model throughout.
#include "core/browse/RelativeTime.h"
#include "tests/app/panel/PanelTestSupport.h"

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QSignalSpy>

using namespace panelTest;

namespace {

// Builds rows directly for standalone models, and reads ids back from the panel's own rows model
// through the fixture's role().
class ClipListModelTest : public PanelFixture
{
protected:
    // Each row gets its list position as index, its id as content hash and "clip N" as text, all
    // used now. Rows with the same id therefore differ only in index.
    QList<HistoryRow> rowsOf(const QList<qint64> &ids, const QString &section = u"Today"_qs)
    {
        QList<HistoryRow> rows;
        for (qint64 id : ids) {
            HistoryRow row;
            row.index = int(rows.size());
            row.item.id = id;
            row.item.contentHash = QString::number(id);
            row.item.text = QStringLiteral("clip %1").arg(id);
            row.item.lastUsedAt = clock.now();
            row.section = section;
            rows.append(row);
        }
        return rows;
    }

    // Reads from viewModel's rows, not from a ClipListModel built inside a test.
    QList<qint64> modelIDs() const
    {
        QList<qint64> ids;
        for (int i = 0; i < viewModel->rows()->rowCount(); ++i)
            ids.append(role(i, ClipListModel::ClipIDRole).toLongLong());
        return ids;
    }
};

TEST_F(ClipListModelTest, refreshesBecomeMinimalChangesAndEndInTheNewRows)
{
    struct Case
    {
        const char *name;
        QList<qint64> before;
        QList<qint64> after;
        // Zero in every case, so each refresh must come out as incremental changes.
        int resets; // expected model resets
        int insertedRows;
        int removedRows;
    };
    // Moves count as neither insertions nor removals. {1,2,3,4} to {9,1,2,3} inserts 9 and removes
    // 4, one row each. Moving 3 to the top is only a move. The interleaved case inserts 6, 7 and 8
    // and removes 2 and 4.
    const Case cases[] = {
        { "new clip at the top, last one drops out", { 1, 2, 3, 4 }, { 9, 1, 2, 3 }, 0, 1, 1 },
        { "clip used again moves to the top", { 1, 2, 3, 4 }, { 3, 1, 2, 4 }, 0, 0, 0 },
        { "deleted clip in the middle", { 1, 2, 3, 4 }, { 1, 2, 4 }, 0, 0, 1 },
        { "everything replaced", { 1, 2, 3 }, { 7, 8 }, 0, 2, 3 },
        { "from empty", {}, { 1, 2 }, 0, 2, 0 },
        { "to empty", { 1, 2 }, {}, 0, 0, 2 },
        { "interleaved inserts and removals", { 1, 2, 3, 4, 5 }, { 6, 1, 3, 7, 5, 8 }, 0, 3, 2 },
        { "same rows", { 1, 2, 3 }, { 1, 2, 3 }, 0, 0, 0 },
        { "a clip listed twice", { 1, 2 }, { 1, 2, 1 }, 0, 1, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ClipListModel model(viewModel.get());
        // Fatal mode fails the test inside setRows the moment a signal sequence breaks the model's
        // rules.
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
        // The spies start after this first fill, so they count only the second refresh.
        model.setRows(rowsOf(c.before));
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        model.setRows(rowsOf(c.after));

        QList<qint64> ids;
        for (int i = 0; i < model.rowCount(); ++i)
            ids.append(model.data(model.index(i), ClipListModel::ClipIDRole).toLongLong());
        // The second id 1 in the "listed twice" case must appear as a new row of its own.
        EXPECT_EQ(ids, c.after);
        EXPECT_EQ(resets.size(), c.resets);
        int insertedRows = 0;
        // rowsInserted carries parent, first and last, so the row count is last minus first plus
        // one. For example, first 2 and last 4 make 3 rows.
        for (const auto &signal : inserted)
            insertedRows += signal.at(2).toInt() - signal.at(1).toInt() + 1;
        int removedRows = 0;
        for (const auto &signal : removed)
            removedRows += signal.at(2).toInt() - signal.at(1).toInt() + 1;
        EXPECT_EQ(insertedRows, c.insertedRows);
        EXPECT_EQ(removedRows, c.removedRows);
    }
}

// Random refreshes (new clips, deletions, clips used again, the same clip changed) in any mix.
TEST_F(ClipListModelTest, anyRefreshEndsInTheNewRows)
{
    ClipListModel model(viewModel.get());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // A fixed seed gives the same 300 rounds on every run, so a failing round can be reproduced.
    QRandomGenerator random(20261213);
    QList<qint64> ids;
    qint64 next = 1;
    for (int round = 0; round < 300; ++round) {
        QList<qint64> changed = ids;
        // The upper bound is exclusive, so each round makes 1 to 5 edits.
        const int edits = random.bounded(1, 6);
        for (int e = 0; e < edits; ++e) {
            const int size = int(changed.size());
            switch (random.bounded(4)) {
            case 0: // a new clip somewhere (mostly at the top)
                // One time in three the new id goes to a random position from 0 to size; otherwise
                // it goes to row 0.
                changed.insert(random.bounded(3) == 0 ? random.bounded(size + 1) : 0, next++);
                break;
            case 1: // a deletion
                if (size > 0)
                    changed.removeAt(random.bounded(size));
                break;
            case 2: // a clip used again moves to the top
                if (size > 0)
                    changed.move(random.bounded(size), 0);
                break;
            case 3: // two clips swap places
                // Both indexes may come out equal, which leaves the list unchanged.
                if (size > 1)
                    changed.swapItemsAt(random.bounded(size), random.bounded(size));
                break;
            }
        }
        // Capped at 30 rows by dropping the last ones.
        while (changed.size() > 30)
            changed.removeLast();
        QList<HistoryRow> rows = rowsOf(changed);
        // One row is named in every round, so even a row that keeps its id and place has to report
        // new data.
        if (!rows.isEmpty()) // one clip got a name: its row must show it
            rows[random.bounded(int(rows.size()))].item.name =
                QStringLiteral("round %1").arg(round);
        model.setRows(rows);
        // The next round edits the list the model now shows.
        ids = changed;

        // ASSERT ends the test at the first bad round, and the streamed round number identifies
        // it.
        ASSERT_EQ(model.rowCount(), rows.size()) << "round " << round;
        for (int i = 0; i < rows.size(); ++i) {
            ASSERT_EQ(model.data(model.index(i), ClipListModel::ClipIDRole).toLongLong(),
                      *rows.at(i).item.id)
                << "round " << round;
            ASSERT_EQ(model.data(model.index(i), ClipListModel::TitleRole).toString(),
                      rows.at(i).item.displayTitle())
                << "round " << round;
        }
    }
}

TEST_F(ClipListModelTest, aRowWhoseClipChangedReportsItAndKeepsItsPlace)
{
    ClipListModel model(viewModel.get());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setRows(rowsOf({ 1, 2, 3 }));
    // The same ids in the same order; only row 1's name differs.
    QList<HistoryRow> renamed = rowsOf({ 1, 2, 3 });
    renamed[1].item.name = QStringLiteral("Invoice");
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);

    model.setRows(renamed);

    // Exactly one dataChanged, starting and ending at row 1, and no moves.
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 1);
    EXPECT_EQ(changed.at(0).at(1).toModelIndex().row(), 1);
    EXPECT_TRUE(moved.isEmpty());
    EXPECT_EQ(model.data(model.index(1), ClipListModel::TitleRole).toString(), u"Invoice");
}

// Reversing 60 rows moves nearly every row, and the model is expected to reset once instead of
// emitting moves.
TEST_F(ClipListModelTest, aNewOrderOfManyRowsIsOneReset)
{
    ClipListModel model(viewModel.get());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QList<qint64> ids;
    for (qint64 id = 1; id <= 60; ++id)
        ids.append(id);
    model.setRows(rowsOf(ids));
    QList<qint64> reversed(ids.crbegin(), ids.crend());
    // Watched only from this point, so the first fill's signals are not counted.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

    model.setRows(rowsOf(reversed));

    EXPECT_EQ(resets.size(), 1);
    EXPECT_EQ(model.data(model.index(0), ClipListModel::ClipIDRole).toLongLong(), 60);
}

// The whole panel driven through a session while a model tester watches the rows.
TEST_F(ClipListModelTest, staysAValidModelThroughASessionWithTheHistoryChanging)
{
    // The tester watches the panel's own rows model for the whole session, so every refresh below
    // is checked.
    QAbstractItemModelTester tester(viewModel->rows(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The second argument is an age in minutes, as the later "10m ago" and "2d ago" labels show.
    // first is the oldest clip and third the newest.
    const ClipItem first = addText(QStringLiteral("first"), 3000);
    addText(QStringLiteral("second"), 120);
    const ClipItem third = addText(QStringLiteral("third"), 5);
    ASSERT_TRUE(open());
    EXPECT_EQ(viewModel->rows()->rowCount(), 3);

    // Copied while open; settle() waits for the panel to pick it up, giving four rows.
    addText(QStringLiteral("fourth, copied while the panel is open"));
    ASSERT_TRUE(settle());
    // Pinning moves first into the Pinned section at the top.
    store->setPinned(*first.id, true);
    ASSERT_TRUE(settle());
    EXPECT_EQ(role(0, ClipListModel::SectionRole).toString(), u"Pinned");
    // Using third 30 seconds in the future makes it the most recent clip.
    store->touch(*third.id, clock.now().addSecs(30));
    ASSERT_TRUE(settle());
    viewModel->toggleStack(*third.id);
    viewModel->setHoveredIndexOrNone(2);
    // Only third matches "thi", so the list shrinks to one row while it stays stacked and hovered.
    viewModel->setQuery(QStringLiteral("thi"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(viewModel->rows()->rowCount(), 1);
    // A size order changes the section label and reorders every row at once.
    viewModel->setSortOrder(ClipStore::SortOrder::largest);
    viewModel->setQuery(QString());
    ASSERT_TRUE(settle());
    EXPECT_EQ(role(0, ClipListModel::SectionRole).toString(), u"Largest first");
    viewModel->select(2);
    // Four clips minus the deleted one leave three rows. waitUntil first confirms the store no
    // longer holds it.
    coordinator.deleteClip(*first.id);
    ASSERT_TRUE(waitUntil([&] { return !stored(first); }));
    ASSERT_TRUE(settle());
    EXPECT_EQ(viewModel->rows()->rowCount(), 3);
}

TEST_F(ClipListModelTest, rowsShowTheirMarks)
{
    // The colour clip is 10 minutes old, and the named clip is 9 minutes old and pinned.
    const ClipItem colour = addText(QStringLiteral("#ff8800"), 10);
    const ClipItem named = addText(QStringLiteral("let x = 1;"), 9, [](ClipItem &item) {
        item.name = QStringLiteral("Snippet");
        item.isPinned = true;
    });
    ClipItem lastRow;
    // Nine fillers, 20 to 28 minutes old, make eleven rows: the named clip at row 0, the colour
    // clip at row 1, then the fillers.
    for (int i = 0; i < 9; ++i)
        lastRow = addText(QStringLiteral("filler %1").arg(i), 20 + i);
    const qint64 group = store->createCollection(QStringLiteral("Work"), clock.now()).id.value();
    store->addToCollection(*colour.id, group, clock.now());
    ASSERT_TRUE(open());
    // Waits until the collection membership reaches the panel before reading InGroupRole.
    ASSERT_TRUE(waitUntil([&] { return viewModel->collectedIDs().contains(*colour.id); }));
    // The first stacked clip, so StackPositionRole is 1.
    viewModel->toggleStack(*colour.id);

    const int namedRow = viewModel->indexOf(*named.id);
    const int colourRow = viewModel->indexOf(*colour.id);
    EXPECT_EQ(namedRow, 0); // pinned first
    EXPECT_EQ(role(namedRow, ClipListModel::TitleRole).toString(), u"Snippet");
    EXPECT_TRUE(role(namedRow, ClipListModel::PinnedRole).toBool());
    EXPECT_FALSE(role(namedRow, ClipListModel::IsCodeRole).toBool()); // a name is not code
    EXPECT_EQ(role(namedRow, ClipListModel::KeycapRole).toString(), u"Ctrl+1");
    EXPECT_TRUE(role(namedRow, ClipListModel::SelectedRole).toBool());
    EXPECT_EQ(role(colourRow, ClipListModel::IconSourceRole).toString(), u"swatch");
    // The swatch colour is upper-cased, while AccessibleTextRole keeps the text as copied.
    EXPECT_EQ(role(colourRow, ClipListModel::SwatchColorRole).toString(), u"#FF8800");
    EXPECT_TRUE(role(colourRow, ClipListModel::InGroupRole).toBool());
    EXPECT_TRUE(role(colourRow, ClipListModel::StackedRole).toBool());
    EXPECT_EQ(role(colourRow, ClipListModel::StackPositionRole).toInt(), 1);
    // A stacked row has no keycap, yet row 8 still shows Ctrl+9, so keycaps follow row position
    // and stop after the ninth row.
    EXPECT_EQ(role(colourRow, ClipListModel::KeycapRole).toString(), QString()); // stacked
    EXPECT_EQ(role(colourRow, ClipListModel::RelativeTimeRole).toString(), u"10m ago");
    EXPECT_EQ(role(9, ClipListModel::KeycapRole).toString(), QString()); // the tenth row
    EXPECT_EQ(role(8, ClipListModel::KeycapRole).toString(), u"Ctrl+9");
    EXPECT_EQ(role(colourRow, ClipListModel::AccessibleTextRole).toString(), u"#ff8800, 10m ago");
}

TEST_F(ClipListModelTest, timeLabelsFollowTheClock)
{
    // Ages in minutes: two days and thirty days.
    addText(QStringLiteral("two days old"), 2 * 24 * 60);
    addText(QStringLiteral("a month old"), 30 * 24 * 60);
    ASSERT_TRUE(open());
    EXPECT_EQ(role(0, ClipListModel::RelativeTimeRole).toString(), u"2d ago");
    const QString monthOld = role(1, ClipListModel::RelativeTimeRole).toString();
    // The month-old label is compared with RelativeTime::string for the current clock instead of a
    // fixed string.
    EXPECT_EQ(monthOld, RelativeTime::string(viewModel->items().at(1).lastUsedAt, clock.now()));

    // Advancing the clock relabels rows without reopening the panel: two days become three.
    clock.advance(24h);

    EXPECT_EQ(role(0, ClipListModel::RelativeTimeRole).toString(), u"3d ago");
    EXPECT_EQ(role(1, ClipListModel::RelativeTimeRole).toString(), monthOld); // a date stays
}

TEST_F(ClipListModelTest, titlesCannotReorderOrHideWhatTheRowShows)
{
    const struct
    {
        const char *name;
        QString text;
        QString title;
        bool rightToLeft;
    } cases[] = {
        { "bell and escape", QStringLiteral("ring\u0007\u001B[31mred"),
          QStringLiteral("ring\uFFFD\uFFFD[31mred"), false },
        { "right-to-left override", QStringLiteral("invoice\u202Efdp.exe"),
          QStringLiteral("invoice\uFFFDfdp.exe"), false },
        { "isolates", QStringLiteral("a\u2067b\u2069c"), QStringLiteral("a\uFFFDb\uFFFDc"), false },
        { "Hebrew stays as written", QStringLiteral("שלום עולם"), QStringLiteral("שלום עולם"),
          true },
        { "Arabic with digits", QStringLiteral("مرحبا 123"), QStringLiteral("مرحبا 123"), true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for every case, so row 0 is always that case's clip.
        store->deleteAll();
        addText(c.text);
        ASSERT_TRUE(open());
        EXPECT_EQ(role(0, ClipListModel::TitleRole).toString(), c.title);
        EXPECT_EQ(role(0, ClipListModel::RightToLeftRole).toBool(), c.rightToLeft);
        // The selected row's title gets the same replacement as the list row.
        EXPECT_EQ(viewModel->selectedFields().value(u"title"_qs).toString(), c.title);
        // The preview and the paste keep the text as copied.
        EXPECT_EQ(viewModel->selectedFields().value(u"text"_qs).toString(), c.text);
    }
}

TEST_F(ClipListModelTest, aPictureWhoseFileIsGoneShowsItsKindAndCannotBeDraggedOrPasted)
{
    ClassifiedContent content;
    content.kind = ClipKind::screenshot;
    const QString hash = hashOf("gone");
    add(content, hash, 1, [&](ClipItem &item) {
        // The image path names a file that was never saved to the image store.
        item.imagePath = hash + u".png";
        item.imageWidth = 800;
    });
    ASSERT_TRUE(open());

    EXPECT_EQ(role(0, ClipListModel::IconSourceRole).toString(), u"symbol");
    EXPECT_EQ(role(0, ClipListModel::ThumbnailURLRole).toString(), QString());
    EXPECT_EQ(role(0, ClipListModel::TitleRole).toString(), u"Screenshot");
    EXPECT_TRUE(viewModel->selectedFields().value(u"isImageMissing"_qs).toBool());
    EXPECT_TRUE(viewModel->selectedFields().value(u"imageHeight"_qs).isNull());
    EXPECT_TRUE(viewModel->dragData(-1).isEmpty());
    viewModel->paste();
    // A paste writes nothing to the pasteboard and does not hide the panel.
    EXPECT_EQ(pasteboard.writeCount(), 0);
    EXPECT_EQ(hides, 0);
}

TEST_F(ClipListModelTest, aPictureOnDiskShowsItsThumbnailAndDragsAStagedFile)
{
    // A real PNG is saved to the image store, so the file exists on disk.
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const QByteArray png = ImageStore::encode(picture, "png").value();
    const QString hash = hashOf(png);
    const ImageStore::Saved saved = images.save(png, hash);
    ClassifiedContent content;
    content.kind = ClipKind::image;
    add(content, hash, 1, [&](ClipItem &item) { item.imagePath = saved.relativePath; });
    ASSERT_TRUE(open());

    EXPECT_EQ(role(0, ClipListModel::IconSourceRole).toString(), u"thumbnail");
    EXPECT_EQ(role(0, ClipListModel::ThumbnailURLRole).toString(),
              u"image://thumbnail/"_qs + saved.relativePath);
    const QVariantMap drag = viewModel->dragData(-1);
    // The drag offers a local file URL whose file holds exactly the saved PNG bytes.
    const QUrl staged(drag.value(u"text/uri-list"_qs).toString());
    ASSERT_TRUE(staged.isLocalFile());
    QFile file(staged.toLocalFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), png);
}

} // namespace
