// The panel window over histories a user can really have: pictures whose files are gone, huge
// texts, texts that try to reorder or hide what the row shows, pictures with recognised text, a
// history that changes under the open panel and a group that goes away while it is shown. The
// window must show something sensible (the fixture fails on any QML warning) and never write.
#include "app/panel/PanelThumbnailProvider.h"
#include "tests/app/panelwindow/PanelWindowFixture.h"

#include <QCryptographicHash>
#include <QFile>
#include <QImage>
#include <QQuickItem>

#include <functional>

namespace {

using panelWindowTest::PanelWindow;
using panelWindowTest::Recorded;

QString hashOf(const QByteArray &content)
{
    // Hex-encoded SHA-256 of the bytes, 64 characters. It serves as a clip's content hash and as
    // the stem of picture file names. The hex digits are all ASCII, so reading them as Latin-1
    // loses nothing.
    return QString::fromLatin1(
        QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
}

// Items made from the panel's QML file `type` (ItemRow, PreviewPane, ...), in tree order.
bool isA(const QObject *object, QLatin1StringView type)
{
    const QLatin1StringView name(object->metaObject()->className());
    // QML-defined types get class names such as "ItemRow_QMLTYPE_3". Requiring "_QML" right after
    // the prefix keeps "ItemRowHeader_QMLTYPE_4" from matching "ItemRow", because its remainder
    // starts with "Header".
    return name == type || (name.startsWith(type) && name.mid(type.size()).startsWith(u"_QML"));
}

// Depth-first walk that tests a parent before its children. This is what gives the "tree order"
// that callers take first() from.
void collect(QQuickItem *item, const std::function<bool(QQuickItem *)> &wanted,
             QList<QQuickItem *> &found)
{
    if (wanted(item))
        found.append(item);
    for (QQuickItem *child : item->childItems())
        collect(child, wanted, found);
}

QList<QQuickItem *> itemsUnder(QQuickItem *root, const std::function<bool(QQuickItem *)> &wanted)
{
    QList<QQuickItem *> found;
    // A null root gives an empty list instead of a crash. For example, previewTexts() is empty
    // while no preview pane exists yet.
    if (root)
        collect(root, wanted, found);
    return found;
}

bool isTextItem(const QQuickItem *item)
{
    // These are the three Qt Quick item classes that draw text, whether read-only or editable.
    return item->inherits("QQuickText") || item->inherits("QQuickTextEdit")
        || item->inherits("QQuickTextInput");
}

// The texts a user can see under `root` (shown and not empty).
QStringList shownTexts(QQuickItem *root)
{
    QStringList texts;
    for (QQuickItem *item : itemsUnder(root, [](QQuickItem *i) {
             // Zero width or height counts as not shown, even when the item is visible. This drops
             // laid-out but collapsed texts from the result.
             return isTextItem(i) && i->isVisible() && i->width() > 0 && i->height() > 0;
         })) {
        const QString text = item->property("text").toString();
        if (!text.isEmpty())
            texts.append(text);
    }
    return texts;
}

// A character that would show nothing, reorder the row or ring a bell in a one-line title.
bool isUnsafeInTitle(QChar c)
{
    const char16_t u = c.unicode();
    // Other_Control covers characters such as bell, escape and NUL. The two ranges are the
    // bidirectional embedding/override controls and the isolate controls of the Unicode standard.
    return c.category() == QChar::Other_Control || (u >= 0x202A && u <= 0x202E)
        || (u >= 0x2066 && u <= 0x2069);
}

// Fixture for tests that build their own history on an empty store. It also has helpers that read
// the list, the selection and the preview from the live QML tree.
class PanelWindowOver : public PanelWindow
{
protected:
    void SetUp() override
    {
        PanelWindow::SetUp();
        // Clears whatever the base fixture stored, so row counts and indexes in these tests depend
        // only on the clips each test adds.
        m_store->deleteAll();
        // Moves the test clock forward before any clip is added. Every clip added here is then
        // stamped later than the clock's starting time.
        m_clock.advance(std::chrono::hours(1));
    }

    ClipItem add(ClipItem item)
    {
        // Each clip is one second newer than the one before it. The list then puts the last clip
        // added on top, and the history test depends on that order.
        m_clock.advance(std::chrono::seconds(1));
        item.createdAt = m_clock.now();
        item.lastUsedAt = m_clock.now();
        // Picture clips arrive with a hash of their PNG. Text clips get one from their UTF-8
        // bytes, or from empty bytes when there is no text.
        if (item.contentHash.isEmpty())
            item.contentHash = hashOf(item.text.value_or(QString()).toUtf8());
        // Fills in the size only if the caller left it at zero. For example, "older" gives 5.
        if (item.byteSize == 0 && item.text)
            item.byteSize = int(item.text->toUtf8().size());
        // Tests keep the returned clip because it carries the id the store assigned, which later
        // calls such as deleteClip need.
        return m_store->upsert(item);
    }

    ClipItem addText(const QString &text) { return add(textClip(text)); }

    static ClipItem textClip(const QString &text)
    {
        ClipItem item;
        item.text = text;
        return item;
    }

    // Opens the panel and waits until it shows `rows` rows and has laid them out.
    void openWith(int rows)
    {
        // All three conditions are needed. The model can hold the rows before the list has created
        // and laid out matching row items.
        m_controller->show();
        ASSERT_TRUE(waitUntil([&] {
            return m_controller->window()->isVisible() && m_viewModel->itemCount() == rows
                && shownRows().size() == rows;
        })) << "rows shown: "
            << shownRows().size();
    }

    QQuickItem *root() const { return m_controller->window()->contentItem(); }

    // The rows the list shows, top to bottom.
    QList<QQuickItem *> shownRows() const
    {
        QList<QQuickItem *> rows = itemsUnder(root(), [](QQuickItem *i) {
            // Rows kept for reuse have no index and are not drawn.
            return isA(i, QLatin1StringView("ItemRow")) && i->isVisible()
                && i->property("index").toInt() >= 0;
        });
        // Tree order does not follow list order once the view reuses row items, so the rows are
        // sorted by their model index.
        std::sort(rows.begin(), rows.end(), [](QQuickItem *a, QQuickItem *b) {
            return a->property("index").toInt() < b->property("index").toInt();
        });
        return rows;
    }

    // The rows drawn selected.
    QList<QQuickItem *> selectedRows() const
    {
        QList<QQuickItem *> rows = shownRows();
        // The list should have at most one such row; expectSelected checks that there is exactly
        // one.
        rows.removeIf([](QQuickItem *row) { return !row->property("selected").toBool(); });
        return rows;
    }

    // The text item that draws a row's title.
    static QQuickItem *titleOf(QQuickItem *row)
    {
        // Finds the plain text item whose text equals the row's title property. It returns null if
        // no item draws the title exactly as stored.
        const QString title = row->property("title").toString();
        const QList<QQuickItem *> found = itemsUnder(row, [&](QQuickItem *i) {
            return i->inherits("QQuickText") && i->property("text").toString() == title;
        });
        return found.isEmpty() ? nullptr : found.first();
    }

    QQuickItem *preview() const
    {
        // The first PreviewPane in tree order, or null while none exists.
        const QList<QQuickItem *> found = itemsUnder(
            root(), [](QQuickItem *i) { return isA(i, QLatin1StringView("PreviewPane")); });
        return found.isEmpty() ? nullptr : found.first();
    }

    QStringList previewTexts() const { return shownTexts(preview()); }

    // The entry titled `title` of the search row's groups menu (the one with "New Group…").
    QObject *groupsMenuEntry(const QString &title) const
    {
        for (QObject *menu : root()->findChildren<QObject *>()) {
            // Skips every item that is not a menu, and every menu with a non-empty title.
            if (!menu->inherits("QQuickMenu") || !menu->property("title").toString().isEmpty())
                continue;
            QObject *found = nullptr;
            bool isGroupsMenu = false;
            for (int i = 0; i < menu->property("count").toInt(); ++i) {
                QQuickItem *item = nullptr;
                QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, item),
                                          Q_ARG(int, i));
                const QString text = item ? item->property("text").toString() : QString();
                // The whole menu is scanned before deciding, because "New Group…" and the wanted
                // entry can come in either order.
                isGroupsMenu = isGroupsMenu || text == u"New Group…";
                if (text == title)
                    found = item;
            }
            // Inside the groups menu, a missing entry returns null at once instead of searching
            // other menus. Null is also returned when no groups menu has been made yet.
            if (isGroupsMenu)
                return found;
        }
        return nullptr;
    }

