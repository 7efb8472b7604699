/*
 * Checks Linux media support: OCR through Tesseract on PNG pictures rendered here, thread
 * niceness, cancellation, trained-data lookup and locale-to-language matching; inotify folder
 * watching; statx creation times; and finding the desktop's screenshot folder from settings files
 * and GSettings. Tests share process-wide environment variables (TESSDATA_PREFIX, XDG_CONFIG_HOME
 * and the GSettings ones), which each test sets and puts back itself. GSettingsWorld must run
 * before anything touches GSettings, and asynchronous notifications are awaited by spinning the Qt
 * event loop through spinUntil.
 */
#include "core/capture/TextRecognizer.h"
#include "platform/linux/DesktopScreenshotLocation.h"
#include "platform/linux/InotifyFolderWatcher.h"
#include "platform/linux/StatxFileTimes.h"
#include "platform/linux/TesseractEngine.h"

#include <QBuffer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <cerrno>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

// Readable failure messages: gtest would print a QString as its UTF-16 code units.
static void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// Runs the event loop until `done` says so; the deadline only keeps a broken build from hanging.
template<typename Done> bool spinUntil(Done done)
{
    // Polls done() every 10 ms inside a local event loop, and a 20 s single-shot timer quits the
    // loop regardless. The loop is skipped when done() already holds. The final done() is
    // returned, so running out of time gives false.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(10);
    QTimer::singleShot(20'000, &loop, &QEventLoop::quit);
    if (!done())
        loop.exec();
    return done();
}

// Creates the parent folders first. An ASSERT failure inside this void helper only returns from
// the helper: the failure is recorded, but the calling test carries on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

// ---- Tesseract -------------------------------------------------------------------------------

enum class Look { paper, darkMode, transparent };

// Renders lines in DejaVu Sans and encodes them as PNG bytes. lineHeight is twice the pixel size,
// the width is 40 + 20 × pixelSize, and the height leaves two empty line heights above the text.
// For example, two lines at 36 px give a 760 × 288 image with baselines at y = 144 and y = 216.
// Transparent images get black text on alpha 0; dark mode gets light grey text on a dark grey
// fill.
QByteArray renderText(const QStringList &lines, int pixelSize, Look look)
{
    // static, so the font is registered once per process, while the check below runs on every
    // call.
    static const int fontId = QFontDatabase::addApplicationFont(
        QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    // EXPECT rather than ASSERT: without the font a failure is recorded, but drawing goes on with
    // an empty family name.
    EXPECT_GE(fontId, 0) << "fonts-dejavu-core is needed";
    const int lineHeight = pixelSize * 2;
    QImage image(40 + 20 * pixelSize, 2 * lineHeight + lineHeight * int(lines.size()),
                 QImage::Format_ARGB32);
    image.fill(look == Look::transparent    ? QColor(Qt::transparent)
                   : look == Look::darkMode ? QColor(30, 30, 30)
                                            : QColor(Qt::white));
    QPainter painter(&image);
    QFont font(QFontDatabase::applicationFontFamilies(fontId).value(0));
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(look == Look::darkMode ? QColor(220, 220, 220) : QColor(Qt::black));
    for (int i = 0; i < lines.size(); ++i)
        painter.drawText(20, 2 * lineHeight + lineHeight * i, lines[i]);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return bytes;
}

struct OcrCase
{
    const char *name;
    QStringList lines;
    int pixelSize;
    Look look;
    QString text;
};

void PrintTo(const OcrCase &row, std::ostream *os)
{
    *os << row.name;
}

class TesseractRecognitionTest : public ::testing::TestWithParam<OcrCase>
{
};

// recognize returns a QFuture that this test blocks on. The result must match exactly, with lines
// joined by a newline and an empty string when there is no text.
TEST_P(TesseractRecognitionTest, ReadsRenderedWords)
{
    const OcrCase &c = GetParam();
    TextRecognizer recognizer(TesseractEngine::forSystem());
    QFuture<QString> future = recognizer.recognize(renderText(c.lines, c.pixelSize, c.look));
    future.waitForFinished();
    EXPECT_EQ(future.result(), c.text);
}

// The rows cover 36 px text, two lines that must keep their order, small 11 px interface text,
// light-on-dark text at 13 px, and dark text on a transparent background. They also cover a blank
// picture, which must give an empty QString.
INSTANTIATE_TEST_SUITE_P(
    Pictures, TesseractRecognitionTest,
    ::testing::Values(
        OcrCase { "one_line",
                  { QStringLiteral("Invoice 2024") },
                  36,
                  Look::paper,
                  QStringLiteral("Invoice 2024") },
        OcrCase { "lines_in_order",
                  { QStringLiteral("Quarterly report"), QStringLiteral("Total amount 1234") },
                  36,
                  Look::paper,
                  QStringLiteral("Quarterly report\nTotal amount 1234") },
        OcrCase { "small_interface_text",
                  { QStringLiteral("Quarterly report"), QStringLiteral("Total amount 1234") },
                  11,
                  Look::paper,
                  QStringLiteral("Quarterly report\nTotal amount 1234") },
        OcrCase { "dark_mode",
                  { QStringLiteral("Meeting notes") },
                  13,
                  Look::darkMode,
                  QStringLiteral("Meeting notes") },
        OcrCase { "dark_text_on_transparency",
                  { QStringLiteral("Meeting notes") },
                  36,
                  Look::transparent,
                  QStringLiteral("Meeting notes") },
        OcrCase { "no_text", {}, 36, Look::paper, QString() }),
    [](const ::testing::TestParamInfo<OcrCase> &row) { return std::string(row.param.name); });

// Runs a recognition on a new thread, then reads that same thread's nice value by its kernel
// thread id; it must be at least backgroundNiceness. The main thread's value must stay below it.
// errno is zeroed first because getpriority can legitimately return -1, so only errno tells an
// error apart.
TEST(TesseractEngine, RecognisesAtBackgroundNiceness)
{
    auto engine = TesseractEngine::forSystem();
    int nice = 0;
    std::thread worker([&] {
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::white);
        engine->recognizeLines(image, {});
        errno = 0;
        nice = ::getpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)));
    });
    worker.join();
    EXPECT_GE(nice, TesseractEngine::backgroundNiceness);
    errno = 0;
    EXPECT_LT(::getpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid))),
              TesseractEngine::backgroundNiceness)
        << "only the recognising thread";
}

