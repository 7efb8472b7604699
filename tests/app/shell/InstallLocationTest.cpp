/*
 * Tests the rules that decide whether the running program sits in an installed place, should be
 * offered a move, or is left alone, and where a move would go. verdict is checked against a table
 * of paths under a fixed home folder, including paths that need normalising, and then with
 * localised Downloads and Desktop folders. destinationFolder and mountPoint get their own tables,
 * and the destination test feeds its result back into verdict so the two functions stay
 * consistent.
 */
#include "app/shell/InstallLocation.h"

#include "tests/core/paste/QtPrinters.h"

#include <gtest/gtest.h>

namespace InstallLocation {

// Lets googletest print a Verdict in failure messages; it sits in the Verdict's own namespace so
// argument-dependent lookup finds it. Only offerMove carries a reason, so only that kind prints
// one.
void PrintTo(const Verdict &verdict, std::ostream *os)
{
    switch (verdict.kind) {
    case Verdict::Kind::installed:
        *os << "installed";
        break;
    case Verdict::Kind::leaveAlone:
        *os << "leaveAlone";
        break;
    case Verdict::Kind::offerMove:
        *os << "offerMove(" << toString(verdict.reason).toStdString() << ')';
        break;
    }
}

} // namespace InstallLocation

namespace {

using InstallLocation::Reason;
using InstallLocation::Verdict;

// Every case resolves the user's folders against this home, which is why paths under /home/other
// count as someone else's.
const QString home = u"/home/someone"_qs;

TEST(InstallLocationTest, Verdicts)
{
    struct Case
    {
        const char *name;
        const char *bundle;
        Verdict expected;
    };
    // The table expects matching by whole path components, so "/usr" alone and "Downloads2" do not
    // match. It expects "~", doubled slashes, "." and ".." to be resolved before the rules apply,
    // with ".." stopping at the root. Matching is case-sensitive, and a Desktop bundle nested in a
    // build folder is left alone.
    const Case cases[] = {
        { "SystemPackage", "/usr/bin/quillet", Verdict::installed() },
        { "UsrLocal", "/usr/local/bin/quillet", Verdict::installed() },
        { "Opt", "/opt/Quillet/quillet", Verdict::installed() },
        { "UserLocalBin", "/home/someone/.local/bin/quillet", Verdict::installed() },
        { "UserApplications", "/home/someone/Applications/Quillet.AppImage", Verdict::installed() },
        { "OtherUsersApplicationsIsNotOurs", "/home/other/Applications/Quillet.AppImage",
          Verdict::leaveAlone() },
        { "BareUsrWithoutSeparator", "/usr", Verdict::leaveAlone() },
        { "RemovableMedia", "/media/someone/USB/Quillet.AppImage",
          Verdict::offerMove(Reason::diskImage) },
        { "RunMedia", "/run/media/someone/Backup/Apps/Quillet.AppImage",
          Verdict::offerMove(Reason::diskImage) },
        { "Mnt", "/mnt/iso/quillet", Verdict::offerMove(Reason::diskImage) },
        { "AppImageSelfMount", "/tmp/.mount_QuillAbc123/usr/bin/quillet",
          Verdict::offerMove(Reason::diskImage) },
        { "Downloads", "/home/someone/Downloads/Quillet.AppImage",
          Verdict::offerMove(Reason::downloads) },
        { "DownloadsSubfolder", "/home/someone/Downloads/unzipped/quillet",
          Verdict::offerMove(Reason::downloads) },
        { "DownloadsSiblingFolder", "/home/someone/Downloads2/quillet", Verdict::leaveAlone() },
        { "Desktop", "/home/someone/Desktop/Quillet.AppImage",
          Verdict::offerMove(Reason::desktop) },
        { "DesktopBuild", "/home/someone/Desktop/work/build/Debug/quillet", Verdict::leaveAlone() },
        { "ElsewhereInHome", "/home/someone/Tools/quillet", Verdict::leaveAlone() },
        { "DevelopmentTree", "/home/someone/src/quillet/build/app/quillet", Verdict::leaveAlone() },
        { "TildeExpanded", "~/Downloads/quillet", Verdict::offerMove(Reason::downloads) },
        { "DoubledSeparators", "/home//someone///Downloads/./quillet",
          Verdict::offerMove(Reason::downloads) },
        { "ParentReferencesResolved", "/home/someone/Tools/../Desktop/quillet",
          Verdict::offerMove(Reason::desktop) },
        { "ParentOutOfRootStaysAtRoot", "/../../usr/bin/quillet", Verdict::installed() },
        { "CaseSensitive", "/home/someone/downloads/quillet", Verdict::leaveAlone() },
        { "UnicodeFolderNames", "/home/someone/Загрузки/quillet", Verdict::leaveAlone() },
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(InstallLocation::verdict(QString::fromUtf8(row.bundle), home), row.expected);
    }
}

TEST(InstallLocationTest, LocalisedUserFolders)
{
    // One entry ends in a slash and the other starts with "~", so these cases also check that both
    // forms are normalised against home before comparison.
    const InstallLocation::UserFolders folders { u"/home/someone/Téléchargements/"_qs,
                                                 u"~/Bureau"_qs };
    struct Case
    {
        const char *name;
        const char *bundle;
        Verdict expected;
    };
    const Case cases[] = {
        { "LocalisedDownloads", "/home/someone/Téléchargements/quillet",
          Verdict::offerMove(Reason::downloads) },
        { "LocalisedDesktop", "/home/someone/Bureau/quillet", Verdict::offerMove(Reason::desktop) },
        { "EnglishNameNoLongerCounts", "/home/someone/Downloads/quillet", Verdict::leaveAlone() },
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(InstallLocation::verdict(QString::fromUtf8(row.bundle), home, folders),
                  row.expected);
    }
}

TEST(InstallLocationTest, DestinationFolder)
{
    EXPECT_EQ(InstallLocation::destinationFolder(home, false), u"/home/someone/.local/bin"_qs);
    // A trailing slash on home must not produce a doubled separator in the result; with system
    // set, home is ignored and the shared folder is returned.
    EXPECT_EQ(InstallLocation::destinationFolder(u"/home/someone/"_qs, false),
              u"/home/someone/.local/bin"_qs);
    EXPECT_EQ(InstallLocation::destinationFolder(home, true), u"/usr/local/bin"_qs);
    // Whatever the destination, a program moved there must count as installed.
    for (bool system : { false, true }) {
        // Appending the program name to each destination and expecting installed ensures a moved
        // program is never offered another move.
        const QString moved = InstallLocation::destinationFolder(home, system) + u"/quillet";
        EXPECT_EQ(InstallLocation::verdict(moved, home), Verdict::installed());
    }
}

TEST(InstallLocationTest, MountPoint)
{
    struct Case
    {
        const char *name;
        const char *bundle;
        const char *expected;
    };
    // The expected roots show the depth taken below each mount area: /media allows one or two
    // levels (usb0 against someone/Quillet), /run/media two, /mnt one, and an AppImage's
    // /tmp/.mount_ folder itself. A path that is itself the mount, or lies outside these areas,
    // yields an empty string.
    const Case cases[] = {
        { "UserMedia", "/media/someone/Quillet/Quillet.AppImage", "/media/someone/Quillet" },
        { "UserMediaDeep", "/media/someone/Backup/Apps/x/quillet", "/media/someone/Backup" },
        { "SharedMedia", "/media/usb0/quillet", "/media/usb0" },
        { "RunMedia", "/run/media/someone/Backup/quillet", "/run/media/someone/Backup" },
        { "Mnt", "/mnt/iso/bin/quillet", "/mnt/iso" },
        { "AppImageMount", "/tmp/.mount_Qabc/usr/bin/quillet", "/tmp/.mount_Qabc" },
        { "MountItselfIsNoBundle", "/mnt/iso", "" },
        { "NotMounted", "/home/someone/Downloads/quillet", "" },
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        // An empty expected string stands for a bundle that is not on a mount.
        EXPECT_EQ(InstallLocation::mountPoint(QString::fromUtf8(row.bundle)),
                  QString::fromUtf8(row.expected));
    }
}

} // namespace
