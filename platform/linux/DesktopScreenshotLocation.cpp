#include "platform/linux/DesktopScreenshotLocation.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

#include <gio/gio.h>

namespace {

constexpr int coalesceMilliseconds = 200;

QString configHome()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

QString spectaclercPath()
{
    return QDir(configHome()).filePath(QStringLiteral("spectaclerc"));
}

QString flameshotIniPath()
{
    return QDir(configHome()).filePath(QStringLiteral("flameshot/flameshot.ini"));
}

QByteArray readSmallFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(1024 * 1024);
}

// KConfig escapes: \s space, \t, \n, \r, \\ backslash.
QString unescapeKConfig(QStringView value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != u'\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const QChar next = value[++i];
        switch (next.unicode()) {
        case 's':
            out += u' ';
            break;
        case 't':
            out += u'\t';
            break;
        case 'n':
            out += u'\n';
            break;
        case 'r':
            out += u'\r';
            break;
        default:
            out += next;
        }
    }
    return out;
}

} // namespace

// The gnome-screenshot setting, held open so that its changes are signalled.
struct DesktopScreenshotLocation::GSettingsKey
{
    GSettings *settings = nullptr;
    gulong handler = 0;

    static constexpr const char *schemaId = "org.gnome.gnome-screenshot";
    static constexpr const char *key = "auto-save-directory";

    GSettingsKey()
    {
        // g_settings_new aborts the process for a schema that is not installed: look it up first.
        GSettingsSchemaSource *source = g_settings_schema_source_get_default();
        if (!source)
            return;
        GSettingsSchema *schema = g_settings_schema_source_lookup(source, schemaId, TRUE);
        if (!schema)
            return;
        if (g_settings_schema_has_key(schema, key))
            settings = g_settings_new_full(schema, nullptr, nullptr);
        g_settings_schema_unref(schema);
    }
    ~GSettingsKey()
    {
        if (handler)
            g_signal_handler_disconnect(settings, handler);
        if (settings)
            g_object_unref(settings);
    }
    QString value() const
    {
        if (!settings)
            return {};
        gchar *raw = g_settings_get_string(settings, key);
        const QString text = QString::fromUtf8(raw);
        g_free(raw);
        return text;
    }
    void follow(DesktopScreenshotLocation *owner)
    {
        if (!settings || handler)
            return;
        handler = g_signal_connect(settings, "changed::auto-save-directory",
                                   G_CALLBACK(+[](GSettings *, gchar *, gpointer data) {
                                       static_cast<DesktopScreenshotLocation *>(data)->changed();
                                   }),
                                   owner);
    }
};

DesktopScreenshotLocation::DesktopScreenshotLocation(QObject *parent)
    : QObject(parent)
    , m_files(new QFileSystemWatcher(this))
    , m_gnome(new GSettingsKey)
{
    m_coalesce.setSingleShot(true);
    m_coalesce.setInterval(coalesceMilliseconds);
    connect(&m_coalesce, &QTimer::timeout, this, [this] {
        rearmFileWatches();
        // Called through a copy: the follower may replace or remove itself.
        if (const auto onChange = m_onChange)
            onChange();
    });
    connect(m_files, &QFileSystemWatcher::directoryChanged, this,
            &DesktopScreenshotLocation::changed);
    connect(m_files, &QFileSystemWatcher::fileChanged, this, &DesktopScreenshotLocation::changed);
}

DesktopScreenshotLocation::~DesktopScreenshotLocation()
{
    delete m_gnome;
}

QString DesktopScreenshotLocation::configuredFolder() const
{
    QString folder = spectacleFolder(readSmallFile(spectaclercPath()));
    if (folder.isEmpty())
        folder = folderFromUriOrPath(m_gnome->value());
    if (folder.isEmpty())
        folder = flameshotFolder(flameshotIniPath());
    return folder;
}

void DesktopScreenshotLocation::setChangeHandler(std::function<void()> onChange)
{
    m_onChange = std::move(onChange);
    if (m_onChange) {
        rearmFileWatches();
        m_gnome->follow(this);
    }
}

void DesktopScreenshotLocation::changed()
{
    m_coalesce.start();
}

void DesktopScreenshotLocation::rearmFileWatches()
{
    // Settings files are often replaced rather than rewritten, so their folders are watched;
    // the files themselves too, for editors that write in place. Folders that appear later
    // (flameshot/, Pictures/) are picked up at the next notice from their parent.
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    QStringList wanted = { configHome(), QDir(configHome()).filePath(QStringLiteral("flameshot")),
                           spectaclercPath(), flameshotIniPath(),
                           QDir(configHome()).filePath(QStringLiteral("user-dirs.dirs")) };
    if (!pictures.isEmpty())
        wanted << pictures;
    if (!m_files->files().isEmpty())
        m_files->removePaths(m_files->files());
    if (!m_files->directories().isEmpty())
        m_files->removePaths(m_files->directories());
    for (const QString &path : std::as_const(wanted)) {
        if (QFileInfo::exists(path))
            m_files->addPath(path);
    }
}

QString DesktopScreenshotLocation::folderFromUriOrPath(const QString &value)
{
    const QString trimmed = value.trimmed();
    if (trimmed.isEmpty())
        return {};
    if (trimmed.startsWith(QLatin1StringView("file:"))) {
        const QUrl url(trimmed);
        return url.isLocalFile() ? QDir::cleanPath(url.toLocalFile()) : QString();
    }
    if (trimmed.contains(QLatin1StringView("://")))
        return {}; // another scheme: not a folder on this computer
    return trimmed;
}

QString DesktopScreenshotLocation::spectacleFolder(const QByteArray &spectaclerc)
{
    const QStringList lines = QString::fromUtf8(spectaclerc).split(u'\n');
    bool inGroup = false;
    for (const QString &rawLine : lines) {
        const QString line = rawLine.trimmed();
        if (line.startsWith(u'[')) {
            inGroup = line == QLatin1StringView("[ImageSave]");
            continue;
        }
        if (!inGroup)
            continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0)
            continue;
        QString key = line.first(equals).trimmed();
        // A key may carry flags such as [$e] (expand variables); the location takes none here.
        const qsizetype flags = key.indexOf(u'[');
        if (flags >= 0)
            key.truncate(flags);
        if (key == QLatin1StringView("imageSaveLocation"))
            return folderFromUriOrPath(unescapeKConfig(QStringView(line).mid(equals + 1)));
    }
    return {};
}

QString DesktopScreenshotLocation::flameshotFolder(const QString &flameshotIniPath)
{
    if (!QFileInfo::exists(flameshotIniPath))
        return {};
    const QSettings ini(flameshotIniPath, QSettings::IniFormat);
    // Flameshot writes with QSettings, which keeps top-level keys under [General].
    return folderFromUriOrPath(ini.value(QStringLiteral("savePath")).toString());
}
