#pragma once

#include "core/store/ClipItem.h"
#include "platform/Accessibility.h"

#include <QFuture>
#include <QThreadPool>

#include <chrono>
#include <optional>

// Reads the focused window's title and its document or web-page address from another
// application's accessibility tree.
//
// All reads of capture happen on one serial worker thread that this object owns (named after
// the bundle identifier with ".ax"): `lookUp` queues a lookup there, and lookups run one at a
// time in the order they were queued. The static functions are the lookup itself and must only
// be called on that thread (or, in tests, on a thread that owns the tree).
//
// Thread: `lookUp` from any thread. Ownership: the application container owns the inspector;
// `accessibility` must outlive it. Destroying it waits for the lookup in progress, which the
// messaging time-out bounds. Never throws: every failure gives an empty result.
class AccessibilityInspector
{
public:
    // Bound on every request to the inspected application.
    static constexpr std::chrono::milliseconds messagingTimeout { 250 };
    // Elements examined on the way up from the focused element (itself included).
    static constexpr int maxAncestors = 25;
    // Children are read only of elements at most this deep below the window.
    static constexpr int maxExpandedDepth = 11;
    // Elements examined by the breadth-first search at most.
    static constexpr int maxVisited = 1500;
    // How long after it was queued a lookup may go on looking for the page behind a hint that
    // names only a site; what is left of it also bounds each request. Well inside the 0.3 s
    // that source resolution waits, so the hint itself is never lost to a slow tree.
    static constexpr std::chrono::milliseconds pageSearchBudget { 200 };

    using Deadline = std::chrono::steady_clock::time_point;

    explicit AccessibilityInspector(Accessibility *accessibility);
    ~AccessibilityInspector();
    AccessibilityInspector(const AccessibilityInspector &) = delete;
    AccessibilityInspector &operator=(const AccessibilityInspector &) = delete;

    Accessibility *accessibility() const { return m_accessibility; }

    // The role of the focused element of application `pid`, as asked before typing into it.
    struct FocusedRole
    {
        // False when the application was asked and did not answer in time.
        bool answered = false;
        // Empty when no element is known to have the focus (the application publishes no
        // accessibility tree, or there is no accessibility bus).
        std::optional<QString> role;
    };
    // Queues `focusedRole(accessibility, pid)` on the worker thread.
    QFuture<FocusedRole> lookUpFocusedRole(qint32 pid);
    static FocusedRole focusedRole(Accessibility &accessibility, qint32 pid);

    // Queues `sourceInfo(pid, urlHint, now + pageSearchBudget)` on the worker thread.
    QFuture<std::optional<SourceInfo>> lookUp(qint32 pid, std::optional<QUrl> urlHint);

    // How long after it was queued a check for a web page may ask the application.
    static constexpr std::chrono::milliseconds webPageCheckBudget { 300 };
    // Queues `showsWebPage(pid, now + webPageCheckBudget)` on the worker thread.
    QFuture<bool> checkForWebPage(qint32 pid);

    // The focused (else main) window's cleaned title with an address: the hint; else the
    // window's document when it is a web page or a file; else the address of a web area found
    // in the window. Empty when there is no window or no address (a title alone is never
    // returned).
    // A hint that names only a site (a bare origin, as Firefox gives) is replaced by the
    // address of the page the window shows when that page is on the same site: the window's
    // document, else a web area found as `webAreaURL` finds one. That search stops at
    // `pageSearchDeadline`, and the hint is kept whenever it finds nothing in time.
    static std::optional<SourceInfo> sourceInfo(Accessibility &accessibility, qint32 pid,
                                                const std::optional<QUrl> &urlHint,
                                                Deadline pageSearchDeadline = Deadline::max());

    // Whether the focused (else main) window of process `pid` shows an http(s) web page: its
    // document is such an address, or a web area with one is found as `webAreaURL` finds one.
    // Requests stop at `deadline`; what was not found by then counts as no web page.
    static bool showsWebPage(Accessibility &accessibility, qint32 pid, Deadline deadline);

    // The http(s) address of a web area: first upwards from the focused element (at most
    // `maxAncestors` elements), then breadth-first through the window (children of elements
    // deeper than `maxExpandedDepth` are never read, at most `maxVisited` elements). `visitedOut`
    // receives the number of elements the breadth-first phase examined.
    static std::optional<QUrl> webAreaURL(const AXElement &window, const AXElement &app,
                                          int *visitedOut = nullptr);

    // Whether `url` is an http(s) address of a whole site: a host and nothing after it but an
    // optional "/".
    static bool isBareOrigin(const QUrl &url);
    // Whether both addresses have the same scheme, host and (effective) port.
    static bool isSameOrigin(const QUrl &a, const QUrl &b);

private:
    Accessibility *m_accessibility;
    QThreadPool m_worker;
};
