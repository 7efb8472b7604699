/*
 * Tests LinkGuard's two checks: whether an identifier names a known browser, and what to do with
 * an automation command given the application in front. isKnownBrowser is fed desktop ids,
 * .desktop file names, reverse-domain ids, window classes and display names, along with near
 * misses that must not match. verdict combines the command kind with an optional front
 * application, made of names and a process id, and returns refuse, inspect or perform. In the
 * cases shown, paste, paste-latest, copy and snippet are refused in front of a browser and
 * inspected in front of other apps, while show, hide, toggle and search are performed.
 */
#include "core/browse/LinkGuard.h"

#include <gtest/gtest.h>

namespace {

using Kind = AutomationCommand::Kind;
using Verdict = LinkGuard::Verdict;

// The default process id is nonzero, so only the case that passes 0 exercises the no-process path.
LinkGuard::ActiveApplication app(QStringList names, qint32 pid = 4100)
{
    return { std::move(names), pid };
}

TEST(LinkGuard, TellsBrowsersByDesktopIdWindowClassOrName)
{
    struct Case
    {
        const char *identifier;
        bool browser;
    };
    // Accepted names differ in capitalization ("Chromium", "chromium-browser") and in suffixes
    // such as "-esr", ".desktop", "-stable" or "-dev". Prefix or substring matches are not enough:
    // "chromium-like", "operator" and "zenity" must fail, as must a bare suffix ("-esr"), an empty
    // string and whitespace.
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
        // Streams the identifier so a failing row is named, since the loop holds no SCOPED_TRACE.
        EXPECT_EQ(LinkGuard::isKnownBrowser(QString::fromUtf8(row.identifier)), row.browser)
            << row.identifier;
    }
}

TEST(LinkGuard, RefusesOnlyWhatGivesHistoryAwayWhileABrowserIsInFront)
{
    const auto firefox = app({ u"firefox-esr"_qs, u"Firefox ESR"_qs });
    // No desktop entry: the WM_CLASS class stands for both.
    const auto chromeWithoutEntry = app({ u"Google-chrome"_qs, u"Google-chrome"_qs });
    // Any one name is enough.
    const auto renamedEntry = app({ u"my-web"_qs, u"Brave Web Browser"_qs });
    const auto terminal = app({ u"org.gnome.Terminal"_qs, u"Terminal"_qs });
    // With no names, nothing marks the app as a browser, so paste falls to inspect rather than
    // refuse.
    const auto unnamed = app({});
    // The names here are not a browser's, yet with process id 0 the verdict is perform, the same
    // as when no window is active at all.
    const auto noProcess = app({ u"quillet-e2e-notes"_qs, u"Notes"_qs }, 0);
    struct Case
    {
        const char *name;
        Kind kind;
        std::optional<LinkGuard::ActiveApplication> front;
        Verdict verdict;
    };
    for (const Case &row : {
             Case { "paste in a browser", Kind::paste, firefox, Verdict::refuse },
             Case { "paste-latest in a browser", Kind::pasteLatest, firefox, Verdict::refuse },
             Case { "copy in a browser", Kind::copy, firefox, Verdict::refuse },
             Case { "snippet in a browser", Kind::snippet, chromeWithoutEntry, Verdict::refuse },
             Case { "paste in a browser known by its name", Kind::paste, renamedEntry,
                    Verdict::refuse },
             Case { "paste in an application without names", Kind::paste, unnamed,
                    Verdict::inspect },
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
        // std::nullopt as front means no active window; the Case field carries it straight into
        // verdict.
        EXPECT_EQ(LinkGuard::verdict(row.kind, row.front), row.verdict) << row.name;
    }
}

} // namespace
