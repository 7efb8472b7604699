/*
 * Looks up a copy's source through the accessibility inspector, using the app's pid and the
 * snapshot's URL hint, and logs how long the inspector took to answer.
 */
#include "core/capture/AccessibilityResolver.h"

#include "core/capture/AccessibilityInspector.h"
#include "core/capture/CaptureLog.h"
#include "platform/Accessibility.h"

#include <QCoro/QCoroFuture>
#include <QElapsedTimer>

AccessibilityResolver::AccessibilityResolver(Accessibility *accessibility,
                                             AccessibilityInspector *inspector)
    : m_accessibility(accessibility)
    , m_inspector(inspector)
{ }

QCoro::Task<std::optional<SourceInfo>>
AccessibilityResolver::resolve(SourceApp app, PasteboardSnapshot snapshot) const
{
    // The trust check comes before the timer starts, so an untrusted process makes no lookup and
    // logs nothing.
    if (!m_accessibility->isProcessTrusted(false))
        co_return std::nullopt;
    QElapsedTimer elapsed;
    elapsed.start();
    std::optional<SourceInfo> found = co_await m_inspector->lookUp(app.pid, snapshot.sourceURLHint);
    qCDebug(lcCapture, "Accessibility lookup answered in %lld ms", qint64(elapsed.elapsed()));
    co_return found;
}
