/*
 * Removes browser names and private-window markers from window titles, using two fixed suffix
 * lists that are built once on first use. clean cuts the title at the earliest browser separator,
 * then chops private markers until none is left, then trims spaces and tabs.
 */
#include "core/capture/BrowserTitleCleaner.h"

#include <array>

namespace BrowserTitleCleaner {
namespace {

// Each begins with one space; the dashes are a hyphen-minus, an en dash or an em dash.
const std::array<QString, 16> &separators()
{
    static const std::array<QString, 16> list {
        QStringLiteral(" - Google Chrome"),
        QStringLiteral(" \u2013 Google Chrome"),
        QStringLiteral(" - Chromium"),
        QStringLiteral(" - Brave"),
        QStringLiteral(" \u2013 Brave"),
        QStringLiteral(" - Microsoft Edge"),
        QStringLiteral(" \u2013 Microsoft Edge"),
        QStringLiteral(" - Vivaldi"),
        QStringLiteral(" - Opera"),
        QStringLiteral(" \u2013 Arc"),
        QStringLiteral(" - Arc"),
        QStringLiteral(" \u2014 Mozilla Firefox"),
        QStringLiteral(" \u2013 Mozilla Firefox"),
        QStringLiteral(" - Mozilla Firefox"),
        QStringLiteral(" \u2014 Firefox"),
        QStringLiteral(" - Firefox"),
    };
    return list;
}

const std::array<QString, 5> &privateSuffixes()
{
    static const std::array<QString, 5> list {
        QStringLiteral(" \u2014 Private"),     QStringLiteral(" \u2013 Private"),
        QStringLiteral(" - Private"),          QStringLiteral(" (Incognito)"),
        QStringLiteral(" (Private Browsing)"),
    };
    return list;
}

bool isSpaceOrTab(QChar c)
{
    return c == u' ' || c == u'\t';
}

} // namespace

QString clean(const QString &title)
{
    QString result = title;

    // The earliest match among all separators wins, not the first one in list order: in "A - Brave
    // - Google Chrome", " - Brave" sits at 1 and " - Google Chrome" at 9, so the cut at 1 leaves
    // "A".
    qsizetype cut = -1;
    for (const auto &separator : separators()) {
        const auto at = result.indexOf(separator);
        if (at >= 0 && (cut < 0 || at < cut))
            cut = at;
    }
    // A title that is only a separator, such as " - Firefox", becomes empty here.
    if (cut >= 0)
        result.truncate(cut);

    bool removed = true;
    // The loop repeats until a whole pass removes nothing, so stacked markers go in any order:
    // "Page (Incognito) - Private" loses " - Private" and then " (Incognito)", leaving "Page".
    while (removed) {
        removed = false;
        for (const auto &suffix : privateSuffixes()) {
            if (result.endsWith(suffix)) {
                result.chop(suffix.size());
                removed = true;
            }
        }
    }

    qsizetype begin = 0;
    qsizetype end = result.size();
    // An all-blank title ends with begin equal to end, which gives an empty string.
    while (begin < end && isSpaceOrTab(result.at(begin)))
        ++begin;
    while (end > begin && isSpaceOrTab(result.at(end - 1)))
        --end;
    return result.mid(begin, end - begin);
}

} // namespace BrowserTitleCleaner
