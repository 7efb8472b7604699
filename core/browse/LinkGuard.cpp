/*
 * Decides whether an automation command may run given the application in front. `givesHistoryAway`
 * sorts command kinds, `isKnownBrowser` normalises one identifier and looks it up in a fixed set
 * of browser names, and `verdict` combines the two. Commands that only show or hide the panel, or
 * that arrive with no front application, always run. A front application with any name matching a
 * browser refuses the command. Otherwise the command is left to inspection when a process id is
 * known.
 */
#include "core/browse/LinkGuard.h"

#include <QSet>

namespace {

// Desktop-entry ids (Debian packages, the vendors' packages, Flatpak) and WM_CLASS names of
// web browsers, lower-cased and without a release channel.
const QSet<QString> &knownBrowsers()
{
    // A function-local static, built once on first use; C++ makes that first initialisation
    // thread-safe, so later calls only read it.
    static const QSet<QString> names {
        u"firefox"_qs,
        u"org.mozilla.firefox"_qs,
        u"iceweasel"_qs,
        u"chromium"_qs,
        u"chromium-browser"_qs,
        u"chromium-web-browser"_qs,
        u"org.chromium.chromium"_qs,
        u"ungoogled-chromium"_qs,
        u"io.github.ungoogled_software.ungoogled_chromium"_qs,
        u"google-chrome"_qs,
        u"com.google.chrome"_qs,
        u"brave"_qs,
        u"brave-browser"_qs,
        u"brave-web-browser"_qs,
        u"com.brave.browser"_qs,
        u"vivaldi"_qs,
        u"com.vivaldi.vivaldi"_qs,
        u"opera"_qs,
        u"com.opera.opera"_qs,
        u"microsoft-edge"_qs,
        u"com.microsoft.edge"_qs,
        u"epiphany"_qs,
        u"org.gnome.epiphany"_qs,
        u"falkon"_qs,
        u"org.kde.falkon"_qs,
        u"konqueror"_qs,
        u"org.kde.konqueror"_qs,
        u"qutebrowser"_qs,
        u"org.qutebrowser.qutebrowser"_qs,
        u"librewolf"_qs,
        u"io.gitlab.librewolf-community"_qs,
        u"waterfox"_qs,
        u"net.waterfox.waterfox"_qs,
        u"floorp"_qs,
        u"one.ablaze.floorp"_qs,
        u"zen"_qs,
        u"zen-browser"_qs,
        u"app.zen_browser.zen"_qs,
        u"midori"_qs,
        u"org.midori_browser.midori"_qs,
        u"palemoon"_qs,
        u"seamonkey"_qs,
        u"icecat"_qs,
        u"torbrowser"_qs,
        u"tor-browser"_qs,
        u"org.torproject.torbrowser-launcher"_qs,
        u"mullvadbrowser"_qs,
        u"mullvad-browser"_qs,
        u"thorium-browser"_qs,
        u"yandex-browser"_qs,
    };
    return names;
}

// At most one suffix is stripped, and only when what remains is in the set: "google-chrome-beta"
// gives "google-chrome", "firefox-developer-edition" gives "firefox". Stacked suffixes such as
// "-beta-bin" are not matched.
const QLatin1StringView channelSuffixes[] = {
    QLatin1StringView("-stable"),
    QLatin1StringView("-beta"),
    QLatin1StringView("-dev"),
    QLatin1StringView("-unstable"),
    QLatin1StringView("-nightly"),
    QLatin1StringView("-esr"),
    QLatin1StringView("-developer-edition"),
    QLatin1StringView("-canary"),
    QLatin1StringView("-snapshot"),
    QLatin1StringView("-bin"),
};

} // namespace

bool LinkGuard::givesHistoryAway(AutomationCommand::Kind kind)
{
    switch (kind) {
    case AutomationCommand::Kind::paste:
    case AutomationCommand::Kind::pasteLatest:
    case AutomationCommand::Kind::copy:
    case AutomationCommand::Kind::snippet:
        return true;
    case AutomationCommand::Kind::search:
    case AutomationCommand::Kind::show:
    case AutomationCommand::Kind::hide:
    case AutomationCommand::Kind::toggle:
        return false;
    }
    // Reached only for a value outside the listed enumerators, which is then treated as giving
    // history away.
    return true;
}

bool LinkGuard::isKnownBrowser(const QString &identifier)
{
    // Example: " Google Chrome.desktop" becomes "google chrome.desktop", then
    // "google-chrome.desktop", then "google-chrome" once the 8 characters of ".desktop" are
    // chopped.
    QString name = identifier.trimmed().toLower();
    name.replace(u' ', u'-');
    if (name.endsWith(u".desktop"))
        name.chop(8);
    // Blank input, or ".desktop" alone, leaves nothing to look up.
    if (name.isEmpty())
        return false;
    if (knownBrowsers().contains(name))
        return true;
    // Example: "brave-browser-nightly" ends with "-nightly", and "brave-browser" is in the set.
    for (const QLatin1StringView suffix : channelSuffixes) {
        if (name.endsWith(suffix) && knownBrowsers().contains(name.chopped(suffix.size())))
            return true;
    }
    return false;
}

LinkGuard::Verdict LinkGuard::verdict(AutomationCommand::Kind kind,
                                      const std::optional<ActiveApplication> &front)
{
    if (!givesHistoryAway(kind) || !front)
        return Verdict::perform;
    for (const QString &name : front->names) {
        if (isKnownBrowser(name))
            return Verdict::refuse;
    }
    // No name matched. A pid of 0 means the process is unknown and cannot be inspected, so the
    // command runs.
    return front->pid > 0 ? Verdict::inspect : Verdict::perform;
}
