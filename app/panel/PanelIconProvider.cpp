/*
 * Answers image requests from QML. It splits the id into a kind and the rest, then draws a
 * recoloured theme symbol, an application icon found through its desktop entry, or a site icon the
 * view model already has. requestPixmap is the entry point and the one place that turns failure
 * into a transparent pixel. symbol and appIcon do the drawing, iconNameOf and desktopEntryValue
 * find an application's Icon= value, and m_appIcons keeps found names between requests.
 */
#include "app/panel/PanelIconProvider.h"

#include "app/panel/PanelViewModel.h"

#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QPainter>
#include <QStandardPaths>
#include <QUrlQuery>

namespace {

constexpr QSize defaultSize { 32, 32 };

QSize sizeOr(const QSize &requested)
{
    // An unset or zero requested size falls back to 32 by 32.
    return requested.isValid() && !requested.isEmpty() ? requested : defaultSize;
}

// The value of `key` in the [Desktop Entry] group, without its locale variants.
QString desktopEntryValue(const QString &path, QLatin1StringView key)
{
    QFile file(path);
    // A file that cannot be opened gives an empty value, the same as a missing key.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            // inEntry is reset at every group header, so keys in later groups are ignored. A
            // localised key such as "Icon[fr]" has a different left side, so it never matches. The
            // first match wins.
            inEntry = line == u"[Desktop Entry]";
            continue;
        }
        if (!inEntry)
            continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals > 0 && QStringView(line).left(equals).trimmed() == key)
            return line.mid(equals + 1).trimmed();
    }
    return {};
}

} // namespace

PanelIconProvider::PanelIconProvider(PanelViewModel *viewModel)
    : QQuickImageProvider(QQuickImageProvider::Pixmap)
    , m_viewModel(viewModel)
{ }

QString PanelIconProvider::iconNameOf(const QString &desktopID)
{
    // An id with a slash or a leading dot is refused, so it cannot name a file outside the
    // applications folders.
    if (desktopID.isEmpty() || desktopID.contains(u'/') || desktopID.startsWith(u'.'))
        return {};
    const QString file = desktopID + QStringLiteral(".desktop");
    QString path = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, file);
    // An id with dashes may name a file in a subfolder: "kde-kate" is kde/kate.desktop.
    for (qsizetype dash = file.indexOf(u'-'); path.isEmpty() && dash > 0;
         dash = file.indexOf(u'-', dash + 1)) {
        // Only one dash is turned into a slash per attempt, from left to right: "a-b-c.desktop"
        // tries a/b-c.desktop and then a-b/c.desktop.
        QString nested = file;
        nested[dash] = u'/';
        path = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, nested);
    }
    return path.isEmpty() ? QString() : desktopEntryValue(path, QLatin1StringView("Icon"));
}

QPixmap PanelIconProvider::requestPixmap(const QString &id, QSize *size, const QSize &requestedSize)
{
    const QSize wanted = sizeOr(requestedSize);
    QPixmap pixmap;
    const qsizetype slash = id.indexOf(u'/');
    // When there is no slash, left(-1) yields the whole id as the kind and rest stays empty.
    const QStringView kind = QStringView(id).left(slash);
    const QString rest = slash < 0 ? QString() : id.mid(slash + 1);
    if (kind == u"symbol") {
        const qsizetype question = rest.indexOf(u'?');
        // With no '?', left(-1) keeps the whole rest as the icon name.
        const QString name = rest.left(question);
        QColor color(Qt::black);
        if (question >= 0) {
            const QUrlQuery query(rest.mid(question + 1));
            // A colour string that does not parse gives an invalid QColor, which is replaced by
            // black below.
            color = QColor(query.queryItemValue(QStringLiteral("color")));
        }
        pixmap = symbol(name, color.isValid() ? color : QColor(Qt::black), wanted);
    } else if (kind == u"app") {
        pixmap = appIcon(rest, wanted);
    } else if (kind == u"site") {
        if (const std::optional<QImage> image = m_viewModel->cachedFavicon(rest))
            pixmap = QPixmap::fromImage(
                image->scaled(wanted, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    if (pixmap.isNull()) {
        // One transparent pixel: nothing to show, without the engine's warning about a
        // failed image. The views take a width of 1 as "no picture".
        pixmap = QPixmap(1, 1);
        pixmap.fill(Qt::transparent);
    }
    if (size)
        *size = pixmap.size();
    return pixmap;
}

QPixmap PanelIconProvider::symbol(const QString &name, const QColor &color, QSize size) const
{
    const bool symbolicName = name.endsWith(QLatin1StringView("-symbolic"));
    // The "-symbolic" form is tried first and recoloured. The plain name is the fallback and keeps
    // its own colours; chopped(9) removes the nine characters of "-symbolic".
    QIcon icon = QIcon::fromTheme(symbolicName ? name : name + QStringLiteral("-symbolic"));
    bool recolour = true;
    if (icon.isNull()) {
        icon = QIcon::fromTheme(symbolicName ? name.chopped(9) : name);
        recolour = false;
    }
    if (icon.isNull())
        return {};
    QPixmap pixmap = icon.pixmap(size);
    if (recolour && !pixmap.isNull()) {
        // Symbolic icons are drawn in one dark colour; paint their shape in the palette's.
        QPainter painter(&pixmap);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), color);
    }
    return pixmap;
}

QPixmap PanelIconProvider::appIcon(const QString &desktopID, QSize size)
{
    // Only names that were found are cached, so a failed lookup repeats the file search on every
    // request.
    QString iconName = m_appIcons.value(desktopID);
    if (iconName.isEmpty()) {
        iconName = iconNameOf(desktopID);
        if (iconName.isEmpty())
            return {};
        m_appIcons.insert(desktopID, iconName);
    }
    const QIcon icon =
        QFileInfo(iconName).isAbsolute() ? QIcon(iconName) : QIcon::fromTheme(iconName);
    return icon.isNull() ? QPixmap() : icon.pixmap(size);
}
