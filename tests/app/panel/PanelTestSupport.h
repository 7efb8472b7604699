/*
 * Builds a panel view model over an in-memory clip store, an image store inside a temporary
 * directory, an in-memory pasteboard, fake key sending and accessibility, a manual clock and a
 * real capture coordinator. Tests seed rows with addText, addLink or add, which stamp each clip
 * relative to the clock and upsert it. They then call open or settle, which poll until the view
 * model has no store work pending and both its item list and its row model equal a fresh store
 * fetch for the panel's current query. A recording stack paster, a hide counter and a list of
 * opened URLs expose side effects. Members are initialised in declaration order, and the
 * constructor relies on that order.
 */
#pragma once

#include "app/panel/ClipListModel.h"
#include "app/panel/PanelViewModel.h"
#include "app/panel/StackPaster.h"
#include "core/browse/SearchSyntax.h"
#include "core/capture/CaptureCoordinator.h"
#include "core/paste/PasteService.h"
#include "core/settings/AppSettings.h"
#include "core/settings/SettingsStore.h"
#include "core/store/ClipStore.h"
#include "core/store/ImageStore.h"
#include "platform/Pasteboard.h"
#include "platform/testing/FakeAccessibility.h"
#include "platform/testing/FakeKeySender.h"
#include "platform/testing/InMemoryPasteboard.h"
#include "platform/testing/ManualClock.h"
#include "tests/support/WaitUntil.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>
#include <ostream>

// gtest picks up this overload to print QString values in assertion messages as quoted UTF-8 text
// instead of raw bytes.
inline void PrintTo(const QString &value, std::ostream *os)
{
    *os << '"' << value.toStdString() << '"';
}

namespace panelTest {

using namespace std::chrono_literals;

// Records what the panel asks of the one-by-one paste.
class RecordingStackPaster : public StackPaster
{
public:
    // Each start appends the clips it was given, so runs.size() counts started one-by-one pastes
    // and each entry keeps the clips in the order the panel passed them.
    QList<QList<ClipItem>> runs;
    int initialKeystrokes = 0;
    // Counts every cancel the panel issues; tests expect two of them after an open, a close and a
    // second open.
    int cancels = 0;
    void start(const QList<ClipItem> &clips) override { runs.append(clips); }
    void sendInitialKeystroke() override { ++initialKeystrokes; }
    void cancel() override { ++cancels; }
};

// Hex SHA-256 of the bytes, used as the content hash of seeded clips, so equal content always
// yields the same hash.
inline QString hashOf(const QByteArray &content)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
}

// A panel over a history in memory, with the platform doubles, a clock the test moves and a real
// capture coordinator for deleting.
class PanelFixture : public testing::Test
{
protected:
    // The image store lives in a "data" folder of the temporary directory. The coordinator gets an
    // empty resolver list, 300 ms and the manual clock.
    PanelFixture()
        : images(dir.filePath(QStringLiteral("data")))
        , paste(&pasteboard, images)
        , settings(std::make_unique<MemorySettingsStore>())
        , coordinator(store, images, SourceResolverChain({}, 300ms, &clock),
                      CaptureConfiguration {}, &clock, nullptr)
    {
        // Paste keystrokes and permission checks go to the doubles instead of the system.
        paste.setKeySender(&keys, &accessibility);
        // Registers window 7 and makes it active, so paste keystrokes have a frontmost target.
        keys.addWindow(7, { QStringLiteral("gedit"), QStringLiteral("Gedit") });
        keys.setActive(7);
        // Built last, in the body, because Services holds pointers to members that must already
        // exist; this fixture passes no favicon service.
        viewModel = std::make_unique<PanelViewModel>(
            PanelViewModel::Services { store, images, &paste, &settings, &coordinator, nullptr,
                                       &stackPaster, &clock, &accessibility });
        viewModel->onRequestHide = [this] { ++hides; };
        // Records the URL instead of launching anything, and reports success so the panel carries
        // on as after a real open.
        viewModel->urlOpener = [this](const QUrl &url) {
            opened.append(url);
            return true;
        };
    }

    // Resetting in the body destroys the view model before any member, so it can never outlive the
    // services it points to or the counters its callbacks write.
    ~PanelFixture() override { viewModel.reset(); }

