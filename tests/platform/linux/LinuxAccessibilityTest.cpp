// Window elements and the accessibility bus on a real X server: titles from the window
// properties, which window belongs to which process, and behaviour without any AT-SPI bus.
#include "platform/linux/LinuxAccessibility.h"

#include "core/capture/AccessibilityInspector.h"
#include "tests/platform/linux/X11TestSupport.h"

#include <gtest/gtest.h>

namespace {

// No accessibility bus can be found: none in the environment, none on the root window (Xvfb
// has none), no session bus.
class WithoutAccessibilityBus : public ::testing::Test
{
protected:
    // Runs before every test of this fixture and of WindowTitle, which derives from it, so each
    // title case also runs with no bus address in the environment. Nothing here restores the
    // variables; the tests that need an address set it themselves after this has run.
    void SetUp() override
    {
        for (const char *name :
             { "AT_SPI_BUS_ADDRESS", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR" })
            qunsetenv(name);
    }
};

// One row of the title suite. The name becomes the test's suffix through the generator passed to
// INSTANTIATE_TEST_SUITE_P. The arguments start the window process. The expected value is the
// title the focused window must report, where nullopt means no title at all rather than an empty
// string.
struct TitleCase
{
    const char *name;
    QStringList arguments;
    std::optional<QString> expected;
};

// Parameterised title test on top of the bus-less fixture, so every title must come from the
// window's X properties alone.
class WindowTitle : public WithoutAccessibilityBus, public ::testing::WithParamInterface<TitleCase>
{
};

} // namespace

// Starts a window process with the row's arguments and activates it. It then looks up the
// application element by the process id and reads its focused window. The title must match the row
// exactly, including the nullopt row.
TEST_P(WindowTitle, IsReadFromTheWindowProperties)
{
    const TitleCase &row = GetParam();
    WindowProcess client(row.arguments);
    ASSERT_TRUE(client.activate());
    LinuxAccessibility accessibility;

    // applicationElement takes the pid as qint32, so the process id is narrowed here.
    const std::optional<AXElement> window =
        accessibility.applicationElement(qint32(client.pid())).element(AXAttribute::focusedWindow);
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(window->string(AXAttribute::title), row.expected);
}

// The rows give four cases: a title with characters outside Latin-1, including an emoji, set with
// --title; a title set only with --legacy-title; both flags together, where the --title value must
// win; and no title flag, which must give nullopt.
INSTANTIATE_TEST_SUITE_P(
    Properties, WindowTitle,
    ::testing::Values(TitleCase { "utf8NetWmName",
                                  { "--class", "t", "T", "--title",
                                    QStringLiteral(u"Ünïcödé — Fenster ✓ 🙂") },
                                  QStringLiteral(u"Ünïcödé — Fenster ✓ 🙂") },
                      TitleCase {
                          "legacyLatin1WmName",
                          { "--class", "t", "T", "--legacy-title", QStringLiteral(u"Café crème") },
                          QStringLiteral(u"Café crème") },
                      TitleCase { "netWmNameWinsOverWmName",
                                  { "--class", "t", "T", "--title", QStringLiteral(u"Ωmega"),
                                    "--legacy-title", "Omega" },
                                  QStringLiteral(u"Ωmega") },
                      TitleCase { "untitled", { "--class", "t", "T" }, std::nullopt }),
    [](const ::testing::TestParamInfo<TitleCase> &row) { return row.param.name; });

// The background process opens two windows and is activated first, then the front one, so the
// active window ends up belonging to front. The background application must then report no focused
// window but still a main window titled Background. Front's focused window is its own. A pid
// expected to own no window gives no main window.
TEST_F(WithoutAccessibilityBus, WindowsBelongToTheirProcessOnly)
{
    WindowProcess background(
        { "--class", "back", "Back", "--title", "Background", "--windows", "2" });
    WindowProcess front({ "--class", "front", "Front", "--title", "Front" });
    ASSERT_TRUE(background.activate(1));
    ASSERT_TRUE(front.activate());
    LinuxAccessibility accessibility;

    const AXElement backgroundApp = accessibility.applicationElement(qint32(background.pid()));
    EXPECT_FALSE(backgroundApp.element(AXAttribute::focusedWindow).has_value())
        << "the active window belongs to another process";
    const std::optional<AXElement> main = backgroundApp.element(AXAttribute::mainWindow);
    ASSERT_TRUE(main.has_value());
    EXPECT_EQ(main->string(AXAttribute::title), QStringLiteral("Background"));

    const AXElement frontApp = accessibility.applicationElement(qint32(front.pid()));
    const std::optional<AXElement> focused = frontApp.element(AXAttribute::focusedWindow);
    ASSERT_TRUE(focused.has_value());
    EXPECT_EQ(focused->string(AXAttribute::title), QStringLiteral("Front"));
    EXPECT_FALSE(
        accessibility.applicationElement(999999).element(AXAttribute::mainWindow).has_value());
}

// The bus address here points at a socket that does not exist. Everything that needs the tree must
// come back empty: the focused UI element, the window's children and the document URL. The window
// element and its title still come from the X properties.
TEST_F(WithoutAccessibilityBus, TreeReadsFailWithoutHangingOrCrashing)
{
    WindowProcess client({ "--class", "page", "Page", "--title", "Some page" });
    ASSERT_TRUE(client.activate());
    // Also an address that leads nowhere.
    qputenv("AT_SPI_BUS_ADDRESS", "unix:path=/nonexistent/quillet-a11y-bus");
    LinuxAccessibility accessibility;
    AXElement app = accessibility.applicationElement(qint32(client.pid()));
    // Caps the wait on each bus message at 250 ms, so the failing lookups below end within the
    // test's time.
    app.setMessagingTimeout(std::chrono::milliseconds(250));

    EXPECT_FALSE(app.element(AXAttribute::focusedUIElement).has_value());
    const std::optional<AXElement> window = app.element(AXAttribute::focusedWindow);
    ASSERT_TRUE(window.has_value());
    EXPECT_TRUE(window->elements(AXAttribute::children).isEmpty());
    EXPECT_EQ(window->string(AXAttribute::title), QStringLiteral("Some page"));
    EXPECT_FALSE(window->url(AXAttribute::document).has_value());
    // Removes the address again so it cannot reach tests that run later in this process.
    qunsetenv("AT_SPI_BUS_ADDRESS");
}

TEST(LinuxAccessibilityTrust, FollowsTheXTestExtension)
{
    // Xvfb offers XTest; a display that cannot be reached offers nothing.
    EXPECT_TRUE(LinuxAccessibility().isProcessTrusted());
    EXPECT_FALSE(LinuxAccessibility(QByteArrayLiteral(":4242")).isProcessTrusted());
}

namespace {

// An accessibility bus of the test's own (a private dbus-daemon), announced to everything
// started afterwards through AT_SPI_BUS_ADDRESS.
class PrivateAccessibilityBus : public ::testing::Test
{
protected:
    // Starts a session dbus-daemon in the foreground, which prints its address as its first line.
    // If the program cannot start, the test is skipped rather than failed. The address is then
    // published through AT_SPI_BUS_ADDRESS, so the backend and every window process started later
    // share this bus.
    void SetUp() override
    {
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       { QStringLiteral("--session"), QStringLiteral("--nofork"),
                         QStringLiteral("--print-address") });
        if (!m_daemon.waitForStarted(10000))
            GTEST_SKIP() << "dbus-daemon is not installed";
        // Waits up to 10 s for the address line; trimmed() drops the trailing newline before the
        // address is used.
        ASSERT_TRUE(m_daemon.waitForReadyRead(10000));
        const QByteArray address = m_daemon.readLine().trimmed();
        ASSERT_FALSE(address.isEmpty());
        qputenv("AT_SPI_BUS_ADDRESS", address);
    }

