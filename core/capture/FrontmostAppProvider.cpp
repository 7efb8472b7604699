#include "core/capture/FrontmostAppProvider.h"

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

} // namespace FrontmostAppProvider
