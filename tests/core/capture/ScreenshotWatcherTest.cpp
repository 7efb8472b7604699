/*
 * Tests two parts of screenshot capture. ScreenshotDetector judges a file from its name, its
 * extension and its PNG Software text. ScreenshotWatcher watches a folder and reports new
 * screenshots through a handler. For the watcher tests, Services passes in fakes for the clock,
 * the file creation times, the folder notifications and the screenshot-location setting. Time
 * therefore moves only when the fixture advances ManualClock, and posted events arrive only when
 * the fixture delivers them. A typical test writes files with chosen creation times, fires a fake
 * folder change, waits out the 300 ms quiet period, and compares the reports, in order, with what
 * it expects.
 */
#include "core/capture/ScreenshotWatcher.h"

#include "core/capture/ScreenshotDetector.h"
#include "platform/testing/FakeFileTimes.h"
#include "platform/testing/FakeFolderWatcher.h"
#include "platform/testing/FakeScreenshotLocation.h"
#include "platform/testing/ManualClock.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

// Readable failure messages: gtest would print a QString as its UTF-16 code units.
static void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// Encodes a 6x4 gray image as PNG in memory. A non-empty software value is stored as the image's
// Software text, which is the marker the detector reads.
QByteArray png(const QString &software = {})
{
    QImage image(6, 4, QImage::Format_RGB32);
    image.fill(Qt::gray);
    if (!software.isEmpty())
        image.setText(QStringLiteral("Software"), software);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return bytes;
}

