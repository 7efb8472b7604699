#include "core/capture/AccessibilityInspector.h"

#include "core/capture/BrowserTitleCleaner.h"
#include "core/store/BuildInfo.h"

#include <QQueue>
#include <QtConcurrent/QtConcurrentRun>

namespace {

const QString focusedWindow = QStringLiteral("AXFocusedWindow");
const QString mainWindow = QStringLiteral("AXMainWindow");
const QString titleAttribute = QStringLiteral("AXTitle");
const QString documentAttribute = QStringLiteral("AXDocument");
const QString focusedElement = QStringLiteral("AXFocusedUIElement");
const QString roleAttribute = QStringLiteral("AXRole");
const QString urlAttribute = QStringLiteral("AXURL");
const QString parentAttribute = QStringLiteral("AXParent");
const QString childrenAttribute = QStringLiteral("AXChildren");
const QString webAreaRole = QStringLiteral("AXWebArea");

bool isWebScheme(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// The element's address when it is a web area showing an http(s) page.
std::optional<QUrl> webAreaAddress(const AXElement &element)
{
    if (element.string(roleAttribute) != webAreaRole)
        return std::nullopt;
    const auto url = element.url(urlAttribute);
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

    auto window = app.element(focusedWindow);
    if (!window)
        window = app.element(mainWindow);
    if (!window)
        return std::nullopt;

    std::optional<QString> title;
    if (const auto raw = window->string(titleAttribute))
        title = BrowserTitleCleaner::clean(*raw);

    std::optional<QUrl> url = urlHint;
    if (!url) {
        if (const auto document = window->string(documentAttribute)) {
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
    auto current = app.element(focusedElement);
    for (int examined = 1; current; ++examined) {
        if (auto url = webAreaAddress(*current))
            return url;
        if (examined == maxAncestors)
            break;
        current = current->element(parentAttribute);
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
            for (const auto &child : entry.element.elements(childrenAttribute))
                queue.enqueue({ child, entry.depth + 1 });
        }
    }
    if (visitedOut)
        *visitedOut = visited;
    return found;
}
