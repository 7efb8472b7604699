/*
 * Converts the workspace's running applications into SourceApp values and picks which application
 * a copy or a paste belongs to. forCopy tries the clipboard owner, then the window active at the
 * change, and only then the current front application. pasteTarget uses the front application
 * unless it is this program, in which case it asks the history.
 */
#include "core/capture/FrontmostAppProvider.h"

#include "core/capture/FrontmostHistory.h"
#include "platform/Pasteboard.h"
#include "platform/Workspace.h"

namespace FrontmostAppProvider {

SourceApp toSourceApp(const RunningApplication &app)
{
    return SourceApp { app.bundleID, app.name, app.pid };
}

std::optional<SourceApp> current(const Workspace &workspace)
{
    if (const auto front = workspace.frontApplication())
        return toSourceApp(*front);
    return std::nullopt;
}

std::optional<SourceApp> pasteTarget(const Workspace &workspace, const FrontmostHistory &history,
                                     const QString &ownBundleID, qint64 ownPid)
{
    const std::optional<SourceApp> front = current(workspace);
    // A match on either the process id or the bundle id counts as this program, so either alone is
    // enough to fall back on the history.
    if (!front || front->pid == ownPid || front->bundleID == ownBundleID)
        return history.lastApp(ownBundleID);
    return front;
}

std::optional<SourceApp> forCopy(Workspace &workspace, const PasteboardOrigin &origin)
{
    if (origin.ownerWindow != 0 || origin.ownerProcess) {
        // A missing owner process is passed to the workspace as 0.
        if (const auto owner =
                workspace.applicationOfClient(origin.ownerWindow, origin.ownerProcess.value_or(0)))
            return toSourceApp(*owner);
    }
    if (origin.frontWindow != 0) {
        if (const auto front = workspace.applicationOfWindow(origin.frontWindow))
            return toSourceApp(*front);
    }
    // A change seen as it happened is never given to whatever came to the front since.
    if (origin.ownerWindow != 0)
        return std::nullopt;
    return current(workspace);
}

} // namespace FrontmostAppProvider
