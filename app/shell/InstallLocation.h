#pragma once

#include <QString>

// Where the running program lies, and whether it should offer to move itself to a place from
// which it keeps working (updates, start at login, the desktop entry's path). Pure functions
// on path strings; any thread; never throw.
//
// On Linux the "bundle" is the file the user started: the AppImage ($APPIMAGE) or the
// executable. Installed places are those a package manager or a user install uses; the places
// that call for a move are the ones a fresh download lands in or that vanish with a mount.
namespace InstallLocation {

// Why the program offers to move itself.
enum class Reason {
    diskImage, // a mounted image or removable volume (/media, /run/media, /mnt, an AppImage's
               // own /tmp/.mount_* when $APPIMAGE is not known)
    downloads, // the Downloads folder
    desktop, // the Desktop
};

// What to do about the location.
struct Verdict
{
    enum class Kind {
        offerMove,
        installed,
        leaveAlone,
    };
    Kind kind = Kind::leaveAlone;
    Reason reason = Reason::diskImage; // meaningful for offerMove only

    static Verdict offerMove(Reason why) { return { Kind::offerMove, why }; }
    static Verdict installed() { return { Kind::installed, Reason::diskImage }; }
    static Verdict leaveAlone() { return { Kind::leaveAlone, Reason::diskImage }; }

    friend bool operator==(const Verdict &a, const Verdict &b)
    {
        return a.kind == b.kind && (a.kind != Kind::offerMove || a.reason == b.reason);
    }
};

// The user's download and desktop folders. Empty members mean home + "/Downloads" and
// home + "/Desktop"; the caller passes the XDG user folders (QStandardPaths), which may be
// localised ("~/Téléchargements").
struct UserFolders
{
    QString downloads;
    QString desktop;
};

// The verdict for `bundlePath` given the home folder. Both paths are standardised first (a
// leading "~" expanded, "." and ".." and doubled separators resolved, no trailing separator).
// All tests are case-sensitive prefix tests that include the folder's trailing "/", tried in
// this order: installed places, mounted images, Downloads, Desktop (a path holding "/build/"
// there is a developer's build and left alone), anything else is left alone.
Verdict verdict(const QString &bundlePath, const QString &home, const UserFolders &folders = {});

// The folder a move goes to: "/usr/local/bin" when the system folder is writable (an
// administrator), otherwise home + "/.local/bin".
QString destinationFolder(const QString &home, bool canWriteSystemApplications);

// The mount point to release after moving off a mounted image, for a bundle whose verdict is
// offerMove(diskImage): "/media/<user>/<volume>", "/run/media/<user>/<volume>",
// "/mnt/<volume>" or "/tmp/.mount_<id>". Empty for any other path.
QString mountPoint(const QString &bundlePath);

// `path` standardised as described for verdict(); relative paths are taken from "/".
QString standardized(const QString &path, const QString &home);

} // namespace InstallLocation

QString toString(InstallLocation::Reason reason);
