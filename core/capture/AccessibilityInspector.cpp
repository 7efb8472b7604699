/*
 * Reads other applications' accessibility trees on one dedicated worker thread. Each public
 * `lookUp…`/`check…` call fixes its deadline when queued and runs a static function on the pool.
 * `Search` carries the application element, an optional filter on addresses and that deadline, and
 * shrinks each request's messaging time-out to the time left. It first climbs from the focused
 * element, then goes breadth-first through the window, and returns the first accepted http(s) web
 * area. `sourceInfo`, `showsWebPage` and `focusedRole` build on these reads.
 */
#include "core/capture/AccessibilityInspector.h"

#include "core/capture/BrowserTitleCleaner.h"
#include "core/store/BuildInfo.h"

#include <QQueue>
#include <QtConcurrent/QtConcurrentRun>

#include <functional>

namespace {

using Deadline = AccessibilityInspector::Deadline;

bool isWebScheme(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    // Only http and https count as web pages. File and other schemes are left to the callers that
    // accept them.
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// Which web areas a search accepts, and until when it may ask the application.
class Search
{
public:
    Search(AXElement app, std::function<bool(const QUrl &)> accepts, Deadline deadline)
        : m_app(std::move(app))
        , m_accepts(std::move(accepts))
        , m_deadline(deadline)
    { }

    // Whether another request may be made. Bounds it by the time left, so that the last one
    // cannot run past the deadline.
    bool mayAsk()
    {
        // An unbounded search never touches the time-out, so whatever the caller set on the
        // application stays in force.
        if (m_deadline == Deadline::max())
            return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            m_deadline - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds::zero()) {
            m_expired = true;
            return false;
        }
        // Example: with 80 ms left the time-out becomes 80 ms; with 400 ms left it stays at the
        // 250 ms cap.
        m_app.setMessagingTimeout(std::min(AccessibilityInspector::messagingTimeout, left));
        return true;
    }

    // The element's address when it is a web area showing an http(s) page this search accepts.
    std::optional<QUrl> webAreaAddress(const AXElement &element)
    {
        // Two requests follow (role, then address), so time is checked before each.
        // Short-circuiting skips the second check when the role is not a web area.
        if (!mayAsk() || element.string(AXAttribute::role) != AXRole::webArea || !mayAsk())
            return std::nullopt;
        const auto url = element.url(AXAttribute::url);
        // With no filter, any http(s) web area is accepted.
        if (url && isWebScheme(*url) && (!m_accepts || m_accepts(*url)))
            return url;
        return std::nullopt;
    }

    std::optional<QUrl> run(const AXElement &window, int *visitedOut);

private:
    AXElement m_app;
    std::function<bool(const QUrl &)> m_accepts;
    Deadline m_deadline;
    bool m_expired = false;
};

std::optional<QUrl> Search::run(const AXElement &window, int *visitedOut)
{
    using Inspector = AccessibilityInspector;
    // Upwards from the focus: the page the user is working in is usually an ancestor.
    auto current = mayAsk() ? m_app.element(AXAttribute::focusedUIElement) : std::nullopt;
    // The focused element counts as the first examined, so at most `maxAncestors` elements are
    // read. A failed `mayAsk` sets `m_expired`, which also keeps the breadth-first phase from
    // starting.
    for (int examined = 1; current && !m_expired; ++examined) {
        if (auto url = webAreaAddress(*current))
            return url;
        if (examined == Inspector::maxAncestors || !mayAsk())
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
    // The window is at depth 0. Elements at depth `maxExpandedDepth + 1` are still examined, but
    // their children are never read. `visited` includes the element that was found.
    while (!queue.isEmpty() && visited < Inspector::maxVisited && !m_expired) {
        const Entry entry = queue.dequeue();
        ++visited;
        // The assignment keeps the address in `found` for the return below.
        if ((found = webAreaAddress(entry.element)))
            break;
        if (entry.depth <= Inspector::maxExpandedDepth && mayAsk()) {
            for (const auto &child : entry.element.elements(AXAttribute::children))
                queue.enqueue({ child, entry.depth + 1 });
        }
    }
    if (visitedOut)
        *visitedOut = visited;
    return found;
}

// The address of the page on the same site as `origin` that the window shows.
std::optional<QUrl> pageOnSite(const AXElement &window, const AXElement &app, const QUrl &origin,
                               Deadline deadline)
{
    // Capturing `origin` by reference is fine because `search` and the lambda die before this
    // function returns.
    const auto onSite = [&origin](const QUrl &url) {
        return AccessibilityInspector::isSameOrigin(url, origin);
    };
    Search search(app, onSite, deadline);
    if (!search.mayAsk())
        return std::nullopt;
    // A single request for the window's document often answers before any tree walk is needed.
    if (const auto document = window.string(AXAttribute::document)) {
        const QUrl parsed(*document, QUrl::StrictMode);
        if (parsed.isValid() && onSite(parsed))
            return parsed;
    }
    return search.run(window, nullptr);
}

} // namespace

AccessibilityInspector::AccessibilityInspector(Accessibility *accessibility)
    : m_accessibility(accessibility)
{
    m_worker.setObjectName(QString(BuildInfo::bundleIdentifier) + QStringLiteral(".ax"));
    // A single thread makes queued lookups run one at a time, in queue order.
    m_worker.setMaxThreadCount(1);
    // The same thread for the life of the inspector: accessibility clients are not meant to be
    // used from several threads.
    m_worker.setExpiryTimeout(-1);
}

AccessibilityInspector::~AccessibilityInspector()
{
    // Waits for queued and running lookups, which use `m_accessibility` through a captured raw
    // pointer.
    m_worker.waitForDone();
}

QFuture<std::optional<SourceInfo>> AccessibilityInspector::lookUp(qint32 pid,
                                                                  std::optional<QUrl> urlHint)
{
    Accessibility *accessibility = m_accessibility;
    // The deadline starts counting at queue time, so time spent waiting behind earlier lookups
    // uses up the budget.
    const Deadline deadline = std::chrono::steady_clock::now() + pageSearchBudget;
    return QtConcurrent::run(&m_worker, [accessibility, pid, urlHint, deadline] {
        return sourceInfo(*accessibility, pid, urlHint, deadline);
    });
}

QFuture<AccessibilityInspector::FocusedRole> AccessibilityInspector::lookUpFocusedRole(qint32 pid)
{
    Accessibility *accessibility = m_accessibility;
    return QtConcurrent::run(&m_worker,
                             [accessibility, pid] { return focusedRole(*accessibility, pid); });
}

AccessibilityInspector::FocusedRole
AccessibilityInspector::focusedRole(Accessibility &accessibility, qint32 pid)
{
    const AXElement app = accessibility.applicationElement(pid);
    app.setMessagingTimeout(messagingTimeout);
    // An invalid application element counts as answered with no role; only a time-out
    // (`cannotComplete`) is reported as unanswered.
    if (!app.isValid())
        return { true, std::nullopt };
    const AXAttributeResult focused = app.ref()->attribute(AXAttribute::focusedUIElement);
    const auto *node = std::get_if<std::shared_ptr<AXNode>>(&focused.value);
    // The time-out check comes first, so a slow application is reported as unanswered rather than
    // as having no focus.
    if (focused.error == AXError::cannotComplete)
        return { false, std::nullopt };
    if (focused.error != AXError::success || !node || !*node)
        return { true, std::nullopt };
    const AXAttributeResult role = (*node)->attribute(AXAttribute::role);
    if (role.error == AXError::cannotComplete)
        return { false, std::nullopt };
    if (const auto *text = std::get_if<QString>(&role.value);
        role.error == AXError::success && text)
        return { true, *text };
    return { true, std::nullopt };
}

QFuture<bool> AccessibilityInspector::checkForWebPage(qint32 pid)
{
    Accessibility *accessibility = m_accessibility;
    const Deadline deadline = std::chrono::steady_clock::now() + webPageCheckBudget;
    return QtConcurrent::run(&m_worker, [accessibility, pid, deadline] {
        return showsWebPage(*accessibility, pid, deadline);
    });
}

bool AccessibilityInspector::showsWebPage(Accessibility &accessibility, qint32 pid,
                                          Deadline deadline)
{
    const AXElement app = accessibility.applicationElement(pid);
    Search search(app, {}, deadline);
    if (!search.mayAsk())
        return false;
    // The focused window is preferred; the main window is asked only when there is no focused one
    // and time remains.
    auto window = app.element(AXAttribute::focusedWindow);
    if (!window && search.mayAsk())
        window = app.element(AXAttribute::mainWindow);
    if (!window || !search.mayAsk())
        return false;
    if (const auto document = window->string(AXAttribute::document)) {
        const QUrl parsed(*document, QUrl::StrictMode);
        if (parsed.isValid() && isWebScheme(parsed))
            return true;
    }
    return search.run(*window, nullptr).has_value();
}

std::optional<SourceInfo> AccessibilityInspector::sourceInfo(Accessibility &accessibility,
                                                             qint32 pid,
                                                             const std::optional<QUrl> &urlHint,
                                                             Deadline pageSearchDeadline)
{
    const AXElement app = accessibility.applicationElement(pid);
    // This sets the cap for the requests made here. The deadline-bound search in `pageOnSite`
    // narrows it further per request.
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
    // WORKAROUND: Firefox puts only the page's origin into its clipboard hint
    // (text/x-moz-url-priv); the page's whole address is in its accessibility tree.
    if (url && isBareOrigin(*url)) {
        if (auto page = pageOnSite(*window, app, *url, pageSearchDeadline))
            url = page;
    }
    if (!url) {
        if (const auto document = window->string(AXAttribute::document)) {
            const QUrl parsed(*document, QUrl::StrictMode);
            // Unlike the web-area search, a local file document is accepted here as a source.
            if (parsed.isValid() && !parsed.isEmpty()
                && (isWebScheme(parsed) || parsed.isLocalFile()))
                url = parsed;
        }
    }
    // This search has no deadline and is bounded only by the per-request time-out and the ancestor
    // and visit limits.
    if (!url)
        url = webAreaURL(*window, app);
    if (!url)
        return std::nullopt;
    return SourceInfo { url, title };
}

std::optional<QUrl> AccessibilityInspector::webAreaURL(const AXElement &window,
                                                       const AXElement &app, int *visitedOut)
{
    return Search(app, {}, Deadline::max()).run(window, visitedOut);
}

bool AccessibilityInspector::isBareOrigin(const QUrl &url)
{
    return url.isValid() && isWebScheme(url) && !url.host().isEmpty() && url.userInfo().isEmpty()
        && (url.path().isEmpty() || url.path() == QLatin1String("/")) && !url.hasQuery()
        && !url.hasFragment();
}

bool AccessibilityInspector::isSameOrigin(const QUrl &a, const QUrl &b)
{
    const QString scheme = a.scheme().toLower();
    if (!isWebScheme(a) || scheme != b.scheme().toLower())
        return false;
    const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
    return a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && a.port(defaultPort) == b.port(defaultPort);
}
