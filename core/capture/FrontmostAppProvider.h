#pragma once

#include "core/store/ClipItem.h"

#include <optional>

class FrontmostHistory;
class Workspace;
struct PasteboardOrigin;
struct RunningApplication;

// The application in front, as the `SourceApp` a copy is attributed to.
// Thread: main thread only (it asks the workspace). No state; never fails.
namespace FrontmostAppProvider {

// The workspace's front application (desktop-entry id, display name, process id); empty when
// there is none.
std::optional<SourceApp> current(const Workspace &workspace);

// The application that made a clipboard change: the client that took the clipboard when the
// workspace can name it, else the application whose window was active at the moment of the
// change; empty when the change was seen but neither names an application. Only when nothing
// is known about the change (no owner window) is it the front application now.
std::optional<SourceApp> forCopy(Workspace &workspace, const PasteboardOrigin &origin);

// Where a paste from our own window goes: the front application, unless there is none or it is
// this program (bundle id `ownBundleID` or process `ownPid`); then the newest other application
// in `history`.
std::optional<SourceApp> pasteTarget(const Workspace &workspace, const FrontmostHistory &history,
                                     const QString &ownBundleID, qint64 ownPid);

SourceApp toSourceApp(const RunningApplication &app);

} // namespace FrontmostAppProvider
