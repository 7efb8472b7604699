#pragma once

#include "core/store/ClipItem.h"

#include <optional>

class Workspace;
struct RunningApplication;

// The application in front, as the `SourceApp` a copy is attributed to.
// Thread: main thread only (it asks the workspace). No state; never fails.
namespace FrontmostAppProvider {

// The workspace's front application (desktop-entry id, display name, process id); empty when
// there is none.
std::optional<SourceApp> current(const Workspace &workspace);

SourceApp toSourceApp(const RunningApplication &app);

} // namespace FrontmostAppProvider
