#pragma once

#include "core/capture/SourceResolver.h"

class Accessibility;
class AccessibilityInspector;

// Asks the application's accessibility tree for the focused window's title and its document or
// page address (see AccessibilityInspector). Nothing is asked, and no prompt shown, unless this
// program is trusted for accessibility.
//
// Thread: `resolve` runs on the caller's thread and waits for the inspector's worker without
// blocking. Immutable; `accessibility` and `inspector` must outlive it. Never throws.
class AccessibilityResolver : public SourceResolver
{
public:
    AccessibilityResolver(Accessibility *accessibility, AccessibilityInspector *inspector);

    QCoro::Task<std::optional<SourceInfo>> resolve(SourceApp app,
                                                   PasteboardSnapshot snapshot) const override;

private:
    Accessibility *m_accessibility;
    AccessibilityInspector *m_inspector;
};