    // Records a text clip last used `minutesAgo` before the clock's time.
    ClipItem addText(const QString &text, int minutesAgo = 0,
                     const std::function<void(ClipItem &)> &change = {})
    {
        ClassifiedContent content;
        content.text = text;
        return add(content, hashOf(text.toUtf8()), minutesAgo, change);
    }

    ClipItem addLink(const QString &address, int minutesAgo = 0)
    {
        ClassifiedContent content;
        content.kind = ClipKind::link;
        content.text = address;
        return add(content, hashOf(address.toUtf8()), minutesAgo, {});
    }

    // A clip with minutesAgo 5 is stamped 300 seconds before clock.now(), so larger values sort
    // further down a newest-first list.
    ClipItem add(const ClassifiedContent &content, const QString &hash, int minutesAgo,
                 const std::function<void(ClipItem &)> &change)
    {
        ClipItem item = ClipItem::make(content, hash, std::nullopt, std::nullopt,
                                       clock.now().addSecs(-60LL * minutesAgo));
        // Lets a test set fields such as the HTML, the source or the pinned flag before the row is
        // written.
        if (change)
            change(item);
        // The returned item carries the id the store assigned, which later calls dereference.
        item = store->upsert(item);
        // upsert keeps a few fields of a new row as given; the rest is set after.
        if (item.isPinned)
            store->setPinned(*item.id, true);
        // The returned copy is not re-read after setPinned.
        return item;
    }

    // The rows the store gives for what the panel shows now.
    QList<ClipItem> expectedItems() const
    {
        // Uses the manual clock and the system time zone, so the expected rows stay the same for
        // the whole wait.
        return store->fetch(SearchSyntax::query(
            viewModel->query(), viewModel->filter(), viewModel->limit(), viewModel->collectionID(),
            viewModel->sortOrder(), clock.now(), QTimeZone::systemTimeZone()));
    }

    // Lets the list catch up with the store.
    bool settle()
    {
        // Waiting only for pending work to reach zero would not be enough: a result may be fetched
        // but not yet applied to items or to the row model. The function returns false if
        // waitUntil gives up.
        return waitUntil([this] {
            return viewModel->pendingStoreWork() == 0 && viewModel->items() == expectedItems()
                && modelMatchesItems();
        });
    }

    bool open()
    {
        // Returns settle's result so callers can ASSERT that the first list arrived.
        viewModel->activate();
        return settle();
    }

    // Compares the row count, then each row's ClipIDRole with the item at the same index; an item
    // without an id compares as -1.
    bool modelMatchesItems() const
    {
        const ClipListModel *rows = viewModel->rows();
        if (rows->rowCount() != viewModel->items().size())
            return false;
        for (int i = 0; i < rows->rowCount(); ++i) {
            if (rows->data(rows->index(i), ClipListModel::ClipIDRole).toLongLong()
                != viewModel->items().at(i).id.value_or(-1))
                return false;
        }
        return true;
    }

    QVariant role(int row, ClipListModel::Role role) const
    {
        return viewModel->rows()->data(viewModel->rows()->index(row), role);
    }

    // Returns the plain-text entry of the most recent pasteboard write, or an empty string when
    // there was no write or no such entry.
    QString clipboardText() const
    {
        for (const PasteboardEntry &entry : pasteboard.lastWrite()) {
            if (entry.type == u"text/plain;charset=utf-8")
                return QString::fromUtf8(entry.bytes);
        }
        return {};
    }

    // Re-reads the row by id and gives nullopt once it is deleted; the item must already have an
    // id.
    std::optional<ClipItem> stored(const ClipItem &item) const { return store->item(*item.id); }

    // Declared before images because the image store's path is taken from it.
    QTemporaryDir dir;
    // Shared with the view model through Services.
    std::shared_ptr<ClipStore> store = ClipStore::inMemory();
    ImageStore images;
    InMemoryPasteboard pasteboard;
    FakeKeySender keys;
    FakeAccessibility accessibility;
    PasteService paste;
    AppSettings settings;
    // Moves only when a test advances it, so lastUsedAt can be compared with clock.now() exactly.
    ManualClock clock { QDateTime(QDate(2026, 12, 13), QTime(9, 30), QTimeZone::utc()) };
    CaptureCoordinator coordinator;
    RecordingStackPaster stackPaster;
    std::unique_ptr<PanelViewModel> viewModel;
    int hides = 0;
    QList<QUrl> opened;
};

} // namespace panelTest
