#include "core/capture/AccessibilityInspector.h"

#include "core/capture/AccessibilityResolver.h"
#include "core/capture/PasteboardMetadataResolver.h"
#include "core/capture/SourceResolverChain.h"
#include "platform/testing/FakeAccessibility.h"
#include "platform/testing/ManualClock.h"
#include "tests/core/capture/CaptureTestSupport.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>
#include <thread>

using namespace std::chrono_literals;

namespace {

const qint32 pid = 4242;
const QUrl pageURL(QStringLiteral("https://docs.example/guide"));

using Node = std::shared_ptr<FakeAXNode>;

Node webArea(const QUrl &url)
{
    auto node = FakeAXNode::make();
    node->set(AXAttribute::role, AXRole::webArea);
    node->set(AXAttribute::url, url);
    return node;
}

Node group()
{
    auto node = FakeAXNode::make();
    node->set(AXAttribute::role, AXRole::group);
    return node;
}

// An application with one focused window titled `title`.
struct Tree
{
    Node app = FakeAXNode::make();
    Node window = FakeAXNode::make();

    explicit Tree(const std::optional<QString> &title = QStringLiteral("Guide - Google Chrome"))
    {
        if (title)
            window->set(AXAttribute::title, *title);
        app->set(AXAttribute::focusedWindow, std::shared_ptr<AXNode>(window));
    }
};

// A chain of `length` nested groups under `top`; returns the deepest.
Node nest(const Node &top, int length)
{
    Node current = top;
    for (int i = 0; i < length; ++i) {
        auto child = group();
        current->addChild(child);
        current = child;
    }
    return current;
}

TEST(AccessibilityInspector, SourceInfoFromWindow)
{
    struct Row
    {
        const char *name;
        std::function<void(Tree &)> build;
        std::optional<QUrl> hint;
        std::optional<SourceInfo> expected;
    };
    const Row rows[] = {
        { "hint with cleaned title", [](Tree &) {}, pageURL,
          SourceInfo { pageURL, QStringLiteral("Guide") } },
        { "file document",
          [](Tree &t) {
              t.window->set(AXAttribute::document, QStringLiteral("file:///home/u/plan.odt"));
          },
          std::nullopt,
          SourceInfo { QUrl(QStringLiteral("file:///home/u/plan.odt")), QStringLiteral("Guide") } },
        { "web document",
          [](Tree &t) {
              t.window->set(AXAttribute::document, QStringLiteral("HTTPS://docs.example/guide"));
          },
          std::nullopt,
          SourceInfo { QUrl(QStringLiteral("HTTPS://docs.example/guide")),
                       QStringLiteral("Guide") } },
        { "other document scheme falls to web area",
          [](Tree &t) {
              t.window->set(AXAttribute::document, QStringLiteral("ftp://files.example/a"));
              t.window->addChild(webArea(pageURL));
          },
          std::nullopt, SourceInfo { pageURL, QStringLiteral("Guide") } },
        { "title alone is no source", [](Tree &) {}, std::nullopt, std::nullopt },
        { "main window when none is focused",
          [](Tree &t) {
              t.app->fail(AXAttribute::focusedWindow, AXError::noValue);
              t.app->set(AXAttribute::mainWindow, std::shared_ptr<AXNode>(t.window));
          },
          pageURL, SourceInfo { pageURL, QStringLiteral("Guide") } },
        { "no window at all",
          [](Tree &t) { t.app->fail(AXAttribute::focusedWindow, AXError::cannotComplete); },
          pageURL, std::nullopt },
        { "untitled window keeps no title",
          [](Tree &t) { t.window->set(AXAttribute::title, AXOtherValue {}); }, pageURL,
          SourceInfo { pageURL, std::nullopt } },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Tree tree;
        row.build(tree);
        FakeAccessibility accessibility;
        accessibility.setApplication(pid, tree.app);
        EXPECT_EQ(AccessibilityInspector::sourceInfo(accessibility, pid, row.hint), row.expected);
        EXPECT_EQ(tree.app->messagingTimeout(), std::optional(250ms));
    }
}

TEST(AccessibilityInspector, WebAreaFoundUpwardsFromFocus)
{
    Tree tree;
    auto area = webArea(pageURL);
    const Node focus = nest(area, 24); // the web area is the 25th element examined
    tree.app->set(AXAttribute::focusedUIElement, std::shared_ptr<AXNode>(focus));
    int visited = -1;
    EXPECT_EQ(
        AccessibilityInspector::webAreaURL(AXElement(tree.window), AXElement(tree.app), &visited),
        std::optional(pageURL));
    EXPECT_EQ(visited, -1) << "the breadth-first phase did not run";
}

TEST(AccessibilityInspector, UpwardWalkStopsAfterTwentyFiveElements)
{
    Tree tree;
    auto area = webArea(pageURL);
    const Node focus = nest(area, 25);
    tree.app->set(AXAttribute::focusedUIElement, std::shared_ptr<AXNode>(focus));
    EXPECT_EQ(AccessibilityInspector::webAreaURL(AXElement(tree.window), AXElement(tree.app)),
              std::nullopt);
    EXPECT_EQ(area->readCount(), 0);
}

TEST(AccessibilityInspector, BreadthFirstSearchBounds)
{
    struct Row
    {
        const char *name;
        int depth; // depth of the web area below the window
        bool found;
    };
    for (const Row row :
         { Row { "depth 12 is reached", 12, true }, Row { "depth 13 is not", 13, false } }) {
        SCOPED_TRACE(row.name);
        Tree tree;
        nest(tree.window, row.depth - 1)->addChild(webArea(pageURL));
        int visited = 0;
        const auto url = AccessibilityInspector::webAreaURL(AXElement(tree.window),
                                                            AXElement(tree.app), &visited);
        EXPECT_EQ(url.has_value(), row.found);
        EXPECT_EQ(visited, row.found ? row.depth + 1 : row.depth);
    }
}

TEST(AccessibilityInspector, BreadthFirstSearchGivesUpAfter1500Elements)
{
    Tree tree;
    for (int i = 0; i < 1600; ++i)
        tree.window->addChild(group());
    tree.window->addChild(webArea(pageURL));
    int visited = 0;
    EXPECT_EQ(
        AccessibilityInspector::webAreaURL(AXElement(tree.window), AXElement(tree.app), &visited),
        std::nullopt);
    EXPECT_EQ(visited, 1500);
}

TEST(AccessibilityInspector, OnlyHttpWebAreasCount)
{
    Tree tree;
    tree.window->addChild(webArea(QUrl(QStringLiteral("about:blank"))));
    auto stringURL = FakeAXNode::make();
    stringURL->set(AXAttribute::role, AXRole::webArea);
    stringURL->set(AXAttribute::url, QStringLiteral("http://second.example/"));
    tree.window->addChild(stringURL);
    EXPECT_EQ(AccessibilityInspector::webAreaURL(AXElement(tree.window), AXElement(tree.app)),
              std::optional(QUrl(QStringLiteral("http://second.example/"))));
}

QUrl url(const char *text)
{
    return QUrl(QString::fromLatin1(text));
}

TEST(AccessibilityInspector, SiteHintTakesTheAddressOfThePageOnThatSite)
{
    struct Row
    {
        const char *name;
        QUrl hint;
        std::function<void(Tree &)> build;
        QUrl expected;
    };
    const QUrl local = url("http://127.0.0.1:8123/docs/page.html?lang=en#part");
    const auto area = [](const QUrl &address) {
        return [address](Tree &t) { t.window->addChild(webArea(address)); };
    };
    const Row rows[] = {
        { "origin of the page", url("http://127.0.0.1:8123"), area(local), local },
        { "origin with a slash", url("https://docs.example/"), area(pageURL), pageURL },
        { "explicit default port", url("https://docs.example:443"), area(pageURL), pageURL },
        { "host in capitals", url("https://DOCS.example"), area(pageURL), pageURL },
        { "page of another site", url("https://other.example"), area(pageURL),
          url("https://other.example") },
        { "page on another port", url("http://127.0.0.1:9000"), area(local),
          url("http://127.0.0.1:9000") },
        { "page over another scheme", url("http://docs.example"), area(pageURL),
          url("http://docs.example") },
        { "hint with a path", url("https://docs.example/other"), area(pageURL),
          url("https://docs.example/other") },
        { "hint with a query", url("https://docs.example/?q=1"), area(pageURL),
          url("https://docs.example/?q=1") },
        { "hint with a fragment", url("https://docs.example/#top"), area(pageURL),
          url("https://docs.example/#top") },
        { "hint with user info", url("https://me@docs.example"), area(pageURL),
          url("https://me@docs.example") },
        { "window document on the site", url("https://docs.example"),
          [](Tree &t) {
              t.window->set(AXAttribute::document, QStringLiteral("https://docs.example/guide"));
          },
          pageURL },
        { "frame of another site around the focus is passed over", url("https://docs.example"),
          [](Tree &t) {
              auto page = webArea(pageURL);
              auto frame = webArea(url("https://ads.example/frame"));
              t.window->addChild(page);
              page->addChild(frame);
              t.app->set(AXAttribute::focusedUIElement, std::shared_ptr<AXNode>(nest(frame, 2)));
          },
          pageURL },
        { "no page in the window", url("https://docs.example"), [](Tree &) {},
          url("https://docs.example") },
        { "tree does not answer", url("https://docs.example"),
          [](Tree &t) {
              t.app->fail(AXAttribute::focusedUIElement, AXError::cannotComplete);
              t.window->fail(AXAttribute::children, AXError::cannotComplete);
          },
          url("https://docs.example") },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Tree tree;
        row.build(tree);
        FakeAccessibility accessibility;
        accessibility.setApplication(pid, tree.app);
        EXPECT_EQ(AccessibilityInspector::sourceInfo(accessibility, pid, row.hint),
                  std::optional(SourceInfo { row.expected, QStringLiteral("Guide") }));
    }
}

TEST(AccessibilityInspector, HintWithAPathIsNotCheckedAgainstTheTree)
{
    Tree tree;
    tree.window->addChild(webArea(pageURL));
    FakeAccessibility accessibility;
    accessibility.setApplication(pid, tree.app);
    AccessibilityInspector::sourceInfo(accessibility, pid, url("https://docs.example/a"));
    EXPECT_EQ(tree.window->readCount(), 1) << "only the title is read";
}

// An element that takes `delay` to answer each read, like an application busy elsewhere.
class SlowNode : public AXNode
{
public:
    SlowNode(Node inner, std::chrono::milliseconds delay)
        : m_inner(std::move(inner))
        , m_delay(delay)
    { }