    // The selected row is the one for `clip`, drawn with a readable title, and the preview
    // shows that clip.
    void expectSelected(const ClipItem &clip, const QString &title)
    {
        // Waits for exactly one row drawn selected whose clipID is this clip. A second selected
        // row, or a stale one, keeps the wait going.
        ASSERT_TRUE(waitUntil([&] {
            const QList<QQuickItem *> rows = selectedRows();
            return rows.size() == 1 && rows.first()->property("clipID").toLongLong() == clip.id;
        })) << "selected index "
            << m_viewModel->selectedIndex() << ", rows drawn selected " << selectedRows().size();
        QQuickItem *row = selectedRows().first();
        // Checks the view model's own selection, not only the QML drawing.
        EXPECT_EQ(m_viewModel->selectedFields().value(u"id"_qs).toLongLong(), clip.id);
        EXPECT_EQ(row->property("title").toString(), title);
        QQuickItem *titleText = titleOf(row);
        ASSERT_NE(titleText, nullptr);
        EXPECT_TRUE(titleText->isVisible());
        // A title made only of invisible characters has a non-empty string but zero drawn width.
        // This check catches that case.
        EXPECT_GT(titleText->property("contentWidth").toReal(), 0.0) << "an empty-looking title";
        // Checks the expected title itself, so a case cannot pass by expecting raw control or
        // direction characters in the row.
        EXPECT_FALSE(std::any_of(title.cbegin(), title.cend(), isUnsafeInTitle));
    }

