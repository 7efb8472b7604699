#include "core/capture/ExclusionPolicy.h"

#include "core/store/ClipItem.h"

#include <QUrl>

#include <algorithm>

namespace {

QSet<QString> normalizedHosts(const QSet<QString> &hosts)
{
    QSet<QString> normalized;
    for (const QString &host : hosts)
        if (const auto domain = ExclusionPolicy::normalizeHost(host))
            normalized.insert(*domain);
    return normalized;
}

// International domain names arrive in either spelling: typed by the user in Unicode, from
// browsers' page addresses in Unicode or in the ASCII-compatible "xn--" form, depending on the
// top-level domain. Both sides are compared in the ASCII-compatible form.
QString matchedForm(const QString &host)
{
    const QByteArray ace = QUrl::toAce(host);
    return ace.isEmpty() ? host : QString::fromLatin1(ace);
}

QSet<QString> matchedForms(const QSet<QString> &hosts)
{
    QSet<QString> forms;
    for (const QString &host : hosts)
        forms.insert(matchedForm(host));
    return forms;
}

QSet<QString> lowerCased(const QSet<QString> &ids)
{
    QSet<QString> lower;
    for (const QString &id : ids)
        lower.insert(id.toLower());
    return lower;
}

} // namespace

ExclusionPolicy::ExclusionPolicy(QSet<QString> excludedBundleIDs, bool protectPasswords,
                                 const QSet<QString> &excludedHosts)
    : m_excludedBundleIDs(std::move(excludedBundleIDs))
    , m_protectPasswords(protectPasswords)
    , m_excludedHosts(normalizedHosts(excludedHosts))
    , m_matchedHosts(matchedForms(m_excludedHosts))
{ }

bool ExclusionPolicy::shouldSkip(const PasteboardSnapshot &snapshot,
                                 const std::optional<SourceApp> &app) const
{
    if (snapshot.isTransient)
        return true;
    if (snapshot.hasFileURLs)
        return true;

    const std::optional<QString> bundleID = app ? app->bundleID : std::nullopt;
    if (m_protectPasswords) {
        if (snapshot.isConcealed)
            return true;
        if (bundleID && (isPasswordManager(*bundleID) || m_excludedBundleIDs.contains(*bundleID)))
            return true;
    } else if (bundleID && m_excludedBundleIDs.contains(*bundleID)) {
        return true;
    }

    std::optional<QString> hintHost;
    if (snapshot.sourceURLHint)
        hintHost = snapshot.sourceURLHint->host();
    return shouldSkip(hintHost);
}

bool ExclusionPolicy::shouldSkip(const std::optional<QString> &host) const
{
    if (m_excludedHosts.isEmpty() || !host)
        return false;
    const std::optional<QString> normalized = normalizeHost(*host);
    if (!normalized)
        return false;
    const QString candidate = matchedForm(*normalized);
    return std::any_of(
        m_matchedHosts.cbegin(), m_matchedHosts.cend(), [&](const QString &excluded) {
            return candidate == excluded
                || (candidate.size() > excluded.size() && candidate.endsWith(excluded)
                    && candidate.at(candidate.size() - excluded.size() - 1) == u'.');
        });
}

std::optional<QString> ExclusionPolicy::normalizeHost(const QString &text)
{
    // trimmed() strips exactly the Unicode white space and line separators; toLower() is
    // locale-independent.
    QString host = text.trimmed().toLower();
    if (const qsizetype scheme = host.indexOf(u"://"); scheme >= 0)
        host = host.mid(scheme + 3);
    const auto cut = std::find_if(host.cbegin(), host.cend(),
                                  [](QChar c) { return c == u'/' || c == u'?' || c == u'#'; });
    host.truncate(cut - host.cbegin());
    if (host.startsWith(u"www."))
        host.remove(0, 4);
    while (host.endsWith(u'.'))
        host.chop(1);
    if (host.isEmpty() || !host.contains(u'.'))
        return std::nullopt;
    return host;
}

const QSet<QString> &ExclusionPolicy::passwordManagerBundleIDs()
{
    static const QSet<QString> ids {
        // macOS bundle identifiers, which settings carried over from there may still hold.
        QStringLiteral("com.1password.1password"),
        QStringLiteral("com.agilebits.onepassword7"),
        QStringLiteral("com.agilebits.onepassword-osx"),
        QStringLiteral("com.bitwarden.desktop"), // also Bitwarden's Flatpak id on Linux
        QStringLiteral("com.apple.keychainaccess"),
        QStringLiteral("com.dashlane.Dashlane"), // Dashlane has no Linux desktop program
        QStringLiteral("org.keepassxc.keepassxc"),

        // Linux: desktop entry ids (file name without ".desktop", which is also the Flatpak id
        // and the GTK application id) and WM_CLASS names, as the front-application lookup
        // reports them. Compared without regard to letter case.
        // KeePassXC: org.keepassxc.KeePassXC.desktop, StartupWMClass=keepassxc (class
        // "KeePassXC"); the older KeePassX.
        QStringLiteral("org.keepassxc.KeePassXC"),
        QStringLiteral("keepassxc"),
        QStringLiteral("keepassx"),
        // KeePass 2 under Mono (Debian's keepass2.desktop).
        QStringLiteral("keepass2"),
        // Bitwarden: bitwarden.desktop from the .deb and AppImage, window class "Bitwarden".
        QStringLiteral("bitwarden"),
        // 1Password: 1password.desktop, StartupWMClass=1Password.
        QStringLiteral("1password"),
        // Enpass: enpass.desktop, program /opt/enpass/Enpass.
        QStringLiteral("enpass"),
        // GNOME Passwords and Keys (Seahorse): org.gnome.seahorse.Application, formerly
        // seahorse.desktop; window class "seahorse".
        QStringLiteral("org.gnome.seahorse.Application"),
        QStringLiteral("seahorse"),
        // KDE Wallet Manager: org.kde.kwalletmanager5.desktop (Plasma 5),
        // org.kde.kwalletmanager.desktop (Plasma 6), program kwalletmanager5.
        QStringLiteral("org.kde.kwalletmanager5"),
        QStringLiteral("org.kde.kwalletmanager"),
        QStringLiteral("kwalletmanager5"),
        QStringLiteral("kwalletmanager"),
        // GNOME Secrets: org.gnome.World.Secrets, formerly Password Safe (org.gnome.PasswordSafe).
        QStringLiteral("org.gnome.World.Secrets"),
        QStringLiteral("org.gnome.PasswordSafe"),
    };
    return ids;
}

bool ExclusionPolicy::isPasswordManager(const QString &bundleID)
{
    static const QSet<QString> lower = lowerCased(passwordManagerBundleIDs());
    return lower.contains(bundleID.toLower());
}