    // Clears the variable before stopping the daemon, so nothing started after this test finds an
    // address that leads to a stopped bus. It then waits up to 5 s for the daemon to exit.
    void TearDown() override
    {
        qunsetenv("AT_SPI_BUS_ADDRESS");
        m_daemon.terminate();
        m_daemon.waitForFinished(5000);
    }

private:
    QProcess m_daemon;
};

// A browser flavour for the page test. addressKey is the last argument after --accessible-page,
// and the rows use DocURL and URI. The same page URL must be found whichever key the helper is
// given.
struct PageCase
{
    const char *name;
    const char *addressKey;
};

class AccessiblePage : public PrivateAccessibilityBus,
                       public ::testing::WithParamInterface<PageCase>
{
};

// Returns an address only for an element whose role is webArea. A web area without a url attribute
// also gives nullopt, so the search loops that call this simply keep going.
std::optional<QUrl> webAreaAddress(const AXElement &element)
{
    if (element.string(AXAttribute::role) != AXRole::webArea)
        return std::nullopt;
    return element.url(AXAttribute::url);
}

} // namespace

// Finds the page URL two ways. It walks up through parents from the focused element, at most 25
// steps, and breadth-first down from the focused window's children, at most 50 elements. Both must
// give the page. The caps keep a cyclic or very deep tree from looping forever.
TEST_P(AccessiblePage, FocusAndWindowBothLeadToTheWebDocumentAddress)
{
    const QUrl page(QStringLiteral("https://example.org/articles/1?lang=en"));
    WindowProcess client({ "--class", "browser", "Browser", "--title", "Example article",
                           "--accessible-page", page.toString(), GetParam().addressKey });
    ASSERT_TRUE(client.activate());
    LinuxAccessibility accessibility;
    const AXElement app = accessibility.applicationElement(qint32(client.pid()));
    app.setMessagingTimeout(std::chrono::milliseconds(250));

    // Upwards from the focused element.
    std::optional<AXElement> element = app.element(AXAttribute::focusedUIElement);
    ASSERT_TRUE(element.has_value());
    std::optional<QUrl> fromFocus;
    // The loop ends at the first address found, after 25 steps, or when parent gives nullopt at
    // the top of the tree.
    for (int step = 0; element && step < 25 && !fromFocus; ++step) {
        fromFocus = webAreaAddress(*element);
        element = element->element(AXAttribute::parent);
    }
    EXPECT_EQ(fromFocus, page);

    // Downwards from the window.
    const std::optional<AXElement> window = app.element(AXAttribute::focusedWindow);
    ASSERT_TRUE(window.has_value());
    QList<AXElement> queue = window->elements(AXAttribute::children);
    std::optional<QUrl> fromWindow;
    // takeFirst plus append makes a FIFO queue, so elements are visited level by level; visited
    // counts dequeued elements, not enqueued ones.
    for (int visited = 0; !queue.isEmpty() && visited < 50 && !fromWindow; ++visited) {
        const AXElement next = queue.takeFirst();
        fromWindow = webAreaAddress(next);
        queue.append(next.elements(AXAttribute::children));
    }
    EXPECT_EQ(fromWindow, page);
}

// The generator returns each row's name as the test suffix, giving geckoDocUrl and chromiumUri.
INSTANTIATE_TEST_SUITE_P(Browsers, AccessiblePage,
                         ::testing::Values(PageCase { "geckoDocUrl", "DocURL" },
                                           PageCase { "chromiumUri", "URI" }),
                         [](const ::testing::TestParamInfo<PageCase> &row) {
                             return row.param.name;
                         });

// Here the bus works but the application started with --accessible-hang does not answer it. Within
// the 250 ms timeout, the tree yields no focused element and no children. The window and its title
// still come from X.
TEST_F(PrivateAccessibilityBus, HungApplicationGivesNothingButTheWindowTitle)
{
    WindowProcess client(
        { "--class", "stuck", "Stuck", "--title", "Not responding", "--accessible-hang" });
    ASSERT_TRUE(client.activate());
    LinuxAccessibility accessibility;
    const AXElement app = accessibility.applicationElement(qint32(client.pid()));
    app.setMessagingTimeout(std::chrono::milliseconds(250));

    EXPECT_FALSE(app.element(AXAttribute::focusedUIElement).has_value());
    const std::optional<AXElement> window = app.element(AXAttribute::focusedWindow);
    ASSERT_TRUE(window.has_value());
    EXPECT_TRUE(window->elements(AXAttribute::children).isEmpty());
    EXPECT_EQ(window->string(AXAttribute::title), QStringLiteral("Not responding"));
}

// The inspector on the real backend: a clipboard hint that names only the site becomes the
// address of the page the browser's tree shows; a browser whose tree hangs keeps the site.
TEST_F(PrivateAccessibilityBus, SiteHintBecomesThePageAddressFromTheTree)
{
    const QUrl site(QStringLiteral("http://127.0.0.1:8123"));
    const QUrl page(QStringLiteral("http://127.0.0.1:8123/notes/page.html?lang=en"));
    struct Row
    {
        const char *name;
        QStringList arguments;
        QUrl expected;
    };
    // The first row's tree holds the full page URL, so the site hint must be replaced by it. The
    // second row's tree hangs, so the hint must come back unchanged.
    const Row rows[] = {
        { "page in the tree",
          { "--class", "firefox-esr", "Firefox-esr", "--title", "Field Notes — Mozilla Firefox",
            "--accessible-page", page.toString(), "DocURL" },
          page },
        { "tree hangs",
          { "--class", "firefox-esr", "Firefox-esr", "--title", "Field Notes — Mozilla Firefox",
            "--accessible-hang" },
          site },
    };
    // Each row gets its own process and a fresh backend; SCOPED_TRACE labels any failure with the
    // row's name.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        WindowProcess client(row.arguments);
        ASSERT_TRUE(client.activate());
        LinuxAccessibility accessibility;
        // The expected title is the part of the window title before the " — " separator, in both
        // rows.
        EXPECT_EQ(AccessibilityInspector::sourceInfo(accessibility, qint32(client.pid()), site),
                  std::optional(SourceInfo { row.expected, QStringLiteral("Field Notes") }));
    }
}