    // Moves through the list and back, lets the preview settle, closes the panel and waits
    // for any store work the panel asked for.
    void browseAndClose()
    {
        // Pressing down once per row, then up as many times, visits each row, so every preview and
        // thumbnail along the way gets built.
        for (int i = 0; i < m_viewModel->itemCount(); ++i)
            press(Qt::Key_Down);
        for (int i = 0; i < m_viewModel->itemCount(); ++i)
            press(Qt::Key_Up);
        // The long-text preview and the asynchronous images have time to finish.
        waitUntil([] { return false; }, std::chrono::milliseconds(400));
        m_controller->hide();
        // Waiting for the panel's queued store work makes the caller's recorded() comparison see
        // every write the panel asked for.
        ASSERT_TRUE(waitUntil([&] { return m_viewModel->pendingStoreWork() == 0; }));
    }
};

// --- One bad clip ---------------------------------------------------------------------------

struct BadClipCase
{
    // Passed to PrintTo and used by the name generator as the test name, so it must be a valid
    // identifier.
    const char *name;
    // Makes the clip; pictures are stored in the images given.
    std::function<ClipItem(const ImageStore &)> make;
    // The exact title the selected row must show for this clip.
    QString title;
    // Texts the preview shows among others.
    QStringList preview;
    // Texts the preview must not show.
    QStringList notInPreview;
};

QString fiveMegabytes()
{
    QString text;
    text.reserve(5'000'020);
    // Each line is 25 characters, so the loop stops at exactly 5,000,000 characters (200,000
    // lines). That is the count the case expects the preview to state.
    while (text.size() < 5'000'000)
        text += QStringLiteral("line of a large log file\n");
    return text;
}

// Lets googletest print a case by name rather than dumping the struct's bytes.
void PrintTo(const BadClipCase &c, std::ostream *os)
{
    *os << c.name;
}

// kept stores a readable file. gone stores nothing. damaged stores files that exist but cannot be
// decoded.
enum class PictureFile { kept, gone, damaged };

