#include "platform/linux/TesseractEngine.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QPainter>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>
#include <unistd.h>

namespace {

Q_LOGGING_CATEGORY(lcOcr, "app.tolva.Quillet.ocr")

constexpr int maxIdleInstances = 4;
// Doubled, a full-HD screenshot (1920x1080) is the most the engine is given, as much as an
// ultra-HD one: memory and time grow with the pixels.
constexpr qint64 upscaleMaxPixels = 1920 * 1080;

bool holdsTrainedData(const QString &folder)
{
    return !folder.isEmpty()
        && !QDir(folder).entryList({ QStringLiteral("*.traineddata") }, QDir::Files).isEmpty();
}

// WORKAROUND: Qt's thread priorities do not change anything for ordinary Linux threads
// (SCHED_OTHER has a single static priority), so recognition lowers its thread's nice value
// itself. Tesseract's OpenMP helpers are created by this thread and inherit it.
void lowerThreadPriority()
{
    thread_local bool lowered = false;
    if (lowered)
        return;
    lowered = true;
    const auto tid = id_t(::syscall(SYS_gettid));
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, tid);
    if (errno == 0 && current < TesseractEngine::backgroundNiceness)
        ::setpriority(PRIO_PROCESS, tid, TesseractEngine::backgroundNiceness);
}

// Tesseract reads grey levels; transparent parts of a picture are shown on white, as a viewer
// would, so that dark text on a transparent background stays readable.
QImage toGrey(const QImage &image)
{
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_Grayscale8);
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    painter.end();
    return flat.convertToFormat(QImage::Format_Grayscale8);
}

} // namespace

TesseractEngine::TesseractEngine(QString dataFolder, QStringList languages)
    : m_dataFolder(std::move(dataFolder))
    , m_languages(std::move(languages))
{ }

TesseractEngine::~TesseractEngine() = default;

std::shared_ptr<TesseractEngine> TesseractEngine::forSystem()
{
    const QString folder = findDataFolder();
    return std::make_shared<TesseractEngine>(
        folder, languagesFor(QLocale::system().uiLanguages(), installedLanguages(folder)));
}

QString TesseractEngine::findDataFolder()
{
    const QString prefix = qEnvironmentVariable("TESSDATA_PREFIX");
    if (!prefix.isEmpty()) {
        for (const QString &candidate :
             { prefix, QDir(prefix).filePath(QStringLiteral("tessdata")) }) {
            if (holdsTrainedData(candidate))
                return QDir::cleanPath(candidate);
        }
    }
    // Debian and Ubuntu keep one folder per data version; newer versions first.
    QStringList candidates;
    QStringList versions = QDir(QStringLiteral("/usr/share/tesseract-ocr"))
                               .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    std::sort(versions.begin(), versions.end(),
              [](const QString &a, const QString &b) { return QString::compare(a, b) > 0; });
    for (const QString &version : versions)
        candidates << QStringLiteral("/usr/share/tesseract-ocr/%1/tessdata").arg(version);
    candidates << QStringLiteral("/usr/share/tesseract-ocr/tessdata")
               << QStringLiteral("/usr/share/tessdata")
               << QStringLiteral("/usr/local/share/tessdata");
    for (const QString &candidate : candidates) {
        if (holdsTrainedData(candidate))
            return candidate;
    }
    return {};
}

QStringList TesseractEngine::installedLanguages(const QString &folder)
{
    if (folder.isEmpty())
        return {};
    QStringList languages;
    const QStringList files =
        QDir(folder).entryList({ QStringLiteral("*.traineddata") }, QDir::Files, QDir::Name);
    for (const QString &file : files) {
        const QString code = file.chopped(int(qstrlen(".traineddata")));
        if (code != u"osd" && code != u"equ")
            languages << code;
    }
    return languages;
}

