// The front application of a real X server: windows of the window helper, activated with
// xdotool through the window manager, matched to desktop entries written for the test.
#include "platform/linux/X11Workspace.h"

#include "platform/linux/X11Windows.h"
#include "platform/linux/XcbConnection.h"
#include "tests/platform/linux/X11TestSupport.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>
#include <limits>

void PrintTo(const RunningApplication &app, std::ostream *out)
{
    *out << "{bundleID " << app.bundleID.value_or(QStringLiteral("<none>")).toStdString()
         << ", name " << app.name.value_or(QStringLiteral("<none>")).toStdString() << ", pid "
         << app.pid << "}";
}

namespace {

// Desktop entries of the applications the windows below pretend to be. Written before any test
// runs, so that GIO's first look at the folder sees them.
class DesktopEntries : public ::testing::Environment
{
public:
    // The assertion rejects an unset XDG_DATA_HOME, which would leave the path as /applications at
    // the filesystem root.
    void SetUp() override
    {
        const QString folder =
            QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + QStringLiteral("/applications");
        ASSERT_FALSE(folder.startsWith(QLatin1Char('/') + QStringLiteral("applications")))
            << "XDG_DATA_HOME must point into the build tree";
        QDir().mkpath(folder);
        // Only Probe has a StartupWMClass key. The other three entries must be found by
        // application id or by file name, as the cases below show.
        write(folder, "org.example.Probe", "Name=Probe Tool\nStartupWMClass=QuilletProbe\n");
        write(folder, "org.example.GtkThing", "Name=Gtk Thing\n");
        write(folder, "notepadish", "Name=Notepadish Deluxe\n");
        write(folder, "wordy", "Name=Wordy Writer\n");
    }

private:
    // Every entry gets the same header and then its own lines. Truncate overwrites anything an
    // earlier run left in the folder.
    static void write(const QString &folder, const char *id, const char *body)
    {
        QFile file(folder + QLatin1Char('/') + QLatin1String(id) + QStringLiteral(".desktop"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[Desktop Entry]\nType=Application\nExec=true\n");
        file.write(body);
    }
};

// Registered during static initialisation, so gtest runs SetUp before the first test.
const auto *const desktopEntries = ::testing::AddGlobalTestEnvironment(new DesktopEntries);

// One row: the helper's arguments, the expected bundle ID and name, and whether the expected pid
// is the helper's.
struct FrontCase
{
    const char *name;
    QStringList arguments;
    std::optional<QString> bundleID;
    std::optional<QString> appName;
    bool hasPid;
};

class X11WorkspaceFront : public ::testing::TestWithParam<FrontCase>
{
};

} // namespace

// The waitFor result is ignored on purpose, so that a mismatch is reported by EXPECT_EQ with both
// values printed.
TEST_P(X11WorkspaceFront, AttributesTheActiveWindowToItsApplication)
{
    const FrontCase &row = GetParam();
    X11Workspace workspace;
    ASSERT_TRUE(workspace.isValid());
    WindowProcess client(row.arguments);
    ASSERT_TRUE(client.activate());

    // The expected pid is 0 when the row says the window carries none.
    const RunningApplication expected { row.bundleID, row.appName,
                                        row.hasPid ? qint32(client.pid()) : 0 };
    waitFor([&] { return workspace.frontApplication() == expected; });
    EXPECT_EQ(workspace.frontApplication(), expected);
}

// Going by the rows, the first --class value is matched against entry file names
// (case-insensitively for WORDY) and the second against StartupWMClass. With no matching entry,
// the second value serves as both bundle ID and name.
INSTANTIATE_TEST_SUITE_P(
    Windows, X11WorkspaceFront,
    ::testing::Values(FrontCase { "entryByStartupWmClass",
                                  { "--class", "quillet-probe", "QuilletProbe" },
                                  QStringLiteral("org.example.Probe"),
                                  QStringLiteral("Probe Tool"),
                                  true },
                      FrontCase {
                          "entryByApplicationId",
                          { "--class", "thing", "Thing", "--app-id", "org.example.GtkThing" },
                          QStringLiteral("org.example.GtkThing"),
                          QStringLiteral("Gtk Thing"),
                          true },
                      FrontCase { "entryByInstanceFileName",
                                  { "--class", "notepadish", "Notepadish" },
                                  QStringLiteral("notepadish"),
                                  QStringLiteral("Notepadish Deluxe"),
                                  true },
                      FrontCase { "entryByLowerCasedFileName",
                                  { "--class", "WORDY", "Wordy" },
                                  QStringLiteral("wordy"),
                                  QStringLiteral("Wordy Writer"),
                                  true },
                      FrontCase { "noEntryFallsBackToClass",
                                  { "--class", "lonely", "Lonely" },
                                  QStringLiteral("Lonely"),
                                  QStringLiteral("Lonely"),
                                  true },
                      FrontCase { "clientWithoutPid",
                                  { "--class", "anonymous", "Anonymous", "--no-pid" },
                                  QStringLiteral("Anonymous"),
                                  QStringLiteral("Anonymous"),
                                  false }),
    [](const ::testing::TestParamInfo<FrontCase> &row) { return row.param.name; });

TEST(X11WorkspaceActivation, AnnouncesEachSwitchToAnotherClientOnly)
{
    WindowProcess first({ "--class", "quillet-probe", "QuilletProbe", "--windows", "2" });
    WindowProcess second({ "--class", "lonely", "Lonely" });
    ASSERT_TRUE(first.activate(0));
    // Created while the first client is in front: that initial state is not announced.
    X11Workspace workspace;
    QList<RunningApplication> announced;
    QObject::connect(&workspace, &Workspace::applicationActivated,
                     [&](const RunningApplication &app) { announced.append(app); });
    const RunningApplication probe { QStringLiteral("org.example.Probe"),
                                     QStringLiteral("Probe Tool"), qint32(first.pid()) };
    const RunningApplication lonely { QStringLiteral("Lonely"), QStringLiteral("Lonely"),
                                      qint32(second.pid()) };

    // Another window of the same client, then the other client, then back.
    ASSERT_TRUE(first.activate(1));
    ASSERT_TRUE(second.activate());
    // Each wait lets one announcement arrive before the next switch, so the list order follows the
    // order of the switches.
    ASSERT_TRUE(waitFor([&] { return announced.size() >= 1; }));
    ASSERT_TRUE(first.activate(0));
    ASSERT_TRUE(waitFor([&] { return announced.size() >= 2; }));

    // Exactly two entries, so an announcement for window 1 of first would make this fail.
    EXPECT_EQ(announced, (QList<RunningApplication> { lonely, probe }));
    EXPECT_EQ(workspace.frontApplication(), probe);
}

// Asked to bring a process to the front, the workspace has the window manager activate the
// window of that process that is highest in the stack; a process without a window is not asked
// for.
TEST(X11WorkspaceActivation, BringsAProcessBackByItsTopmostWindow)
{
    WindowProcess probe({ "--class", "quillet-probe", "QuilletProbe", "--windows", "2" });
    WindowProcess lonely({ "--class", "lonely", "Lonely" });
    ASSERT_TRUE(probe.activate(0));
    ASSERT_TRUE(probe.activate(1));
    // Window 1 of probe was activated after window 0, and the check below expects it to be the one
    // brought back.
    ASSERT_TRUE(lonely.activate());
    X11Workspace workspace;
    XcbConnection connection;

    // The active-window check confirms through the server that the workspace picked window 1 for
    // probe's pid.
    EXPECT_TRUE(workspace.activateApplication(qint32(probe.pid())));
    EXPECT_TRUE(
        waitFor([&] { return X11Windows::activeWindow(connection) == probe.windows().value(1); }));
    const RunningApplication probeApp { QStringLiteral("org.example.Probe"),
                                        QStringLiteral("Probe Tool"), qint32(probe.pid()) };
    EXPECT_TRUE(waitFor([&] { return workspace.frontApplication() == probeApp; }));

    // Pid 0 and the largest qint32 match no helper, so both return false. The active window
    // staying on probe's window 1 shows that neither call asked the window manager for anything.
    EXPECT_FALSE(workspace.activateApplication(0));
    EXPECT_FALSE(workspace.activateApplication(std::numeric_limits<qint32>::max()));
    EXPECT_EQ(X11Windows::activeWindow(connection), probe.windows().value(1));
}

TEST(X11WorkspaceActivation, WithoutDisplayThereIsNoFrontApplication)
{
    // On a display it cannot reach, the workspace reports nullopt rather than a value with empty
    // fields.
    X11Workspace workspace(QByteArrayLiteral(":4242"));
    EXPECT_FALSE(workspace.isValid());
    EXPECT_EQ(workspace.frontApplication(), std::nullopt);
}

TEST(X11WorkspaceActivation, OwnWindowsAreAttributedToTheDesktopFileName)
{
    // Saved here and restored at the end, because these are process-wide settings that other tests
    // read.
    const QString previousId = QGuiApplication::desktopFileName();
    const QString previousName = QGuiApplication::applicationDisplayName();
    // The .desktop suffix does not appear in the expected bundle ID below.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.Self.desktop"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Self Test"));
    X11Workspace workspace;
    // A window of this very process, with a class no desktop entry knows.
    XcbConnection connection;
    // The window is created on this process's own connection, and no entry names selftest, so the
    // name can only come from the QGuiApplication settings.
    const xcb_window_t window = xcb_generate_id(connection.get());
    xcb_create_window(connection.get(), XCB_COPY_FROM_PARENT, window, connection.root(), 0, 0, 200,
                      100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    // WM_CLASS holds two NUL-terminated strings, instance then class: 8 + 1 + 8 + 1 = 18 bytes.
    // The explicit length keeps both NULs, where construction from a C string would stop at the
    // first.
    const QByteArray wmClass("selftest\0Selftest\0", 18);
    xcb_change_property(connection.get(), XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS,
                        XCB_ATOM_STRING, 8, quint32(wmClass.size()), wmClass.constData());
    const quint32 pid = quint32(QCoreApplication::applicationPid());
    // _NET_WM_PID is one 32-bit CARDINAL holding this process's pid.
    xcb_change_property(connection.get(), XCB_PROP_MODE_REPLACE, window,
                        connection.atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    xcb_map_window(connection.get(), window);
    // Flushing sends the creation and property requests before xdotool looks for the window.
    connection.flush();
    QProcess xdotool;
    xdotool.start(
        QStringLiteral("xdotool"),
        { QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window) });
    ASSERT_TRUE(xdotool.waitForFinished(10000));

    const RunningApplication expected { QStringLiteral("org.example.Self"),
                                        QStringLiteral("Self Test"), qint32(pid) };
    waitFor([&] { return workspace.frontApplication() == expected; });
    EXPECT_EQ(workspace.frontApplication(), expected);
    QGuiApplication::setDesktopFileName(previousId);
    QGuiApplication::setApplicationDisplayName(previousName);
}

TEST(X11WorkspaceActivation, NewlyInstalledDesktopEntryIsSeen)
{
    X11Workspace workspace;
    WindowProcess other({ "--class", "lonely", "Lonely" });
    WindowProcess late({ "--class", "latecomer", "Latecomer" });
    ASSERT_TRUE(late.activate());
    const RunningApplication before { QStringLiteral("Latecomer"), QStringLiteral("Latecomer"),
                                      qint32(late.pid()) };
    // There is no entry yet, so the class Latecomer serves as both bundle ID and name.
    ASSERT_TRUE(waitFor([&] { return workspace.frontApplication() == before; }));

    QFile entry(QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"))
                + QStringLiteral("/applications/org.example.Latecomer.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // StartupWMClass matches the window's class. Once GIO rereads the folder, the bundle ID
    // becomes the entry's file name.
    entry.write("[Desktop Entry]\nType=Application\nExec=true\nName=Late Comer\n"
                "StartupWMClass=Latecomer\n");
    entry.close();

    // GIO notices the new file on its own schedule; switch back and forth until it has.
    const RunningApplication after { QStringLiteral("org.example.Latecomer"),
                                     QStringLiteral("Late Comer"), qint32(late.pid()) };
    // Each round switches to other and back to late, giving the workspace a fresh activation to
    // resolve, then polls for 200 ms. The outer wait repeats such rounds for up to 10 s.
    EXPECT_TRUE(waitFor([&] {
        other.activate();
        late.activate();
        waitFor([&] { return workspace.frontApplication() == after; },
                std::chrono::milliseconds(200));
        return workspace.frontApplication() == after;
    }));
    // Removed so that later tests sharing this XDG_DATA_HOME do not find it.
    entry.remove();
}

// The application that owns the clipboard need not be in front: it is found through a managed
// window of the same client (the clipboard is owned through a hidden window), else of the same
// process.
TEST(X11WorkspaceOwners, NamesTheApplicationOfAClientNotInFront)
{
    WindowProcess probe({ "--class", "quillet-probe", "QuilletProbe" });
    WindowProcess lonely({ "--class", "lonely", "Lonely" });
    ASSERT_TRUE(lonely.activate());
    X11Workspace workspace;
    // Makes sure the workspace has seen lonely in front before probe, which is not in front, is
    // looked up.
    ASSERT_TRUE(waitFor([&] { return workspace.frontApplication().has_value(); }));
    const RunningApplication probeApp { QStringLiteral("org.example.Probe"),
                                        QStringLiteral("Probe Tool"), qint32(probe.pid()) };

    XcbConnection connection;
    // Under the X protocol, the bits in this mask vary between the ids of one client; the bits
    // outside it are the same for every id that client allocates.
    const quint32 mask = xcb_get_setup(connection.get())->resource_id_mask;
    const quint32 managed = probe.windows().value(0);
    // Keeps managed's client bits and replaces its resource bits with those of managed + 7,
    // wrapping within the mask. The id need not name any existing window.
    const quint32 hidden = (managed & ~mask) | ((managed + 7) & mask); // same client, unmanaged
    // A window of a client without windows of its own (the server's last client slot).
    const quint32 stranger = (0x7fffffffu & ~mask) | 1;

    // A window of the probe client resolves without a pid through that client's managed window. An
    // unknown client falls back to the pid it is given, and with pid 0 the result is nullopt.
    EXPECT_EQ(workspace.applicationOfClient(hidden, 0), probeApp);
    EXPECT_EQ(workspace.applicationOfClient(stranger, probe.pid()), probeApp);
    EXPECT_EQ(workspace.applicationOfClient(stranger, 0), std::nullopt);
    EXPECT_EQ(workspace.applicationOfWindow(managed), probeApp);
}