// A PNG whose "Software" text chunk comes after the pixel data, just before the end chunk.
QByteArray pngWithTrailingText(const QByteArray &type, const QByteArray &data)
{
    QByteArray bytes = png();
    QByteArray chunk;
    // The PNG chunk length is big-endian. The loop writes the most significant byte first, so a
    // length of 25 becomes 00 00 00 19.
    const quint32 length = quint32(data.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        chunk.append(char(length >> shift));
    chunk.append(type).append(data).append(4, '\0'); // the CRC is not checked
    // The closing IEND chunk takes exactly 12 bytes (length, type and CRC, with no data), so
    // inserting at size - 12 places the new chunk just before it.
    bytes.insert(bytes.size() - 12, chunk);
    return bytes;
}

// ASSERT_TRUE inside a void helper only returns from the helper. Truncate lets a test replace an
// existing file's content, as the empty-file test does.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

// ---- ScreenshotDetector --------------------------------------------------------------------

struct DetectorCase
{
    const char *name;
    QString fileName;
    QByteArray content;
    // The expected result of ScreenshotDetector::isScreenshot for this file.
    bool screenshot;
};

// Prints only the name, so a failure message does not dump the PNG bytes of content.
void PrintTo(const DetectorCase &row, std::ostream *os)
{
    *os << row.name;
}

class ScreenshotDetectorTest : public ::testing::TestWithParam<DetectorCase>
{
};

TEST_P(ScreenshotDetectorTest, TellsScreenshotsFromOtherFiles)
{
    const DetectorCase &c = GetParam();
    // Each row gets a fresh temporary folder, which is removed when the test ends.
    QTemporaryDir dir;
    const QString path = dir.filePath(c.fileName);
    writeFile(path, c.content);
    EXPECT_EQ(ScreenshotDetector::isScreenshot(path), c.screenshot);
}

// The positive rows use screenshot-style names in several languages, including a typographic
// apostrophe and an upper-case extension, or carry the marker in a Software tEXt or iTXt chunk,
// even when that chunk comes after the pixels. For iTXt, the keyword is followed by a NUL, a
// compression flag and a method byte, a language tag with its NUL, and an empty translated keyword
// with its NUL. The negative rows cover a lower-case prefix, the marker under another keyword,
// other software, the marker in a movie file, a PDF, and a name with no extension.
INSTANTIATE_TEST_SUITE_P(
    Files, ScreenshotDetectorTest,
    ::testing::Values(
        DetectorCase { "gnome_shell_name",
                       QStringLiteral("Screenshot From 2024-03-05 14-07-09.png"), png(), true },
        DetectorCase { "gnome_app_name", QStringLiteral("Screenshot from 2024-03-05 14-07-09.png"),
                       png(), true },
        DetectorCase { "spectacle_name", QStringLiteral("Screenshot_20240305_140709.png"), png(),
                       true },
        DetectorCase { "capital_extension", QStringLiteral("Bildschirmfoto vom 2024-03-05.PNG"),
                       png(), true },
        DetectorCase { "typographic_apostrophe",
                       QStringLiteral("Capture d\u2019\u00e9cran 2024.jpg"), png(), true },
        DetectorCase {
            "cyrillic",
            QStringLiteral(
                "\u0421\u043d\u0438\u043c\u043e\u043a \u044d\u043a\u0440\u0430\u043d\u0430 1.jpeg"),
            png(), true },
        DetectorCase { "marker_any_name", QStringLiteral("holiday.png"),
                       png(QStringLiteral("gnome-screenshot")), true },
        DetectorCase { "marker_after_pixels", QStringLiteral("holiday.png"),
                       pngWithTrailingText("tEXt", QByteArray("Software\0gnome-screenshot", 25)),
                       true },
        DetectorCase {
            "international_marker_after_pixels", QStringLiteral("holiday.png"),
            pngWithTrailingText("iTXt", QByteArray("Software\0\0\0en\0\0gnome-screenshot", 31)),
            true },
        DetectorCase { "other_text_after_pixels", QStringLiteral("holiday.png"),
                       pngWithTrailingText("tEXt", QByteArray("Comment\0gnome-screenshot", 24)),
                       false },
        DetectorCase { "lower_case_prefix", QStringLiteral("screenshot 2024.png"), png(), false },
        DetectorCase { "plain_picture", QStringLiteral("holiday.png"), png(), false },
        DetectorCase { "other_software", QStringLiteral("holiday.png"), png(QStringLiteral("GIMP")),
                       false },
        DetectorCase { "marker_in_movie", QStringLiteral("clip.mov"),
                       png(QStringLiteral("gnome-screenshot")), false },
        DetectorCase { "document_named_screenshot", QStringLiteral("Screenshot 2024.pdf"),
                       QByteArray("%PDF"), false },
        DetectorCase { "no_extension", QStringLiteral("Screenshot"), png(), false }),
    [](const ::testing::TestParamInfo<DetectorCase> &row) { return std::string(row.param.name); });

// ---- ScreenshotWatcher ---------------------------------------------------------------------

struct Report
{
    // Only the file name, not the full path, so the expectations do not depend on the temporary
    // folder.
    QString name;
    QDateTime createdAt;
    // The defaulted comparison lets whole QList<Report> values be compared in one EXPECT_EQ.
    bool operator==(const Report &) const = default;
};

void PrintTo(const Report &r, std::ostream *os)
{
    *os << r.name.toStdString() << " @ " << r.createdAt.toString(Qt::ISODateWithMs).toStdString();
}

class ScreenshotWatcherTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    ManualClock clock;
    FakeFileTimes times;
    // Points into the fake that the current watcher owns. makeWatcher resets it each time it
    // builds a watcher.
    FakeFolderWatcher *folder = nullptr;
    FakeScreenshotLocation location; // outlives the watcher that follows it
    QList<Report> reports;
    // Declared last, so it is destroyed first, before the clock, times and location it was given.
    std::unique_ptr<ScreenshotWatcher> watcher;

    void SetUp() override { watcher = makeWatcher(dir.path()); }

    // Every watcher built here uses a 300 ms quiet period and a handler that records each report
    // in arrival order.
    std::unique_ptr<ScreenshotWatcher> makeWatcher(const QString &path,
                                                   ScreenshotLocation *location = nullptr)
    {
        auto fake = std::make_unique<FakeFolderWatcher>();
        // The raw pointer is taken before the unique_ptr moves into Services, so the test can keep
        // driving the fake.
        folder = fake.get();
        return std::make_unique<ScreenshotWatcher>(
            path, 300ms,
            [this](const QString &file, const QDateTime &createdAt) {
                reports.append({ QFileInfo(file).fileName(), createdAt });
            },
            ScreenshotWatcher::Services { &clock, &times, std::move(fake), location });
    }

    // A file created `offset` after the clock's current instant.
    QDateTime add(const QString &name, std::chrono::milliseconds offset = 0ms,
                  const QByteArray &bytes = png(), const QString &in = {})
    {
        const QString path = QDir(in.isEmpty() ? dir.path() : in).filePath(name);
        writeFile(path, bytes);
        // The creation time goes only into FakeFileTimes and is relative to the manual clock. A
        // negative offset makes the file older than the current instant.
        const QDateTime created = clock.now().addMSecs(offset.count());
        times.setCreationDate(path, created);
        return created;
    }

    // A folder event followed by `quiet` without further events.
    void changeThenWait(std::chrono::milliseconds quiet = 300ms)
    {
        folder->notifyChange();
        wait(quiet);
    }

    // Advancing the clock and then delivering posted events is how timer work set up by the
    // watcher gets its chance to run.
    void wait(std::chrono::milliseconds duration)
    {
        clock.advance(duration);
        QCoreApplication::sendPostedEvents();
    }
};

