#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

// The pre-filled problem-report mail. Pure apart from the fixed support address and the
// os-release reader; any thread; never throws.
namespace SupportEmail {

// The support mailbox, the mail's recipient.
inline constexpr QLatin1StringView address { "support@tolva.app" };

// A "mailto:" link to `address` with the subject "Quillet <version> (<build>) problem report"
// and a body of nine lines, ten with a model: "What happened:", two empty lines,
// "What I expected:", two empty lines, an em dash, "Quillet <version> (<build>)", the
// operating system (`osName`, e.g. "Debian GNU/Linux 12 (bookworm)") and the model when it is
// present and not empty. Every value is percent-encoded, so "+" arrives as a plus sign and each
// line feed as "%0A".
QUrl url(const QString &appVersion, const QString &build, const QString &osName,
         const std::optional<QString> &model);

// The PRETTY_NAME of an os-release file's contents (shell-style quoting and backslash escapes
// undone); else NAME and VERSION; else nullopt.
std::optional<QString> prettyName(const QByteArray &osRelease);

// The running system's name from /etc/os-release, else /usr/lib/os-release (the folder is
// replaceable for tests), else "Linux".
QString operatingSystemName(const QString &root = u"/"_qs);

} // namespace SupportEmail
