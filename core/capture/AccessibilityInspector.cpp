#include "core/capture/AccessibilityInspector.h"

#include "core/capture/BrowserTitleCleaner.h"
#include "core/store/BuildInfo.h"

#include <QQueue>
#include <QtConcurrent/QtConcurrentRun>

namespace {

bool isWebScheme(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// The element's address when it is a web area showing an http(s) page.
std::optional<QUrl> webAreaAddress(const AXElement &element)
{
    if (element.string(AXAttribute::role) != AXRole::webArea)
        return std::nullopt;
    const auto url = element.url(AXAttribute::url);
    if (url && isWebScheme(*url))
        return url;
    return std::nullopt;
}

} // namespace

AccessibilityInspector::AccessibilityInspector(Accessibility *accessibility)
    : m_accessibility(accessibility)
{
    m_worker.setObjectName(QString(BuildInfo::bundleIdentifier) + QStringLiteral(".ax"));
    m_worker.setMaxThreadCount(1);
    // The same thread for the life of the inspector: accessibility clients are not meant to be
    // used from several threads.
    m_worker.setExpiryTimeout(-1);
}

AccessibilityInspector::~AccessibilityInspector()
{
    m_worker.waitForDone();
}

QFuture<std::optional<SourceInfo>> AccessibilityInspector::lookUp(qint32 pid,
                                                                  std::optional<QUrl> urlHint)
{
    Accessibility *accessibility = m_accessibility;
    return QtConcurrent::run(&m_worker, [accessibility, pid, urlHint] {
        return sourceInfo(*accessibility, pid, urlHint);
    });
}

std::optional<SourceInfo> AccessibilityInspector::sourceInfo(Accessibility &accessibility,
                                                             qint32 pid,
                                                             const std::optional<QUrl> &urlHint)
{
    const AXElement app = accessibility.applicationElement(pid);
    app.setMessagingTimeout(messagingTimeout);

    auto window = app.element(AXAttribute::focusedWindow);
    if (!window)
        window = app.element(AXAttribute::mainWindow);
    if (!window)
        return std::nullopt;

    std::optional<QString> title;
    if (const auto raw = window->string(AXAttribute::title))
        title = BrowserTitleCleaner::clean(*raw);

    std::optional<QUrl> url = urlHint;
    if (!url) {
        if (const auto document = window->string(AXAttribute::document)) {
            const QUrl parsed(*document, QUrl::StrictMode);
            if (parsed.isValid() && !parsed.isEmpty()
                && (isWebScheme(parsed) || parsed.isLocalFile()))
                url = parsed;
        }
    }
    if (!url)
        url = webAreaURL(*window, app);
    if (!url)
        return std::nullopt;
    return SourceInfo { url, title };
}

std::optional<QUrl> AccessibilityInspector::webAreaURL(const AXElement &window,
                                                       const AXElement &app, int *visitedOut)
{
    // Upwards from the focus: the page the user is working in is usually an ancestor.
    auto current = app.element(AXAttribute::focusedUIElement);
    for (int examined = 1; current; ++examined) {
        if (auto url = webAreaAddress(*current))
            return url;
        if (examined == maxAncestors)
            break;
        current = current->element(AXAttribute::parent);
    }

    struct Entry
    {
        AXElement element;
        int depth;
    };
    QQueue<Entry> queue;
    queue.enqueue({ window, 0 });
    int visited = 0;
    std::optional<QUrl> found;
    while (!queue.isEmpty() && visited < maxVisited) {
        const Entry entry = queue.dequeue();
        ++visited;
        if ((found = webAreaAddress(entry.element)))
            break;
        if (entry.depth <= maxExpandedDepth) {
            for (const auto &child : entry.element.elements(AXAttribute::children))
                queue.enqueue({ child, entry.depth + 1 });
        }
    }
    if (visitedOut)
        *visitedOut = visited;
    return found;
}