// Renders a 60-line page at 13 px and requests a stop from another thread after 100 ms. The
// stopped call must return an empty list rather than a partial one. The same engine must then read
// a small invoice picture correctly.
TEST(TesseractEngine, AStoppedRecognitionGivesNothingAndTheEngineReadsOnAfterwards)
{
    auto engine = TesseractEngine::forSystem();
    QStringList page;
    for (int i = 0; i < 60; ++i)
        page << QStringLiteral("Line %1 of the quarterly report, total amount 1234.56").arg(i);
    // Turns the PNG bytes into the QImage that recognizeLines takes.
    const QImage longPage = TextRecognizer::decodeForRecognition(renderText(page, 13, Look::paper));

    std::stop_source cancel;
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cancel.request_stop();
    });
    const QStringList stopped =
        engine->recognizeLines(longPage, { .cancelled = cancel.get_token() });
    canceller.join();
    EXPECT_TRUE(stopped.isEmpty()) << stopped.size() << " lines";

    const QImage invoice = TextRecognizer::decodeForRecognition(
        renderText({ QStringLiteral("Invoice 2024") }, 36, Look::paper));
    EXPECT_EQ(engine->recognizeLines(invoice, {}), QStringList { QStringLiteral("Invoice 2024") })
        << "the instance that was stopped is reused in a clean state";
}

