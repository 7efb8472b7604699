#pragma once

#include "core/capture/PasteboardSnapshot.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

struct SourceApp;

// The privacy rules of capture: decides whether a copy must be dropped before anything is
// classified or stored.
//
// A plain immutable value compared field by field: copy it freely and use it from any thread.
// Nothing here fails or throws; an excluded host that does not normalise is ignored, and a host
// that does not normalise never matches.
class ExclusionPolicy
{
public:
    // No excluded applications or sites, password protection on.
    ExclusionPolicy() = default;
    // Application identifiers are kept unchanged and compared exactly. Each host goes through
    // normalizeHost() and is kept only when that yields a domain.
    ExclusionPolicy(QSet<QString> excludedBundleIDs, bool protectPasswords,
                    const QSet<QString> &excludedHosts);

    const QSet<QString> &excludedBundleIDs() const { return m_excludedBundleIDs; }
    bool protectPasswords() const { return m_protectPasswords; }
    // Normalised domains only (see normalizeHost()).
    const QSet<QString> &excludedHosts() const { return m_excludedHosts; }

    // The first check on every clipboard copy, with the application that was in front (if
    // known). True when the copy is transient, a copy of files, concealed or from a password
    // manager (while passwords are protected), from an excluded application, or carries a page
    // hint on an excluded site.
    bool shouldSkip(const PasteboardSnapshot &snapshot, const std::optional<SourceApp> &app) const;
    // The site check: true when `host` normalises to an excluded domain or one of its subdomains.
    // International names match in either spelling ("bücher.de" and "xn--bcher-kva.de").
    bool shouldSkip(const std::optional<QString> &host) const;

    // Turns a typed domain or address into the stored form: trimmed, lower-case, without scheme,
    // path, query, fragment, leading "www." or trailing dots. Nothing when the result is empty or
    // has no dot (a bare machine name).
    static std::optional<QString> normalizeHost(const QString &text);

    // Identifiers of password managers and desktop keyrings, as the front-application lookup
    // reports them (desktop entry ids, window class names), and the macOS bundle identifiers
    // that settings written elsewhere may still hold.
    static const QSet<QString> &passwordManagerBundleIDs();
    // True when `bundleID` names a password manager. Letter case is ignored, because window
    // class names and desktop entry ids of the same program differ in case between versions.
    static bool isPasswordManager(const QString &bundleID);

    friend bool operator==(const ExclusionPolicy &, const ExclusionPolicy &) = default;

private:
    QSet<QString> m_excludedBundleIDs;
    bool m_protectPasswords = true;
    QSet<QString> m_excludedHosts;
    // The excluded hosts in the form they are matched in (ASCII-compatible for international
    // names), derived from m_excludedHosts.
    QSet<QString> m_matchedHosts;
};
