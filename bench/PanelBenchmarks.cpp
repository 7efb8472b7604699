// Panel view model benchmarks, without a window: opening the panel (activate() to the first
// rows) and a keystroke in the search field (the query assigned to the rows of its result taken
// in, and then the roles a view reads to draw the first screen of rows), on generated histories.
//
//   quillet_panel_bench [--sizes=100000,1000000] [--rounds=N] [--detail]
//
// Each keystroke of a set of typed words (hits, misses, a search operator, backspacing) is one
// sample; the report gives the median and the 95th percentile in milliseconds (--detail: also
// per search text). Generated
// histories are cached in the build folder (bench-data/, shared with quillet_store_bench) and
// copied to a scratch file before the run, so the cache is never written to.
#include "app/panel/ClipListModel.h"
#include "app/panel/PanelViewModel.h"
#include "bench/HistoryGenerator.h"
#include "core/paste/PasteService.h"
#include "core/settings/AppSettings.h"
#include "core/settings/SettingsStore.h"
#include "core/store/ClipStore.h"
#include "platform/testing/InMemoryPasteboard.h"
#include "platform/testing/ManualClock.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QMap>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

const QString dataFolder = QStringLiteral(QUILLET_BENCH_DATA_DIR);

// Rows a panel of 560 points shows at once, with room to spare.
constexpr int firstScreenRows = 12;

struct Stats
{
    double median = 0;
    double p95 = 0;
    size_t samples = 0;
};

Stats stats(std::vector<double> values)
{
    Stats s;
    s.samples = values.size();
    if (values.empty())
        return s;
    std::sort(values.begin(), values.end());
    s.median = values.size() % 2 ? values[values.size() / 2]
                                 : (values[values.size() / 2 - 1] + values[values.size() / 2]) / 2;
    const size_t rank = size_t(std::ceil(0.95 * double(values.size())));
    s.p95 = values[std::clamp<size_t>(rank, 1, values.size()) - 1];
    return s;
}

// Runs the event loop until the panel has taken in a result of its list.
void waitForList(PanelViewModel &panel)
{
    QEventLoop loop;
    const auto connection =
        QObject::connect(&panel, &PanelViewModel::listUpdated, &loop, &QEventLoop::quit);
    QTimer::singleShot(std::chrono::seconds(30), &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(connection);
}

// Reads every role of the first screen of rows, as a list view drawing them does.
void readFirstScreen(const ClipListModel &rows)
{
    const QList<int> roles = rows.roleNames().keys();
    for (int row = 0; row < std::min(firstScreenRows, rows.rowCount()); ++row) {
        for (int role : roles) {
            const QVariant value = rows.data(rows.index(row), role);
            Q_UNUSED(value)
        }
    }
}

// Every prefix of each word, as typed, then the word deleted again letter by letter.
QStringList keystrokes()
{
    const QStringList words { QStringLiteral("meeting report"), QStringLiteral("invoice"),
                              QStringLiteral("réunion"), QStringLiteral("from:firefox week"),
                              QStringLiteral("zqxjv") };
    QStringList typed;
    for (const QString &word : words) {
        for (qsizetype n = 1; n <= word.size(); ++n)
            typed << word.left(n);
        for (qsizetype n = word.size() - 1; n >= 0; --n)
            typed << word.left(n);
    }
    return typed;
}

void run(qint64 size, int rounds, bool detail)
{
    const QString cached = HistoryGenerator::cachedHistory(dataFolder, size);
    QTemporaryDir scratch(QDir(dataFolder).filePath(QStringLiteral("panel-XXXXXX")));
    const QString work = scratch.filePath(QStringLiteral("clips.sqlite"));
    if (!QFile::copy(cached, work))
        qFatal("cannot copy the generated history");
    const std::shared_ptr<ClipStore> store = ClipStore::onDisk(work);

    InMemoryPasteboard pasteboard;
    const ImageStore images(scratch.filePath(QStringLiteral("data")));
    PasteService paste(&pasteboard, images);
    AppSettings settings(std::make_unique<MemorySettingsStore>());
    ManualClock clock(HistoryGenerator::referenceNow());
    PanelViewModel panel(
        { store, images, &paste, &settings, nullptr, nullptr, nullptr, &clock, nullptr });

    // Warm the page cache and the reader connections once, untimed.
    panel.activate();
    waitForList(panel);
    panel.deactivate();

    std::vector<double> opening, keystroke, keystrokeDrawn, drawing;
    QMap<QString, std::vector<double>> byText;
    QElapsedTimer timer;
    const QStringList typed = keystrokes();
    for (int round = 0; round < rounds; ++round) {
        timer.start();
        panel.activate();
        waitForList(panel);
        readFirstScreen(*panel.rows());
        opening.push_back(double(timer.nsecsElapsed()) / 1e6);

        for (const QString &text : typed) {
            timer.start();
            panel.setQuery(text);
            waitForList(panel);
            keystroke.push_back(double(timer.nsecsElapsed()) / 1e6);
            byText[text].push_back(keystroke.back());
            readFirstScreen(*panel.rows());
            keystrokeDrawn.push_back(double(timer.nsecsElapsed()) / 1e6);
            drawing.push_back(keystrokeDrawn.back() - keystroke.back());
        }
        panel.deactivate();
    }

    const auto print = [size](const char *name, const std::vector<double> &values) {
        const Stats s = stats(values);
        std::printf("%-28s %9lld %8.2f %8.2f %8zu\n", name, static_cast<long long>(size), s.median,
                    s.p95, s.samples);
    };
    print("open/first_rows_drawn", opening);
    print("keystroke/rows_ready", keystroke);
    print("keystroke/rows_drawn", keystrokeDrawn);
    print("keystroke/roles_of_first_rows", drawing);
    if (detail) {
        for (auto it = byText.cbegin(); it != byText.cend(); ++it) {
            const Stats s = stats(it.value());
            std::printf("  %-26s %8.2f %8.2f\n", qUtf8Printable(u'"' + it.key() + u'"'), s.median,
                        s.p95);
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    QList<qint64> sizes { 100000, 1000000 };
    int rounds = 5;
    bool detail = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--sizes=", 8) == 0) {
            sizes.clear();
            for (const QString &size : QString::fromLatin1(argv[i] + 8).split(u','))
                sizes << size.toLongLong();
        } else if (std::strcmp(argv[i], "--detail") == 0) {
            detail = true;
        } else if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
            rounds = std::max(1, std::atoi(argv[i] + 9));
        }
    }

    std::printf("%-28s %9s %8s %8s %8s\n", "case", "clips", "median", "p95", "samples");
    for (qint64 size : sizes)
        run(size, rounds, detail);
    return 0;
}