// With a data folder holding no trained data, both a blank image and a null QImage give an empty
// list instead of an error.
TEST(TesseractEngine, WithoutTrainedDataRecognisesNothing)
{
    QTemporaryDir empty;
    TesseractEngine engine(empty.path(), { QStringLiteral("eng") });
    QImage image(50, 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    EXPECT_TRUE(engine.recognizeLines(image, {}).isEmpty());
    EXPECT_TRUE(engine.recognizeLines(QImage(), {}).isEmpty());
}

// With TESSDATA_PREFIX unset, the system folder must list eng. A prefix is accepted both as the
// folder holding tessdata and as tessdata itself, and both give the tessdata path. A prefix with
// no trained data falls back to the system folder.
TEST(TesseractEngine, FindsTrainedDataTheDistributionWay)
{
    const QByteArray saved = qgetenv("TESSDATA_PREFIX");
    qunsetenv("TESSDATA_PREFIX");
    const QString system = TesseractEngine::findDataFolder();
    EXPECT_TRUE(TesseractEngine::installedLanguages(system).contains(QStringLiteral("eng")))
        << system.toStdString();

    QTemporaryDir prefix;
    // The contents are placeholders. The listing must give xyz and leave osd out.
    writeFile(prefix.filePath(QStringLiteral("tessdata/xyz.traineddata")), "x");
    writeFile(prefix.filePath(QStringLiteral("tessdata/osd.traineddata")), "x");
    qputenv("TESSDATA_PREFIX", QFile::encodeName(prefix.path()));
    EXPECT_EQ(TesseractEngine::findDataFolder(), prefix.filePath(QStringLiteral("tessdata")));
    qputenv("TESSDATA_PREFIX", QFile::encodeName(prefix.filePath(QStringLiteral("tessdata"))));
    EXPECT_EQ(TesseractEngine::findDataFolder(), prefix.filePath(QStringLiteral("tessdata")));
    EXPECT_EQ(TesseractEngine::installedLanguages(TesseractEngine::findDataFolder()),
              QStringList { QStringLiteral("xyz") });

    QTemporaryDir nothing;
    qputenv("TESSDATA_PREFIX", QFile::encodeName(nothing.path()));
    EXPECT_EQ(TesseractEngine::findDataFolder(), system) << "an empty prefix falls back";
    // qgetenv returns a null array when the variable was unset, so the test can tell "unset" from
    // "set but empty" when restoring it.
    if (saved.isNull())
        qunsetenv("TESSDATA_PREFIX");
    else
        qputenv("TESSDATA_PREFIX", saved);
}

// Maps UI locale names and installed data names to the expected languages, in order.
struct LanguageCase
{
    const char *name;
    QStringList uiLanguages;
    QStringList installed;
    QStringList chosen;
};

void PrintTo(const LanguageCase &row, std::ostream *os)
{
    *os << row.name;
}

class TesseractLanguageTest : public ::testing::TestWithParam<LanguageCase>
{
};

TEST_P(TesseractLanguageTest, MatchesTheLocaleToInstalledData)
{
    const LanguageCase &c = GetParam();
    EXPECT_EQ(TesseractEngine::languagesFor(c.uiLanguages, c.installed), c.chosen);
}

// Shared installed list for most rows; it has srp and srp_latn, both Chinese variants, and nor,
// but no separate Bokmål entry.
const QStringList many = { QStringLiteral("chi_sim"), QStringLiteral("chi_tra"),
                           QStringLiteral("deu"),     QStringLiteral("eng"),
                           QStringLiteral("fra"),     QStringLiteral("nor"),
                           QStringLiteral("por"),     QStringLiteral("srp"),
                           QStringLiteral("srp_latn") };

// Expected mappings include: de-AT, de and en-US give deu then eng, with no duplicates; fr-FR with
// only eng installed gives eng; zh-TW gives chi_tra and zh-Hans-CN gives chi_sim. Further rows:
// sr-Latn-RS gives srp_latn before srp; nb-NO gives nor; pt-BR gives por; the C locale gives eng.
// With nothing installed the result is empty, not eng.
INSTANTIATE_TEST_SUITE_P(
    Locales, TesseractLanguageTest,
    ::testing::Values(
        LanguageCase { "german_then_english",
                       { QStringLiteral("de-AT"), QStringLiteral("de"), QStringLiteral("en-US") },
                       many,
                       { QStringLiteral("deu"), QStringLiteral("eng") } },
        LanguageCase {
            "english_only", { QStringLiteral("en-GB") }, many, { QStringLiteral("eng") } },
        LanguageCase { "not_installed",
                       { QStringLiteral("fr-FR") },
                       { QStringLiteral("eng") },
                       { QStringLiteral("eng") } },
        LanguageCase { "french_b_code",
                       { QStringLiteral("fr-CA") },
                       many,
                       { QStringLiteral("fra"), QStringLiteral("eng") } },
        LanguageCase { "chinese_taiwan",
                       { QStringLiteral("zh-TW") },
                       many,
                       { QStringLiteral("chi_tra"), QStringLiteral("eng") } },
        LanguageCase { "chinese_simplified",
                       { QStringLiteral("zh-Hans-CN") },
                       many,
                       { QStringLiteral("chi_sim"), QStringLiteral("eng") } },
        LanguageCase {
            "serbian_latin",
            { QStringLiteral("sr-Latn-RS") },
            many,
            { QStringLiteral("srp_latn"), QStringLiteral("srp"), QStringLiteral("eng") } },
        LanguageCase { "norwegian_bokmal",
                       { QStringLiteral("nb-NO") },
                       many,
                       { QStringLiteral("nor"), QStringLiteral("eng") } },
        LanguageCase { "brazilian",
                       { QStringLiteral("pt-BR") },
                       many,
                       { QStringLiteral("por"), QStringLiteral("eng") } },
        LanguageCase { "c_locale", { QStringLiteral("C") }, many, { QStringLiteral("eng") } },
        LanguageCase { "nothing_installed", { QStringLiteral("de") }, {}, {} }),
    [](const ::testing::TestParamInfo<LanguageCase> &row) { return std::string(row.param.name); });

// ---- Folder changes and file times --------------------------------------------------------

TEST(InotifyFolderWatcher, TellsOfFilesCreatedAndWrittenUntilUnwatched)
{
    // Watching a missing path or a plain file must fail. A folder watch must report creating a
    // file, and separately writing to and closing it. After unwatch, 100 ms of event loop must
    // bring no calls. Handlers arrive through the event loop, hence spinUntil.
    QTemporaryDir dir;
    InotifyFolderWatcher watcher;
    int changes = 0;
    EXPECT_FALSE(watcher.watch(dir.filePath(QStringLiteral("missing")), [&] { ++changes; }));
    writeFile(dir.filePath(QStringLiteral("plain")), "x");
    EXPECT_FALSE(watcher.watch(dir.filePath(QStringLiteral("plain")), [&] { ++changes; }))
        << "a file is not a folder";

    ASSERT_TRUE(watcher.watch(dir.path(), [&] { ++changes; }));
    QFile file(dir.filePath(QStringLiteral("Screenshot.png")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(spinUntil([&] { return changes > 0; })) << "creation";

    // Reset so the next wait only counts changes caused by the write and close.
    changes = 0;
    file.write("more");
    file.close();
    ASSERT_TRUE(spinUntil([&] { return changes > 0; })) << "writing and closing";

    watcher.unwatch();
    changes = 0;
    writeFile(dir.filePath(QStringLiteral("later.png")), "x");
    QEventLoop loop;
    QTimer::singleShot(100, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(changes, 0);
}

// The creation time must be in UTC and fall within a second of the write, either way. A missing
// path gives nullopt. A dangling symlink still gives a time, so the link itself is examined, not
// its absent target.
TEST(StatxFileTimes, GivesWhenAFileCameIntoBeing)
{
    QTemporaryDir dir;
    const StatxFileTimes times;
    const QString path = dir.filePath(QStringLiteral("a.png"));
    const QDateTime before = QDateTime::currentDateTimeUtc();
    writeFile(path, "x");
    const QDateTime after = QDateTime::currentDateTimeUtc();

    const std::optional<QDateTime> created = times.creationDate(path);
    ASSERT_TRUE(created.has_value());
    EXPECT_EQ(created->timeSpec(), Qt::UTC);
    // File systems keep times at their own granularity; a second either way is plenty.
    EXPECT_GE(*created, before.addSecs(-1));
    EXPECT_LE(*created, after.addSecs(1));

    EXPECT_EQ(times.creationDate(dir.filePath(QStringLiteral("missing"))), std::nullopt);
    // QFile::link(target, linkName): dangling points at gone, which never exists.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("gone")),
                            dir.filePath(QStringLiteral("dangling"))));
    EXPECT_TRUE(times.creationDate(dir.filePath(QStringLiteral("dangling"))).has_value())
        << "the link itself, not its target";
}

// ---- The desktop's screenshot folder -------------------------------------------------------

struct SpectacleCase
{
    const char *name;
    QByteArray rc;
    QString folder;
};

void PrintTo(const SpectacleCase &row, std::ostream *os)
{
    *os << row.name;
}

class SpectacleSettingsTest : public ::testing::TestWithParam<SpectacleCase>
{
};

// Each row feeds a settings text and expects the folder path, or an empty string when no usable
// local folder is set.
TEST_P(SpectacleSettingsTest, ReadsTheSaveLocation)
{
    EXPECT_EQ(DesktopScreenshotLocation::spectacleFolder(GetParam().rc), GetParam().folder);
}

// A file URL loses its trailing slash, and a %20 escape is decoded. A key marked [$e] with a \s
// escape becomes a space. A key outside [ImageSave] is ignored, as is a non-file URL; empty input
// gives an empty folder.
INSTANTIATE_TEST_SUITE_P(
    Files, SpectacleSettingsTest,
    ::testing::Values(
        SpectacleCase {
            "file_url",
            "[General]\nx=1\n\n[ImageSave]\nimageSaveLocation=file:///home/ann/Pictures/Shots/\n",
            QStringLiteral("/home/ann/Pictures/Shots") },
        SpectacleCase { "escaped_url",
                        "[ImageSave]\nimageSaveLocation=file:///home/ann/My%20Shots\n",
                        QStringLiteral("/home/ann/My Shots") },
        SpectacleCase { "plain_path_with_kconfig_escape",
                        "[ImageSave]\nimageSaveLocation[$e]=/srv/my\\sshots\n",
                        QStringLiteral("/srv/my shots") },
        SpectacleCase { "other_group", "[General]\nimageSaveLocation=file:///elsewhere\n",
                        QString() },
        SpectacleCase { "remote_url", "[ImageSave]\nimageSaveLocation=smb://server/share\n",
                        QString() },
        SpectacleCase { "empty", "", QString() }),
    [](const ::testing::TestParamInfo<SpectacleCase> &row) { return std::string(row.param.name); });

// A private GSettings world: an in-memory backend and a compiled copy of the screenshot tool's
// schema, set up before anything in the process touches GSettings.
class GSettingsWorld : public ::testing::Environment
{
public:
    // Writes a one-key schema, compiles it into the same folder, points GSETTINGS_SCHEMA_DIR there
    // and selects the in-memory backend, so values never reach the user's real settings. The
    // folder lives as long as the environment object, which gtest keeps until the program ends.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        writeFile(m_dir.filePath(QStringLiteral("org.gnome.gnome-screenshot.gschema.xml")),
                  "<schemalist><schema id='org.gnome.gnome-screenshot' "
                  "path='/org/gnome/gnome-screenshot/'>"
                  "<key name='auto-save-directory' type='s'><default>''</default></key>"
                  "</schema></schemalist>");
        const int exit =
            QProcess::execute(QStringLiteral("glib-compile-schemas"), { m_dir.path() });
        ASSERT_EQ(exit, 0) << "glib-compile-schemas";
        qputenv("GSETTINGS_SCHEMA_DIR", QFile::encodeName(m_dir.path()));
        qputenv("GSETTINGS_BACKEND", "memory");
    }

private:
    QTemporaryDir m_dir;
};