TEST_F(ScreenshotWatcherTest, ReportsABurstOnceOldestFirstAfterOneQuietPeriod)
{
    watcher->start();
    ASSERT_TRUE(watcher->isRunning());
    EXPECT_EQ(folder->folder(), dir.path());

    // Names and listing order disagree with creation order on purpose.
    const QDateTime b = add(QStringLiteral("Screenshot b.png"), 20ms);
    const QDateTime a = add(QStringLiteral("Screenshot a.png"), 30ms);
    const QDateTime c = add(QStringLiteral("Screenshot c.png"), 10ms);
    // Each event comes 200 ms after the previous one, before the 300 ms quiet period can pass, so
    // the scan keeps being postponed.
    for (int i = 0; i < 3; ++i) {
        folder->notifyChange();
        wait(200ms);
    }
    EXPECT_TRUE(reports.isEmpty()) << "events 200 ms apart keep postponing the scan";
    // This makes 300 ms since the last event. The burst is then reported sorted by creation time,
    // c (+10 ms), b (+20 ms) and a (+30 ms), not by name.
    wait(100ms);
    EXPECT_EQ(reports,
              (QList<Report> { { QStringLiteral("Screenshot c.png"), c },
                               { QStringLiteral("Screenshot b.png"), b },
                               { QStringLiteral("Screenshot a.png"), a } }));

    // A later event and a direct scan() find the same three files again but report none of them.
    changeThenWait();
    watcher->scan();
    EXPECT_EQ(reports.size(), 3) << "each file is reported once";
}

TEST_F(ScreenshotWatcherTest, OnlyScreenshotsCreatedSinceStartAreReported)
{
    // This file is created 1 ms before start, so it is excluded.
    add(QStringLiteral("Screenshot old.png"), -1ms);
    watcher->start();
    // The files that follow are excluded in turn: a name that is not a screenshot, a .txt file, a
    // hidden file, an invalid creation date, a folder, and a symbolic link to a real screenshot.
    // Only the real file is reported.
    add(QStringLiteral("notes.png"), 5ms);
    add(QStringLiteral("Screenshot.txt"), 5ms, QByteArray("text"));
    add(QStringLiteral(".Screenshot hidden.png"), 5ms);
    add(QStringLiteral("Screenshot unknown date.png"));
    times.setCreationDate(dir.filePath(QStringLiteral("Screenshot unknown date.png")), QDateTime());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Screenshot folder.png")));
    times.setCreationDate(dir.filePath(QStringLiteral("Screenshot folder.png")), clock.now());
    const QDateTime real = add(QStringLiteral("Screenshot new.png"), 5ms);
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("Screenshot new.png")),
                            dir.filePath(QStringLiteral("Screenshot link.png"))));
    times.setCreationDate(dir.filePath(QStringLiteral("Screenshot link.png")), real);

    changeThenWait();
    EXPECT_EQ(reports, (QList<Report> { { QStringLiteral("Screenshot new.png"), real } }));
}

