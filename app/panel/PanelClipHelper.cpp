/*
 * Answers QML's questions about clips: whether a link clip would change under LinkCleaner, and how
 * addresses and counts are written for display.
 */
#include "app/panel/PanelClipHelper.h"

#include "app/panel/PanelViewModel.h"
#include "core/paste/LinkCleaner.h"

#include <QLocale>
#include <QUrl>

bool PanelClipHelper::isTrackedLink(qint64 clipID) const
{
    // The QPointer is null when no view model was set or when it has been destroyed.
    if (!m_viewModel)
        return false;
    const std::optional<ClipItem> item = m_viewModel->clip(clipID);
    if (!item || item->kind != ClipKind::link || !item->text)
        return false;
    return LinkCleaner::cleanedString(*item->text) != *item->text;
}

QString PanelClipHelper::displayAddress(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    // StrictMode rejects malformed addresses; these, and addresses without a scheme, are returned
    // unchanged.
    if (!url.isValid() || url.scheme().isEmpty())
        return address;
    const QString path = url.path();
    if (path.isEmpty() || path == u"/")
        return url.host();
    return url.host() + path;
}

QString PanelClipHelper::filePath(const QString &address)
{
    const QUrl url(address);
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

QString PanelClipHelper::formatCount(qint64 count)
{
    return QLocale().toString(count);
}