// Registering during static initialisation makes gtest run SetUp before any test; the variable
// exists only for that side effect.
const auto *const gsettingsWorld = ::testing::AddGlobalTestEnvironment(new GSettingsWorld);

// Opens the schema, sets the key and releases the object; with the memory backend the value lives
// only in this process.
void setGnomeFolder(const char *value)
{
    GSettings *settings = g_settings_new("org.gnome.gnome-screenshot");
    g_settings_set_string(settings, "auto-save-directory", value);
    g_object_unref(settings);
}

class DesktopScreenshotLocationTest : public ::testing::Test
{
protected:
    // A settings folder of its own: tests of this program may run side by side.
    QTemporaryDir configHome;
    // Member initialisers run in declaration order, so the old value is read before SetUp replaces
    // it, and config reads the path of a folder that already exists.
    QByteArray savedConfigHome = qgetenv("XDG_CONFIG_HOME");
    QString config = configHome.path();

    void SetUp() override
    {
        ASSERT_TRUE(configHome.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
        // Confirms that Qt now reports the temporary folder as the config location.
        ASSERT_EQ(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation), config);
    }

    void TearDown() override
    {
        // Empties the key so the memory backend carries no folder into the next test.
        setGnomeFolder("");
        qputenv("XDG_CONFIG_HOME", savedConfigHome);
    }
};

