#include "app/shell/InstallLocation.h"

#include <QStringList>

#include <array>

namespace InstallLocation {
namespace {

// Places a package manager or a user install puts programs. ~/Applications is where AppImage
// users and AppImage integration tools keep portable programs.
constexpr std::array<QLatin1StringView, 5> systemInstalledPrefixes {
    QLatin1StringView("/usr/"), QLatin1StringView("/opt/"),       QLatin1StringView("/snap/"),
    QLatin1StringView("/app/"), QLatin1StringView("/nix/store/"),
};
constexpr std::array<QStringView, 3> homeInstalledFolders { u"/.local/", u"/Applications/",
                                                            u"/bin/" };

// Mounted images and removable volumes, which go away with the mount. "/tmp/.mount_" is where
// an AppImage mounts itself while it runs; the file itself is then elsewhere.
constexpr std::array<QLatin1StringView, 4> mountedPrefixes {
    QLatin1StringView("/run/media/"),
    QLatin1StringView("/media/"),
    QLatin1StringView("/mnt/"),
    QLatin1StringView("/tmp/.mount_"),
};

// `folder` + `sub` without a doubled separator when `folder` is the root.
QString under(const QString &folder, QStringView sub)
{
    return (folder == u"/" ? QString() : folder) + sub;
}

QString withTrailingSlash(const QString &folder)
{
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

} // namespace

QString standardized(const QString &path, const QString &home)
{
    QString expanded = path;
    if (expanded == u"~" || expanded.startsWith(u"~/"))
        expanded = home + expanded.sliced(1);
    QStringList kept;
    for (QStringView part : QStringView(expanded).split(u'/', Qt::SkipEmptyParts)) {
        if (part == u".")
            continue;
        if (part == u"..") {
            if (!kept.isEmpty())
                kept.removeLast();
            continue;
        }
        kept.append(part.toString());
    }
    return u'/' + kept.join(u'/');
}

Verdict verdict(const QString &bundlePath, const QString &home, const UserFolders &folders)
{
    const QString h = standardized(home, home);
    const QString b = standardized(bundlePath, h);

    for (QLatin1StringView prefix : systemInstalledPrefixes)
        if (b.startsWith(prefix))
            return Verdict::installed();
    for (QStringView folder : homeInstalledFolders)
        if (b.startsWith(under(h, folder)))
            return Verdict::installed();

    for (QLatin1StringView prefix : mountedPrefixes)
        if (b.startsWith(prefix))
            return Verdict::offerMove(Reason::diskImage);

    const QString downloads = folders.downloads.isEmpty()
        ? under(h, u"/Downloads/")
        : withTrailingSlash(standardized(folders.downloads, h));
    if (b.startsWith(downloads))
        return Verdict::offerMove(Reason::downloads);

    const QString desktop = folders.desktop.isEmpty()
        ? under(h, u"/Desktop/")
        : withTrailingSlash(standardized(folders.desktop, h));
    if (b.startsWith(desktop))
        return b.contains(u"/build/") ? Verdict::leaveAlone() : Verdict::offerMove(Reason::desktop);

    return Verdict::leaveAlone();
}

// ~/.local/bin is the per-user folder for programs in the XDG and systemd file-hierarchy
// conventions and is on PATH in the default profiles of Debian, Ubuntu and Fedora, so the moved
// program also answers `quillet …` in a terminal and the desktop entry's Exec finds it.
// /usr/local/bin is its system-wide counterpart for locally installed programs. Both count as
// installed for verdict().
QString destinationFolder(const QString &home, bool canWriteSystemApplications)
{
    if (canWriteSystemApplications)
        return u"/usr/local/bin"_qs;
    return under(standardized(home, home), u"/.local/bin");
}

QString mountPoint(const QString &bundlePath)
{
    const QString b = standardized(bundlePath, QString());
    const QStringList parts = b.split(u'/', Qt::SkipEmptyParts);
    // How many leading components name the mount point, given the bundle lies below it.
    qsizetype depth = 0;
    if (b.startsWith(u"/run/media/"))
        depth = 4; // run, media, user, volume
    else if (b.startsWith(u"/media/"))
        depth = parts.size() > 3 ? 3 : 2; // media, user, volume; or media, volume
    else if (b.startsWith(u"/mnt/") || b.startsWith(u"/tmp/.mount_"))
        depth = 2;
    if (depth == 0 || parts.size() <= depth)
        return {};
    return u'/' + parts.first(depth).join(u'/');
}

} // namespace InstallLocation

QString toString(InstallLocation::Reason reason)
{
    switch (reason) {
    case InstallLocation::Reason::diskImage:
        return u"diskImage"_qs;
    case InstallLocation::Reason::downloads:
        return u"downloads"_qs;
    case InstallLocation::Reason::desktop:
        return u"desktop"_qs;
    }
    return {};
}