    AXAttributeResult attribute(AXAttribute name) override
    {
        std::this_thread::sleep_for(m_delay);
        return m_inner->attribute(name);
    }
    void setMessagingTimeout(std::chrono::milliseconds timeout) override
    {
        m_inner->setMessagingTimeout(timeout);
    }

private:
    Node m_inner;
    std::chrono::milliseconds m_delay;
};

TEST(AccessibilityInspector, PageSearchGivesUpAtItsDeadlineAndKeepsTheHint)
{
    const QUrl site = url("https://docs.example");
    Tree tree;
    QList<std::shared_ptr<AXNode>> children;
    for (int i = 0; i < 20; ++i)
        children.append(std::make_shared<SlowNode>(group(), 10ms));
    auto area = webArea(pageURL);
    children.append(area);
    tree.window->set(AXAttribute::children, children);
    FakeAccessibility accessibility;
    accessibility.setApplication(pid, tree.app);

    struct Row
    {
        const char *name;
        std::chrono::milliseconds budget;
    };
    for (const Row row : { Row { "deadline already passed", -1ms }, Row { "slow tree", 40ms } }) {
        SCOPED_TRACE(row.name);
        const auto deadline = std::chrono::steady_clock::now() + row.budget;
        EXPECT_EQ(AccessibilityInspector::sourceInfo(accessibility, pid, site, deadline),
                  std::optional(SourceInfo { site, QStringLiteral("Guide") }));
        EXPECT_EQ(area->readCount(), 0);
        EXPECT_LE(tree.app->messagingTimeout(),
                  std::optional(row.budget > 0ms ? row.budget : 250ms))
            << "no request may outlast the deadline";
    }
    EXPECT_EQ(AccessibilityInspector::sourceInfo(accessibility, pid, site),
              std::optional(SourceInfo { pageURL, QStringLiteral("Guide") }))
        << "found without a deadline";
}

// Whether the active window shows a web page, for the links that a page could have opened.
TEST(AccessibilityInspector, ShowsWebPageOnlyForAnHttpPageFoundInTime)
{
    const auto later = [] { return std::chrono::steady_clock::now() + 1s; };
    struct Row
    {
        const char *name;
        std::function<void(Tree &)> build;
        std::function<AccessibilityInspector::Deadline()> deadline;
        bool expected;
    };
    const Row rows[] = {
        { "web area below the window",
          [](Tree &t) { nest(t.window, 3)->addChild(webArea(pageURL)); }, later, true },
        { "web document of the window",
          [](Tree &t) {
              t.window->set(AXAttribute::document, QStringLiteral("http://a.example/"));
          },
          later, true },
        { "main window when none is focused",
          [](Tree &t) {
              t.app->fail(AXAttribute::focusedWindow, AXError::noValue);
              t.app->set(AXAttribute::mainWindow, std::shared_ptr<AXNode>(t.window));
              t.window->addChild(webArea(pageURL));
          },
          later, true },
        // An editor or a chat program built on a web engine shows its own files, not a site.
        { "web area of a local file",
          [](Tree &t) { t.window->addChild(webArea(url("file:///usr/share/app/index.html"))); },
          later, false },
        { "file document",
          [](Tree &t) {
              t.window->set(AXAttribute::document, QStringLiteral("file:///home/u/plan.odt"));
          },
          later, false },
        { "no web area", [](Tree &t) { nest(t.window, 4); }, later, false },
        { "no window",
          [](Tree &t) { t.app->fail(AXAttribute::focusedWindow, AXError::cannotComplete); }, later,
          false },
        { "deadline passed before the first request",
          [](Tree &t) { t.window->addChild(webArea(pageURL)); },
          [] { return std::chrono::steady_clock::now() - 1ms; }, false },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Tree tree;
        row.build(tree);
        FakeAccessibility accessibility;
        accessibility.setApplication(pid, tree.app);
        EXPECT_EQ(AccessibilityInspector::showsWebPage(accessibility, pid, row.deadline()),
                  row.expected);
    }

    // A tree too slow to answer in time counts as no web page, and no request outlasts the
    // check's budget.
    Tree slow;
    QList<std::shared_ptr<AXNode>> children;
    for (int i = 0; i < 5; ++i)
        children.append(std::make_shared<SlowNode>(group(), 10ms));
    children.append(webArea(pageURL));
    slow.window->set(AXAttribute::children, children);
    Tree quick;
    quick.window->addChild(webArea(pageURL));
    FakeAccessibility accessibility;
    accessibility.setApplication(pid, slow.app);
    accessibility.setApplication(pid + 1, quick.app);
    EXPECT_FALSE(AccessibilityInspector::showsWebPage(accessibility, pid,
                                                      std::chrono::steady_clock::now() + 40ms));
    EXPECT_LE(slow.app->messagingTimeout(), std::optional(40ms));

    AccessibilityInspector inspector(&accessibility);
    EXPECT_TRUE(captureTest::result(inspector.checkForWebPage(pid + 1)));
    EXPECT_NE(quick.window->lastReadThread(), QThread::currentThread()) << "on the worker";
}

TEST(AccessibilityInspector, LookupsRunOnOneWorkerThread)
{
    Tree first;
    Tree second;
    FakeAccessibility accessibility;
    accessibility.setApplication(1, first.app);
    accessibility.setApplication(2, second.app);
    AccessibilityInspector inspector(&accessibility);
    EXPECT_EQ(captureTest::result(inspector.lookUp(1, pageURL)),
              std::optional(SourceInfo { pageURL, QStringLiteral("Guide") }));
    captureTest::result(inspector.lookUp(2, pageURL));
    ASSERT_NE(first.window->lastReadThread(), nullptr);
    EXPECT_NE(first.window->lastReadThread(), QThread::currentThread());
    EXPECT_EQ(first.window->lastReadThread(), second.window->lastReadThread());
}

TEST(AccessibilityResolver, AsksNothingWithoutTrust)
{
    Tree tree;
    FakeAccessibility accessibility;
    accessibility.setApplication(pid, tree.app);
    AccessibilityInspector inspector(&accessibility);
    AccessibilityResolver resolver(&accessibility, &inspector);
    PasteboardSnapshot snapshot;
    snapshot.sourceURLHint = pageURL;
    const SourceApp app { QStringLiteral("org.chromium.Chromium"), QStringLiteral("Chromium"),
                          pid };

    accessibility.setTrusted(false);
    EXPECT_EQ(QCoro::waitFor(resolver.resolve(app, snapshot)), std::nullopt);
    EXPECT_EQ(accessibility.applicationRequests(), 0);
    EXPECT_EQ(accessibility.promptedTrustQueries(), 0);

    accessibility.setTrusted(true);
    EXPECT_EQ(QCoro::waitFor(resolver.resolve(app, snapshot)),
              std::optional(SourceInfo { pageURL, QStringLiteral("Guide") }));
}

// The program's chain (the accessibility lookup, then the clipboard's hint) over a tree.
struct ChainOverTree
{
    explicit ChainOverTree(Tree &tree) { accessibility.setApplication(pid, tree.app); }