TEST_F(ScreenshotWatcherTest, AnEmptyFileIsReportedOnceItHasContent)
{
    watcher->start();
    // An empty file is not reported yet. It is not remembered as seen either, so it is reported
    // once it has content, with its original creation time.
    const QDateTime created = add(QStringLiteral("Screenshot.png"), 1ms, QByteArray());
    changeThenWait();
    EXPECT_TRUE(reports.isEmpty());

    writeFile(dir.filePath(QStringLiteral("Screenshot.png")), png());
    changeThenWait();
    EXPECT_EQ(reports, (QList<Report> { { QStringLiteral("Screenshot.png"), created } }));
}

TEST_F(ScreenshotWatcherTest, NothingIsReportedBeforeStartOrAfterStop)
{
    add(QStringLiteral("Screenshot 1.png"), 1ms);
    // scan() before start() reports nothing.
    watcher->scan();
    EXPECT_TRUE(reports.isEmpty()) << "not started";

    watcher->start();
    add(QStringLiteral("Screenshot 2.png"), 1ms);
    folder->notifyChange();
    // stop() comes after a change event, so a scan is pending when the watcher stops. The 1 s wait
    // shows that the pending scan never runs.
    watcher->stop();
    EXPECT_FALSE(watcher->isRunning());
    EXPECT_FALSE(folder->isWatching());
    wait(1s);
    EXPECT_TRUE(reports.isEmpty()) << "stop drops the pending scan";

    // Files made while stopped predate the new start.
    add(QStringLiteral("Screenshot 3.png"), 1ms);
    // "Screenshot 3" was created 1 ms after the old clock reading. The clock then moves on 10 ms
    // before start, so that file is older than the new start.
    wait(10ms);
    watcher->start();
    const QDateTime fourth = add(QStringLiteral("Screenshot 4.png"), 1ms);
    changeThenWait();
    EXPECT_EQ(reports, (QList<Report> { { QStringLiteral("Screenshot 4.png"), fourth } }));
}

TEST_F(ScreenshotWatcherTest, AFolderThatCannotBeWatchedLeavesItStopped)
{
    // When the fake refuses the folder, start() leaves the watcher not running.
    folder->makeUnwatchable(dir.path());
    watcher->start();
    EXPECT_FALSE(watcher->isRunning());
}

TEST_F(ScreenshotWatcherTest, HandlerMayStopTheWatcher)
{
    // Built directly because the handler must capture the fixture's watcher and reset it from
    // inside a report.
    watcher = std::make_unique<ScreenshotWatcher>(
        dir.path(), 300ms,
        [this](const QString &file, const QDateTime &createdAt) {
            reports.append({ QFileInfo(file).fileName(), createdAt });
            watcher.reset();
        },
        ScreenshotWatcher::Services { &clock, &times, std::make_unique<FakeFolderWatcher>(),
                                      nullptr });
    watcher->start();
    add(QStringLiteral("Screenshot 1.png"), 1ms);
    add(QStringLiteral("Screenshot 2.png"), 2ms);
    // The handler destroys the watcher during the first report. The test expects only one report,
    // so the scan does not go on to the second file.
    watcher->scan();
    EXPECT_EQ(reports.size(), 1);
    EXPECT_EQ(watcher, nullptr);
}

