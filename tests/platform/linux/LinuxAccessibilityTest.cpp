// Window elements and the accessibility bus on a real X server: titles from the window
// properties, which window belongs to which process, and behaviour without any AT-SPI bus.
#include "platform/linux/LinuxAccessibility.h"

#include "tests/platform/linux/X11TestSupport.h"

#include <gtest/gtest.h>

namespace {

// No accessibility bus can be found: none in the environment, none on the root window (Xvfb
// has none), no session bus.
class WithoutAccessibilityBus : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char *name :
             { "AT_SPI_BUS_ADDRESS", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR" })
            qunsetenv(name);
    }
};

struct TitleCase
{
    const char *name;
    QStringList arguments;
    std::optional<QString> expected;
};

class WindowTitle : public WithoutAccessibilityBus, public ::testing::WithParamInterface<TitleCase>
{
};

} // namespace

TEST_P(WindowTitle, IsReadFromTheWindowProperties)
{
    const TitleCase &row = GetParam();
    WindowProcess client(row.arguments);
    ASSERT_TRUE(client.activate());
    LinuxAccessibility accessibility;

    const std::optional<AXElement> window =
        accessibility.applicationElement(qint32(client.pid())).element("AXFocusedWindow");
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(window->string("AXTitle"), row.expected);
}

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

TEST_F(WithoutAccessibilityBus, WindowsBelongToTheirProcessOnly)
{
    WindowProcess background(
        { "--class", "back", "Back", "--title", "Background", "--windows", "2" });
    WindowProcess front({ "--class", "front", "Front", "--title", "Front" });
    ASSERT_TRUE(background.activate(1));
    ASSERT_TRUE(front.activate());
    LinuxAccessibility accessibility;

    const AXElement backgroundApp = accessibility.applicationElement(qint32(background.pid()));
    EXPECT_FALSE(backgroundApp.element("AXFocusedWindow").has_value())
        << "the active window belongs to another process";
    const std::optional<AXElement> main = backgroundApp.element("AXMainWindow");
    ASSERT_TRUE(main.has_value());
    EXPECT_EQ(main->string("AXTitle"), QStringLiteral("Background"));

    const AXElement frontApp = accessibility.applicationElement(qint32(front.pid()));
    const std::optional<AXElement> focused = frontApp.element("AXFocusedWindow");
    ASSERT_TRUE(focused.has_value());
    EXPECT_EQ(focused->string("AXTitle"), QStringLiteral("Front"));
    EXPECT_FALSE(accessibility.applicationElement(999999).element("AXMainWindow").has_value());
}

TEST_F(WithoutAccessibilityBus, TreeReadsFailWithoutHangingOrCrashing)
{
    WindowProcess client({ "--class", "page", "Page", "--title", "Some page" });
    ASSERT_TRUE(client.activate());
    // Also an address that leads nowhere.
    qputenv("AT_SPI_BUS_ADDRESS", "unix:path=/nonexistent/quillet-a11y-bus");
    LinuxAccessibility accessibility;
    AXElement app = accessibility.applicationElement(qint32(client.pid()));
    app.setMessagingTimeout(std::chrono::milliseconds(250));

    EXPECT_FALSE(app.element("AXFocusedUIElement").has_value());
    const std::optional<AXElement> window = app.element("AXFocusedWindow");
    ASSERT_TRUE(window.has_value());
    EXPECT_TRUE(window->elements("AXChildren").isEmpty());
    EXPECT_EQ(window->string("AXTitle"), QStringLiteral("Some page"));
    EXPECT_FALSE(window->url("AXDocument").has_value());
    qunsetenv("AT_SPI_BUS_ADDRESS");
}

TEST(LinuxAccessibilityTrust, FollowsTheXTestExtension)
{
    // Xvfb offers XTest; a display that cannot be reached offers nothing.
    EXPECT_TRUE(LinuxAccessibility().isProcessTrusted());
    EXPECT_FALSE(LinuxAccessibility(QByteArrayLiteral(":4242")).isProcessTrusted());
}