ClipItem picture(const ImageStore &images, ClipKind kind, PictureFile file,
                 std::optional<QString> ocrText)
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    // value() assumes that encoding a freshly filled 64 × 48 image succeeds.
    const QByteArray png = ImageStore::encode(image, "png").value();
    ClipItem item;
    item.kind = kind;
    item.contentHash = hashOf(png);
    // The path is relative, named by the PNG's hash. It is resolved through the image store's
    // URLs.
    item.imagePath = item.contentHash + u".png";
    item.imageWidth = 64;
    item.imageHeight = 48;
    item.byteSize = int(png.size());
    item.ocrText = std::move(ocrText);
    // The clip refers to a file that was never written.
    if (file == PictureFile::gone)
        return item;
    images.save(png, item.contentHash);
    if (file == PictureFile::damaged) {
        // A disk that lost the files' ends: both exist, neither decodes.
        for (const QUrl &url :
             { images.imageURL(*item.imagePath), images.thumbnailURL(*item.imagePath) }) {
            QFile damaged(url.toLocalFile());
            EXPECT_TRUE(damaged.open(QIODevice::ReadWrite));
            // Cuts both the full image and its thumbnail to 40 bytes, so neither can be decoded.
            damaged.resize(40);
        }
    }
    return item;
}

ClipItem text(const QString &value)
{
    ClipItem item;
    item.text = value;
    return item;
}

// Runs the same test once for each BadClipCase listed in the instantiation below.
class PanelWindowOverABadClip : public PanelWindowOver,
                                public testing::WithParamInterface<BadClipCase>
{
};

