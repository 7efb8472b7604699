#pragma once

#include <QHash>
#include <QQuickImageProvider>
#include <QString>

class PanelViewModel;

// The panel's pictures for QML, as "image://quillet/<kind>/<name>":
//  - symbol/<icon name>?color=#rrggbb — a freedesktop theme icon; its "-symbolic" form is
//    preferred and drawn in the given colour, so symbols follow the light or dark palette;
//  - app/<desktop entry id> — the application's icon from its desktop entry (Icon=, a theme
//    name or a file); nothing when the entry or its icon cannot be found (asked again next
//    time, so an application installed later shows up);
//  - site/<host> — the site icon the view model has loaded (PanelViewModel::requestFavicon).
// Unknown or missing pictures are one transparent pixel; the views then show a symbol instead.
//
// Thread: GUI thread (a pixmap provider is only asked there). Ownership: the QML engine owns it;
// the view model must outlive the engine.
class PanelIconProvider : public QQuickImageProvider
{
public:
    explicit PanelIconProvider(PanelViewModel *viewModel);

    QPixmap requestPixmap(const QString &id, QSize *size, const QSize &requestedSize) override;

    // The Icon= value of the desktop entry `desktopID` ("org.gnome.TextEditor"), searched in
    // the XDG applications folders (also as a path: "kde-org.kde.kate" in kde/); none when
    // there is no such entry or it has no icon.
    static QString iconNameOf(const QString &desktopID);

private:
    QPixmap symbol(const QString &name, const QColor &color, QSize size) const;
    QPixmap appIcon(const QString &desktopID, QSize size);

    PanelViewModel *m_viewModel;
    // Desktop entry id -> its Icon= value; only found entries are kept.
    QHash<QString, QString> m_appIcons;
};
