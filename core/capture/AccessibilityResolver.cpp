#include "core/capture/AccessibilityResolver.h"

#include "core/capture/AccessibilityInspector.h"
#include "platform/Accessibility.h"

#include <QCoro/QCoroFuture>

AccessibilityResolver::AccessibilityResolver(Accessibility *accessibility,
                                             AccessibilityInspector *inspector)
    : m_accessibility(accessibility)
    , m_inspector(inspector)
{ }

QCoro::Task<std::optional<SourceInfo>>
AccessibilityResolver::resolve(SourceApp app, PasteboardSnapshot snapshot) const
{
    if (!m_accessibility->isProcessTrusted(false))
        co_return std::nullopt;
    co_return co_await m_inspector->lookUp(app.pid, snapshot.sourceURLHint);
}