QStringList TesseractEngine::languagesFor(const QStringList &uiLanguages,
                                          const QStringList &installed)
{
    QStringList chosen;
    const auto choose = [&](const QString &code) {
        if (installed.contains(code) && !chosen.contains(code))
            chosen << code;
    };
    for (const QString &tag : uiLanguages) {
        const QLocale locale(tag);
        if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage)
            continue;
        if (locale.language() == QLocale::Chinese) {
            // Tesseract names Chinese by script.
            const bool traditional = locale.script() == QLocale::TraditionalHanScript
                || (locale.script() == QLocale::AnyScript
                    && (locale.territory() == QLocale::Taiwan
                        || locale.territory() == QLocale::HongKong
                        || locale.territory() == QLocale::Macao));
            choose(traditional ? QStringLiteral("chi_tra") : QStringLiteral("chi_sim"));
            continue;
        }
        for (const QLocale::LanguageCodeType type :
             { QLocale::ISO639Part2T, QLocale::ISO639Part2B, QLocale::ISO639Part3 }) {
            const QString code = QLocale::languageToCode(locale.language(), type);
            if (code.isEmpty())
                continue;
            // A script variant such as "srp_latn" when the locale names that script.
            if (locale.script() != QLocale::AnyScript)
                choose(code + u'_' + QLocale::scriptToCode(locale.script()).toLower());
            choose(code);
        }
        // Tesseract has one Norwegian, named by the macro-language.
        if (locale.language() == QLocale::NorwegianBokmal
            || locale.language() == QLocale::NorwegianNynorsk)
            choose(QStringLiteral("nor"));
    }
    choose(QStringLiteral("eng"));
    return chosen;
}

std::unique_ptr<tesseract::TessBaseAPI> TesseractEngine::borrow()
{
    {
        QMutexLocker lock(&m_mutex);
        if (!m_idle.empty()) {
            auto api = std::move(m_idle.back());
            m_idle.pop_back();
            return api;
        }
        if (m_initFailed || m_dataFolder.isEmpty() || m_languages.isEmpty())
            return nullptr;
    }
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    const QByteArray folder = QFile::encodeName(m_dataFolder);
    const QByteArray languages = m_languages.join(u'+').toUtf8();
    if (api->Init(folder.constData(), languages.constData(), tesseract::OEM_LSTM_ONLY) != 0) {
        qCWarning(lcOcr, "Text recognition unavailable: no usable trained data in %s",
                  folder.constData());
        QMutexLocker lock(&m_mutex);
        m_initFailed = true;
        return nullptr;
    }
    // Diagnostics such as "Invalid resolution" go nowhere instead of to standard error.
    api->SetVariable("debug_file", "/dev/null");
    return api;
}

void TesseractEngine::giveBack(std::unique_ptr<tesseract::TessBaseAPI> api)
{
    api->Clear();
    QMutexLocker lock(&m_mutex);
    if (int(m_idle.size()) < maxIdleInstances)
        m_idle.push_back(std::move(api));
}

void TesseractEngine::releaseIdle()
{
    std::vector<std::unique_ptr<tesseract::TessBaseAPI>> idle;
    {
        QMutexLocker lock(&m_mutex);
        idle.swap(m_idle);
    }
    // Destroyed outside the lock: ending an instance frees its model.
}

QStringList TesseractEngine::recognizeLines(const QImage &image, const RecognitionStop &stop)
{
    if (image.isNull() || stop.requested())
        return {};
    lowerThreadPriority();
    std::unique_ptr<tesseract::TessBaseAPI> api = borrow();
    if (!api)
        return {};

    QImage grey = toGrey(image);
    // Interface text on a screenshot is often 10 to 13 pixels high, below what the LSTM model
    // reads reliably; doubling ordinary screenshots puts it in range. Large pictures (high-density
    // screens) already carry text large enough.
    if (qint64(grey.width()) * grey.height() <= upscaleMaxPixels)
        grey = grey.scaled(grey.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    api->SetImage(grey.constBits(), grey.width(), grey.height(), 1, int(grey.bytesPerLine()));
    // Tesseract keeps its own copy of the pixels.
    grey = QImage();
    // Screens show about 96 pixels per inch; telling so keeps Tesseract from guessing.
    api->SetSourceResolution(96);

    // Tesseract asks the monitor after every word whether to go on; its own deadline is set as
    // well, for the stages that only look at that.
    tesseract::ETEXT_DESC monitor;
    monitor.cancel = [](void *context, int) {
        return static_cast<const RecognitionStop *>(context)->requested();
    };
    monitor.cancel_this = const_cast<RecognitionStop *>(&stop);
    if (stop.deadline != std::chrono::steady_clock::time_point::max()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            stop.deadline - std::chrono::steady_clock::now());
        monitor.set_deadline_msecs(int(std::clamp<qint64>(left.count(), 1, INT32_MAX)));
    }

    QStringList lines;
    if (api->Recognize(&monitor) == 0 && !stop.requested()) {
        std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
        if (it && !it->Empty(tesseract::RIL_TEXTLINE)) {
            do {
                const std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
                if (text) {
                    const QString line = QString::fromUtf8(text.get()).trimmed();
                    if (!line.isEmpty())
                        lines << line;
                }
            } while (it->Next(tesseract::RIL_TEXTLINE));
        }
    }
    giveBack(std::move(api));
    if (stop.requested())
        return {};
    return lines;
}