    FakeAccessibility accessibility;
    AccessibilityInspector inspector { &accessibility };
    ManualClock clock;
    const SourceResolverChain chain {
        { std::make_shared<AccessibilityResolver>(&accessibility, &inspector),
          std::make_shared<PasteboardMetadataResolver>() },
        300ms, &clock
    };
};

TEST(SourceResolverChain, HintWithTitleWhenTrustedAndWithoutTitleOtherwise)
{
    Tree tree;
    ChainOverTree over(tree);
    const SourceResolverChain &chain = over.chain;
    FakeAccessibility &accessibility = over.accessibility;
    PasteboardSnapshot snapshot;
    snapshot.sourceURLHint = pageURL;
    const SourceApp app { QStringLiteral("google-chrome"), QStringLiteral("Google Chrome"), pid };

    EXPECT_EQ(QCoro::waitFor(chain.resolve(app, snapshot)),
              std::optional(SourceInfo { pageURL, QStringLiteral("Guide") }));
    accessibility.setTrusted(false);
    EXPECT_EQ(QCoro::waitFor(chain.resolve(app, snapshot)),
              std::optional(SourceInfo { pageURL, std::nullopt }));
}

TEST(SourceResolverChain, SiteHintBecomesThePageWhenTheTreeShowsIt)
{
    const QUrl site = url("https://docs.example");
    Tree tree(QStringLiteral("Guide — Mozilla Firefox"));
    tree.window->addChild(webArea(pageURL));
    ChainOverTree over(tree);
    const SourceResolverChain &chain = over.chain;
    FakeAccessibility &accessibility = over.accessibility;
    PasteboardSnapshot snapshot;
    snapshot.sourceURLHint = site;
    const SourceApp app { QStringLiteral("firefox-esr"), QStringLiteral("Firefox ESR"), pid };

    EXPECT_EQ(QCoro::waitFor(chain.resolve(app, snapshot)),
              std::optional(SourceInfo { pageURL, QStringLiteral("Guide") }));
    // Without a window (no X server) or without trust, the site is kept as the clipboard gave it.
    tree.app->fail(AXAttribute::focusedWindow, AXError::failure);
    EXPECT_EQ(QCoro::waitFor(chain.resolve(app, snapshot)),
              std::optional(SourceInfo { site, std::nullopt }));
    accessibility.setTrusted(false);
    EXPECT_EQ(QCoro::waitFor(chain.resolve(app, snapshot)),
              std::optional(SourceInfo { site, std::nullopt }));
}

// Before a snippet is typed: a silent application must not pass for one without a password
// field, while an application without any tree has none to report.
TEST(AccessibilityInspector, FocusedRoleTellsNoAnswerFromNoElement)
{
    using Role = AccessibilityInspector::FocusedRole;
    struct Case
    {
        const char *name;
        std::function<void(FakeAXNode &app, FakeAXNode &field)> tree;
        Role expected;
    };
    const QList<Case> cases {
        { "password field",
          [](FakeAXNode &, FakeAXNode &field) {
              field.set(AXAttribute::role, AXRole::secureTextField);
          },
          { true, AXRole::secureTextField } },
        { "text field",
          [](FakeAXNode &, FakeAXNode &field) { field.set(AXAttribute::role, AXRole::textField); },
          { true, AXRole::textField } },
        { "nothing focused",
          [](FakeAXNode &app, FakeAXNode &) {
              app.fail(AXAttribute::focusedUIElement, AXError::noValue);
          },
          { true, std::nullopt } },
        { "no accessibility tree",
          [](FakeAXNode &app, FakeAXNode &) {
              app.fail(AXAttribute::focusedUIElement, AXError::failure);
          },
          { true, std::nullopt } },
        { "application silent",
          [](FakeAXNode &app, FakeAXNode &) {
              app.fail(AXAttribute::focusedUIElement, AXError::cannotComplete);
          },
          { false, std::nullopt } },
        { "field silent",
          [](FakeAXNode &, FakeAXNode &field) {
              field.fail(AXAttribute::role, AXError::cannotComplete);
          },
          { false, std::nullopt } },
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        auto field = FakeAXNode::make();
        auto app = FakeAXNode::make();
        app->set(AXAttribute::focusedUIElement, std::shared_ptr<AXNode>(field));
        row.tree(*app, *field);
        FakeAccessibility accessibility;
        accessibility.setApplication(pid, app);
        const Role role = AccessibilityInspector::focusedRole(accessibility, pid);
        EXPECT_EQ(role.answered, row.expected.answered);
        EXPECT_EQ(role.role, row.expected.role);
        EXPECT_EQ(app->messagingTimeout(), AccessibilityInspector::messagingTimeout);
    }
}

} // namespace
