#pragma once

#include <QString>

// Strips browser names and private-window markers from window titles, so that a page's title is
// what remains. Pure function without state, usable from any thread; never fails.
namespace BrowserTitleCleaner {

// Cuts the title before the earliest browser separator (" - Google Chrome", " — Mozilla
// Firefox", ...; matched literally and case-sensitively), removes trailing private-window
// markers (" — Private", " (Incognito)", ...) for as long as one is found, and trims spaces and
// tabs (not line breaks) at both ends.
QString clean(const QString &title);

} // namespace BrowserTitleCleaner