// Settings are added one at a time. The flameshot.ini path counts when nothing else is set. The
// GSettings key then wins over it, with %20 decoded, and spectaclerc wins over both.
TEST_F(DesktopScreenshotLocationTest, FirstConfiguredToolWins)
{
    DesktopScreenshotLocation location;
    EXPECT_EQ(location.configuredFolder(), QString());

    writeFile(QDir(config).filePath(QStringLiteral("flameshot/flameshot.ini")),
              "[General]\nsavePath=/srv/flameshot\n");
    EXPECT_EQ(location.configuredFolder(), QStringLiteral("/srv/flameshot"));

    setGnomeFolder("file:///srv/gnome%20shots");
    EXPECT_EQ(location.configuredFolder(), QStringLiteral("/srv/gnome shots"));

    writeFile(QDir(config).filePath(QStringLiteral("spectaclerc")),
              "[ImageSave]\nimageSaveLocation=file:///srv/spectacle\n");
    EXPECT_EQ(location.configuredFolder(), QStringLiteral("/srv/spectacle"));
}

// Writing spectaclerc and setting the GSettings key must each call the handler. After an empty
// handler is installed, 400 ms of event loop after another change must bring no calls.
TEST_F(DesktopScreenshotLocationTest, TellsWhenASettingChanges)
{
    DesktopScreenshotLocation location;
    int changes = 0;
    location.setChangeHandler([&] { ++changes; });

    writeFile(QDir(config).filePath(QStringLiteral("spectaclerc")),
              "[ImageSave]\nimageSaveLocation=file:///srv/a\n");
    ASSERT_TRUE(spinUntil([&] { return changes > 0; })) << "settings file";

    changes = 0;
    setGnomeFolder("/srv/b");
    ASSERT_TRUE(spinUntil([&] { return changes > 0; })) << "GSettings key";

    location.setChangeHandler({});
    changes = 0;
    setGnomeFolder("/srv/c");
    QEventLoop loop;
    QTimer::singleShot(400, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(changes, 0);
}

} // namespace
