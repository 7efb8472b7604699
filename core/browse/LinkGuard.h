#pragma once

#include "core/browse/AutomationCommand.h"

#include <QString>
#include <QStringList>

#include <optional>

// Which automation links may run, judged by the window that is active when the link arrives.
//
// A web page can open a "tolva://paste?index=2" link; once the user has let the browser open
// such links (browsers ask once and may remember), the page could have history pasted into
// itself or put on the clipboard for its scripts to read. Links that give history away are
// therefore refused while a web browser is the active application: a known browser by its
// desktop id or window class, or any other application whose active window shows a web page
// (which only its accessibility tree can tell). Links opened from terminals, launchers and
// scripts run as given; so does every link that only shows or hides the panel.
//
// Pure; any thread; never throws.
namespace LinkGuard {

// The application whose window is active, as the workspace reports it.
struct ActiveApplication
{
    // Its desktop-entry id, WM_CLASS names and display name, as far as known.
    QStringList names;
    qint32 pid = 0; // 0 when unknown
};

enum class Verdict {
    perform, // run the command
    refuse, // a known browser is in front
    inspect, // run it unless the front application's active window shows a web page
};

// Whether `kind` puts clips on the clipboard or into the active window (paste, paste-latest,
// copy, snippet).
bool givesHistoryAway(AutomationCommand::Kind kind);

// Whether `identifier` (a desktop-entry id, with or without ".desktop", a WM_CLASS name or an
// application's display name) names a known web browser: compared without regard to case,
// spaces taken as "-", and a release channel suffix ("-stable", "-beta", "-esr", …) ignored.
bool isKnownBrowser(const QString &identifier);

// What to do with `kind` while `front` is the active application (nothing when no window is
// active). `inspect` only when the application can be inspected (it has a process id).
Verdict verdict(AutomationCommand::Kind kind, const std::optional<ActiveApplication> &front);

} // namespace LinkGuard
