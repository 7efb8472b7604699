#pragma once

#include "platform/ScreenshotLocation.h"

#include <QObject>
#include <QTimer>

class QFileSystemWatcher;

// The screenshot folder configured in the desktop's screenshot tools, first one set wins:
// 1. KDE Spectacle: spectaclerc, [ImageSave] imageSaveLocation (a file URL);
// 2. gnome-screenshot: GSettings org.gnome.gnome-screenshot auto-save-directory (a URI or path),
//    when that schema is installed;
// 3. Flameshot: flameshot/flameshot.ini, [General] savePath.
// Configuration files are looked for in $XDG_CONFIG_HOME (~/.config).
//
// Changes are followed: the configuration folders and the pictures folder are watched (so that
// edited settings, a moved pictures folder and a newly created "Screenshots" folder are seen),
// as is the GSettings key. Bursts are merged into one notice.
//
// Thread: the main thread (GSettings notices come through the GLib main context Qt runs there).
// Errors: never throws; unreadable settings count as not set.
class DesktopScreenshotLocation : public QObject, public ScreenshotLocation
{
    Q_OBJECT

public:
    explicit DesktopScreenshotLocation(QObject *parent = nullptr);
    ~DesktopScreenshotLocation() override;

    QString configuredFolder() const override;
    void setChangeHandler(std::function<void()> onChange) override;

    // The readers behind `configuredFolder`, each given its file's text or setting's value.
    static QString spectacleFolder(const QByteArray &spectaclerc);
    static QString flameshotFolder(const QString &flameshotIniPath);
    static QString folderFromUriOrPath(const QString &value);

private:
    void rearmFileWatches();
    void changed();

    QFileSystemWatcher *m_files = nullptr;
    QTimer m_coalesce;
    std::function<void()> m_onChange;
    struct GSettingsKey;
    GSettingsKey *m_gnome = nullptr;
};