TEST_F(ScreenshotWatcherTest, FollowsTheScreenshotToolToAnotherFolder)
{
    QTemporaryDir second;
    location.setConfiguredFolder(dir.path());
    // With a location given, defaultDirectory returns the configured folder, and constructing the
    // watcher registers it as that location's follower.
    watcher = makeWatcher(ScreenshotWatcher::defaultDirectory(&location), &location);
    ASSERT_TRUE(location.hasFollower());
    watcher->start();
    EXPECT_EQ(folder->folder(), dir.path());

    const QDateTime created =
        add(QStringLiteral("Screenshot moved.png"), 1ms, png(), second.path());
    // Changing the setting moves both the watcher and the fake folder watcher to the new path. The
    // file saved there after start is reported once the quiet period passes.
    location.setConfiguredFolder(second.path());
    EXPECT_EQ(watcher->directory(), second.path());
    EXPECT_EQ(folder->folder(), second.path());
    wait(300ms);
    EXPECT_EQ(reports, (QList<Report> { { QStringLiteral("Screenshot moved.png"), created } }))
        << "a screenshot saved to the new folder since the start still counts";

    // Destroying the watcher unregisters it from the location.
    watcher.reset();
    EXPECT_FALSE(location.hasFollower());
}

TEST_F(ScreenshotWatcherTest, FollowingNeverRestartsAStoppedWatcher)
{
    QTemporaryDir second;
    location.setConfiguredFolder(dir.path());
    watcher = makeWatcher(dir.path(), &location);
    watcher->start();
    watcher->stop();
    // A stopped watcher takes the new folder as its directory but stays stopped, and the fake
    // stays unwatched.
    location.setConfiguredFolder(second.path());
    EXPECT_FALSE(watcher->isRunning());
    EXPECT_FALSE(folder->isWatching());
    EXPECT_EQ(watcher->directory(), second.path()) << "used by the next start";
}

TEST_F(ScreenshotWatcherTest, AFolderThatAppearsLaterIsWatchedOnceTheSettingsSaySo)
{
    location.setConfiguredFolder(dir.path());
    watcher = makeWatcher(dir.path(), &location);
    folder->makeUnwatchable(dir.path());
    watcher->start();
    ASSERT_FALSE(watcher->isRunning());

    // A setting notification, even with the same path, makes a watcher whose start had failed try
    // again. This time it starts and then reports the new file.
    folder->makeWatchable(dir.path()); // the folder exists now
    const QDateTime created = add(QStringLiteral("Screenshot.png"), 1ms);
    location.setConfiguredFolder(dir.path()); // e.g. the pictures folder changed
    EXPECT_TRUE(watcher->isRunning());
    wait(300ms);
    EXPECT_EQ(reports, (QList<Report> { { QStringLiteral("Screenshot.png"), created } }));
}

TEST(ScreenshotWatcherDirectory, ComesFromTheToolElseThePicturesFolder)
{
    // The test creates and removes Screenshots under the pictures location, so it clears that
    // folder both before and after.
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    const QString screenshots = QDir(pictures).filePath(QStringLiteral("Screenshots"));
    QDir(screenshots).removeRecursively();

    FakeScreenshotLocation location;
    // With no location, or with no configured folder, the pictures folder is used, unless a
    // Screenshots folder exists inside it.
    EXPECT_EQ(ScreenshotWatcher::defaultDirectory(nullptr), pictures);
    EXPECT_EQ(ScreenshotWatcher::defaultDirectory(&location), pictures);
    ASSERT_TRUE(QDir().mkpath(screenshots));
    EXPECT_EQ(ScreenshotWatcher::defaultDirectory(&location), screenshots);

    // A leading "~/" and a relative path both resolve against the home folder, and the trailing
    // slash is dropped. An absolute path is used as it is.
    location.setConfiguredFolder(QStringLiteral("~/Shots/"));
    EXPECT_EQ(ScreenshotWatcher::defaultDirectory(&location),
              QDir::homePath() + QStringLiteral("/Shots"));
    location.setConfiguredFolder(QStringLiteral("Shots"));
    EXPECT_EQ(ScreenshotWatcher::defaultDirectory(&location),
              QDir::homePath() + QStringLiteral("/Shots"));
    location.setConfiguredFolder(QStringLiteral("/srv/shots"));
    EXPECT_EQ(ScreenshotWatcher::defaultDirectory(&location), QStringLiteral("/srv/shots"));
    QDir(screenshots).removeRecursively();
}

} // namespace