TEST_P(PanelWindowOverABadClip, ShowsItSensiblyAndWritesNothing)
{
    const BadClipCase &c = GetParam();
    // The bad clip is added last, so it is newest, sits on top and is selected when the panel
    // opens. The ordinary clip is the row below it.
    const ClipItem ordinary = addText(QStringLiteral("an ordinary clip"));
    const ClipItem bad = add(c.make(*m_images));
    // Snapshot of what the store holds. Comparing against it at the end shows that showing and
    // browsing wrote nothing.
    const Recorded before = recorded();

    openWith(2);
    expectSelected(bad, c.title);
    ASSERT_TRUE(waitUntil([&] {
        const QStringList shown = previewTexts();
        return std::all_of(c.preview.cbegin(), c.preview.cend(),
                           [&](const QString &t) { return shown.contains(t); });
    })) << previewTexts().join(u" | ").left(600).toStdString();
    for (const QString &absent : c.notInPreview)
        EXPECT_FALSE(previewTexts().contains(absent)) << absent.toStdString();

    // The row below is an ordinary one, and the bad one is shown again on the way back.
    press(Qt::Key_Down);
    expectSelected(ordinary, QStringLiteral("an ordinary clip"));
    press(Qt::Key_Up);
    expectSelected(bad, c.title);

    browseAndClose();
    EXPECT_EQ(recorded(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Clips, PanelWindowOverABadClip,
    testing::Values(
        BadClipCase { "pictureWhoseFileIsGone",
                      [](const ImageStore &images) {
                          // With no file, the title still comes from the stored dimensions, "Image
                          // 64 × 48".
                          return picture(images, ClipKind::image, PictureFile::gone, std::nullopt);
                      },
                      QStringLiteral("Image 64 \u00D7 48"),
                      { QStringLiteral("Image missing"), QStringLiteral("64 × 48") },
                      {} },
        BadClipCase { "pictureWhoseFileIsDamaged",
                      [](const ImageStore &images) {
                          // An undecodable file is shown the same way as a missing one.
                          return picture(images, ClipKind::image, PictureFile::damaged,
                                         std::nullopt);
                      },
                      QStringLiteral("Image 64 \u00D7 48"),
                      { QStringLiteral("Image missing") },
                      {} },
        BadClipCase { "screenshotWhoseFileIsGoneWithItsText",
                      [](const ImageStore &images) {
                          // A screenshot's recognised text becomes its title, and the preview
                          // still shows it when the picture is gone.
                          return picture(images, ClipKind::screenshot, PictureFile::gone,
                                         QStringLiteral("Quarterly report draft"));
                      },
                      QStringLiteral("Quarterly report draft"),
                      { QStringLiteral("Image missing"), QStringLiteral("Quarterly report draft") },
                      {} },
        BadClipCase { "screenshotWithRecognisedText",
                      [](const ImageStore &images) {
                          // Only the first line of the recognised text, "Invoice 2041", becomes
                          // the title.
                          return picture(images, ClipKind::screenshot, PictureFile::kept,
                                         QStringLiteral("Invoice 2041\nTotal due: 120 EUR"));
                      },
                      QStringLiteral("Invoice 2041"),
                      { QStringLiteral("Text in image"), QStringLiteral("Screenshot") },
                      { QStringLiteral("Image missing") } },
        BadClipCase { "fiveMegabyteText",
                      [](const ImageStore &) { return text(fiveMegabytes()); },
                      QStringLiteral("line of a large log file ").repeated(9).left(200),
                      { QStringLiteral("Showing the first 20,000 characters."),
                        QStringLiteral("5,000,000 characters") },
                      {} },
        BadClipCase { "controlCharacters",
                      [](const ImageStore &) {
                          // Bell, escape and NUL each become U+FFFD in the title, but the preview
                          // keeps the text as copied.
                          return text(QStringLiteral("ring\u0007\u001B[31mred\u0000end"));
                      },
                      QStringLiteral("ring\uFFFD\uFFFD[31mred\uFFFDend"),
                      { QStringLiteral("ring\u0007\u001B[31mred\u0000end") },
                      {} },
        BadClipCase {
            "rightToLeftOverride",
            [](const ImageStore &) { return text(QStringLiteral("invoice\u202Efdp.exe")); },
            QStringLiteral("invoice\uFFFDfdp.exe"),
            { QStringLiteral("invoice\u202Efdp.exe") },
            {} },
        BadClipCase { "unclosedIsolates",
                      [](const ImageStore &) {
                          // Only the isolate control is replaced. The Hebrew letters after it are
                          // kept.
                          return text(QStringLiteral("total \u2067\u05E9\u05DC\u05D5\u05DD 12"));
                      },
                      QStringLiteral("total \uFFFD\u05E9\u05DC\u05D5\u05DD 12"),
                      {},
                      {} },
        BadClipCase { "nameWithOverride",
                      [](const ImageStore &) {
                          ClipItem item = text(QStringLiteral("plain body"));
                          // A name takes the title's place, and its override character is replaced
                          // the same way as in a text.
                          item.name = QStringLiteral("\u202Egnp.exe");
                          return item;
                      },
                      QStringLiteral("\uFFFDgnp.exe"),
                      { QStringLiteral("plain body") },
                      {} },
        BadClipCase { "onlyWhiteSpace",
                      [](const ImageStore &) { return text(QStringLiteral("  \t\n  ")); },
                      QStringLiteral("Blank text"),
                      { QStringLiteral("6 characters") },
                      {} },
        BadClipCase { "onlyInvisibleCharacters",
                      [](const ImageStore &) { return text(QStringLiteral("\u200B\u2060\uFEFF")); },
                      QStringLiteral("Blank text"),
                      {},
                      {} },
        BadClipCase { "blankNameOverAText",
                      [](const ImageStore &) {
                          ClipItem item = text(QStringLiteral("the body"));
                          // A name of only spaces counts as no name, so the title falls back to
                          // the text.
                          item.name = QStringLiteral("   ");
                          return item;
                      },
                      QStringLiteral("the body"),
                      {},
                      {} },
        BadClipCase { "hebrewText",
                      [](const ImageStore &) {
                          // Ordinary right-to-left letters are not unsafe and reach the title
                          // unchanged.
                          return text(
                              QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD"));
                      },
                      QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD"),
                      { QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD") },
                      {} }),
    [](const testing::TestParamInfo<BadClipCase> &param) { return std::string(param.param.name); });

// --- Thumbnail files ------------------------------------------------------------------------

TEST(PanelThumbnails, AreScaledToCoverTheRowAndABadFileIsOnePixel)
{
    // A self-deleting directory, so each run of the provider test starts with an empty image
    // store.
    QTemporaryDir dir;
    const ImageStore images(dir.path());
    QImage wide(960, 540, QImage::Format_RGB32);
    wide.fill(Qt::darkCyan);
    const QByteArray png = ImageStore::encode(wide, "png").value();
    const ImageStore::Saved saved = images.save(png, hashOf(png));
    // The damaged file gets a hash-shaped name, so only its content is bad. The scoped QFile below
    // is closed before the provider reads the file.
    const QString damagedName = hashOf("damaged") + u".png";
    {
        QFile damaged(QDir(images.thumbsDirectory()).filePath(damagedName));
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        damaged.write(png.left(60));
    }
    PanelThumbnailProvider provider(images);

    // For example, 960 × 540 stores a 480 × 270 thumbnail. A 64 × 64 request scales the height to
    // 64, and the width to 960 × 64 / 540 = 113.8, cut to 113.
    const struct
    {
        const char *name;
        QString id;
        QSize requested;
        QSize expected;
    } cases[] = {
        // The stored thumbnail is at most 480 wide; a row asks for 64 x 64 and crops.
        { "whole", saved.relativePath, QSize(), QSize(480, 270) },
        { "row", saved.relativePath, QSize(64, 64), QSize(113, 64) },
        { "damaged", damagedName, QSize(64, 64), QSize(1, 1) },
        { "gone", hashOf("gone") + u".png", QSize(), QSize(1, 1) },
        { "not an image path", u"../" + saved.relativePath, QSize(), QSize(1, 1) },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QSize size;
        // The out-parameter must report the same size as the returned image, including the 1 × 1
        // fallback.
        const QImage image = provider.requestImage(c.id, &size, c.requested);
        EXPECT_EQ(image.size(), c.expected);
        EXPECT_EQ(size, c.expected);
    }
}

// --- A history that changes under the open panel -------------------------------------------

TEST_F(PanelWindowOver, AHistoryChangingUnderTheOpenPanelKeepsASensibleSelection)
{
    const ClipItem oldest = addText(QStringLiteral("oldest"));
    const ClipItem older = addText(QStringLiteral("older"));
    const ClipItem chosen = addText(QStringLiteral("chosen"));
    addText(QStringLiteral("newest"));
    // Newest first, the list is: newest, chosen, older, oldest. One press down selects chosen at
    // index 1.
    openWith(4);
    press(Qt::Key_Down);
    expectSelected(chosen, QStringLiteral("chosen"));

    // Another copy arrives on top: the selection stays on the clip, one row lower.
    addText(QStringLiteral("arrived"));
    ASSERT_TRUE(waitUntil([&] { return m_viewModel->itemCount() == 5; }));
    expectSelected(chosen, QStringLiteral("chosen"));
    // "arrived" takes index 0, so chosen moves from 1 to 2.
    EXPECT_EQ(m_viewModel->selectedIndex(), 2);
    EXPECT_TRUE(previewTexts().contains(u"chosen"_qs));

    // A clip below it goes, another is pinned (and moves into the pinned section on top).
    m_store->deleteClip(*older.id);
    // The order becomes oldest (pinned, on top), arrived, newest, chosen, which puts chosen at
    // index 3.
    m_store->setPinned(*oldest.id, true);
    ASSERT_TRUE(waitUntil([&] {
        // Waits for both changes, so the selection is checked only after the deletion and the pin
        // have been applied.
        return m_viewModel->itemCount() == 4 && m_viewModel->items().first().id == oldest.id;
    }));
    expectSelected(chosen, QStringLiteral("chosen"));
    EXPECT_EQ(m_viewModel->selectedIndex(), 3);

    // The selected clip itself goes: a neighbour is selected, and the preview follows it.
    m_store->deleteClip(*chosen.id);
    ASSERT_TRUE(waitUntil([&] { return m_viewModel->itemCount() == 3; }));
    // The test does not fix which neighbour is chosen. It only requires that one is selected and
    // drawn, with the preview following it.
    const std::optional<ClipItem> neighbour = m_viewModel->selected();
    ASSERT_TRUE(neighbour);
    // For a text clip without a name, the title is its text.
    expectSelected(*neighbour, *neighbour->text);
    EXPECT_TRUE(previewTexts().contains(*neighbour->text));
    EXPECT_FALSE(previewTexts().contains(u"chosen"_qs));

    // Everything goes, then a new copy comes: the empty states, then that clip.
    m_store->deleteAll();
    // After the history is emptied, both empty states must show: the list's message and the
    // preview's "Select an item".
    ASSERT_TRUE(waitUntil([&] {
        return shownRows().isEmpty() && shownTexts(root()).contains(u"Nothing copied yet"_qs);
    }));
    EXPECT_TRUE(previewTexts().contains(u"Select an item"_qs));
    const ClipItem fresh = addText(QStringLiteral("fresh"));
    // A clip arriving into an empty list is selected without any key press.
    expectSelected(fresh, QStringLiteral("fresh"));
    EXPECT_FALSE(shownTexts(root()).contains(u"Nothing copied yet"_qs));

    const Recorded before = recorded();
    browseAndClose();
    EXPECT_EQ(recorded(), before);
}

// --- A group that goes away while the list is narrowed to it ---------------------------------

TEST_F(PanelWindowOver, AGroupDeletedWhileShownGivesTheWholeHistoryBack)
{
    addText(QStringLiteral("loose"));
    const ClipItem saved = addText(QStringLiteral("saved"));
    addText(QStringLiteral("latest"));
    // Two groups, so after one is deleted the menu still has an entry to check.
    const ClipCollection work = m_store->createCollection(u"Work"_qs, m_clock.now());
    m_store->createCollection(u"Trips"_qs, m_clock.now());
    m_store->addToCollection(*saved.id, *work.id, m_clock.now());
    openWith(3);
    ASSERT_TRUE(waitUntil([&] { return m_viewModel->collections().size() == 2; }));

    // Chosen in the groups menu.
    auto *groupsButton = root()->findChild<QQuickItem *>(u"groupsButton"_qs);
    ASSERT_NE(groupsButton, nullptr);
    // Clicking the button makes the groups menu, so groupsMenuEntry can only find the entry after
    // this call.
    ASSERT_TRUE(QMetaObject::invokeMethod(groupsButton, "clicked"));
    QObject *entry = groupsMenuEntry(u"Work"_qs);
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(QMetaObject::invokeMethod(entry, "triggered"));
    // The list narrows to the one clip in Work.
    ASSERT_TRUE(waitUntil([&] { return m_viewModel->itemCount() == 1; }));
    expectSelected(saved, QStringLiteral("saved"));
    EXPECT_TRUE(shownTexts(root()).contains(u"Work"_qs)) << "the group's chip";
    const Recorded before = recorded();

    // The deletion happens in the store, underneath the open panel, not through the panel.
    m_store->deleteCollection(*work.id);
    ASSERT_TRUE(waitUntil([&] { return m_viewModel->itemCount() == 3; }));
    // -1 means the panel is no longer narrowed to any group.
    EXPECT_EQ(m_viewModel->collectionIDOrNone(), -1);
    EXPECT_EQ(m_viewModel->collectionName(), QString());
    const ClipItem first = m_viewModel->items().first();
    expectSelected(first, *first.text);
    ASSERT_TRUE(waitUntil([&] { return shownRows().size() == 3; }));
    const QStringList shown = shownTexts(root());
    EXPECT_FALSE(shown.contains(u"Work"_qs)) << "no chip of a group that is gone";
    EXPECT_FALSE(std::any_of(shown.cbegin(), shown.cend(),
                             [](const QString &t) { return t.startsWith(u"Nothing in"); }));
    // The menu offers the groups that are left.
    EXPECT_EQ(groupsMenuEntry(u"Work"_qs), nullptr);
    EXPECT_NE(groupsMenuEntry(u"Trips"_qs), nullptr);

    Recorded expected = before;
    // The expected record is the earlier one with the Work group removed and with its only
    // membership (saved in Work) cleared.
    expected.groups.removeIf([&](const ClipCollection &g) { return g.id == work.id; });
    expected.collected.clear();
    EXPECT_EQ(recorded(), expected) << "only the group itself went";
    // Browsing afterwards must not add anything beyond the deletion itself.
    browseAndClose();
    EXPECT_EQ(recorded(), expected);
}

} // namespace
