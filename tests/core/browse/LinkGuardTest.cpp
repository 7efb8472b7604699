#include "core/browse/LinkGuard.h"

#include <gtest/gtest.h>

namespace {

using Kind = AutomationCommand::Kind;
using Verdict = LinkGuard::Verdict;

RunningApplication app(const char *id, const char *name, qint32 pid = 4100)
{
    RunningApplication result;
    if (id)
        result.bundleID = QString::fromUtf8(id);
    if (name)
        result.name = QString::fromUtf8(name);
    result.pid = pid;
    return result;
}

TEST(LinkGuard, TellsBrowsersByDesktopIdWindowClassOrName)
{
    struct Case
    {
        const char *identifier;
        bool browser;
    };
    for (const Case row : {
             Case { "firefox-esr", true },
             Case { "firefox-esr.desktop", true },
             Case { "org.mozilla.firefox", true },
             Case { "Firefox ESR", true }, // the entry's Name
             Case { "firefox-developer-edition", true },
             Case { "Chromium", true }, // WM_CLASS class
             Case { "chromium-browser", true },
             Case { "google-chrome-stable", true },
             Case { "Google-chrome", true },
             Case { "com.google.Chrome", true },
             Case { "brave-browser", true },
             Case { "com.brave.Browser", true },
             Case { "Vivaldi-stable", true },
             Case { "opera", true },
             Case { "microsoft-edge-dev", true },
             Case { "org.gnome.Epiphany", true },
             Case { "falkon", true },
             Case { "konqueror", true },
             Case { "qutebrowser", true },
             Case { "librewolf", true },
             Case { "waterfox", true },
             Case { "floorp", true },
             Case { "zen", true },
             Case { "app.zen_browser.zen", true },
             // Not browsers, however close their names are.
             Case { "xterm", false },
             Case { "org.gnome.Terminal", false },
             Case { "firefox-profile-manager-helper", false },
             Case { "chromium-like", false },
             Case { "operator", false },
             Case { "zenity", false },
             Case { "-esr", false },
             Case { "", false },
             Case { "  ", false },
         }) {
        EXPECT_EQ(LinkGuard::isKnownBrowser(QString::fromUtf8(row.identifier)), row.browser)
            << row.identifier;
    }
}

TEST(LinkGuard, RefusesOnlyWhatGivesHistoryAwayWhileABrowserIsInFront)
{
    const RunningApplication firefox = app("firefox-esr", "Firefox ESR");
    // No desktop entry: the WM_CLASS class stands for both.
    const RunningApplication chromeWithoutEntry = app("Google-chrome", "Google-chrome");
    const RunningApplication terminal = app("org.gnome.Terminal", "Terminal");
    const RunningApplication noProcess = app("quillet-e2e-notes", "Notes", 0);
    struct Case
    {
        const char *name;
        Kind kind;
        std::optional<RunningApplication> front;
        Verdict verdict;
    };
    for (const Case &row : {
             Case { "paste in a browser", Kind::paste, firefox, Verdict::refuse },
             Case { "paste-latest in a browser", Kind::pasteLatest, firefox, Verdict::refuse },
             Case { "copy in a browser", Kind::copy, firefox, Verdict::refuse },
             Case { "snippet in a browser", Kind::snippet, chromeWithoutEntry, Verdict::refuse },
             Case { "show in a browser", Kind::show, firefox, Verdict::perform },
             Case { "hide in a browser", Kind::hide, firefox, Verdict::perform },
             Case { "toggle in a browser", Kind::toggle, firefox, Verdict::perform },
             Case { "search in a browser", Kind::search, firefox, Verdict::perform },
             Case { "paste in a terminal", Kind::paste, terminal, Verdict::inspect },
             Case { "copy in a terminal", Kind::copy, terminal, Verdict::inspect },
             Case { "paste with no window active", Kind::paste, std::nullopt, Verdict::perform },
             Case { "paste into a window without a process", Kind::paste, noProcess,
                    Verdict::perform },
         }) {
        EXPECT_EQ(LinkGuard::verdict(row.kind, row.front), row.verdict) << row.name;
    }
}

} // namespace
