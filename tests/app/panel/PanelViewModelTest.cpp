// The panel's state and actions over a real history in memory and the platform doubles.
#include "core/browse/FaviconService.h"
#include "tests/app/panel/PanelTestSupport.h"

#include <QSignalSpy>

#include <atomic>
#include <future>
#include <thread>

using namespace panelTest;

namespace {

// Adds a way to wait for the deferred paste keystroke.
class PanelViewModelTest : public PanelFixture
{
protected:
    // Runs until the paste keystroke (posted 60 ms after the hide) reached the key sender.
    bool keystrokeSent()
    {
        // The keystroke is posted after the hide, so it can only be observed by polling.
        return waitUntil([this] { return !keys.sent().isEmpty(); });
    }
};

// --- The list ----------------------------------------------------------------------------------

TEST_F(PanelViewModelTest, everyKeystrokeRestartsTheListAndGoesBackToTheFirstRow)
{
    // Stamped 3, 2 and 1 minutes back, the newest-first list is beta, alps, alpha.
    addText(QStringLiteral("alpha"), 3);
    addText(QStringLiteral("alps"), 2);
    addText(QStringLiteral("beta"), 1);
    ASSERT_TRUE(open());
    viewModel->select(2);

    // The selection jumps back to row 0 at once, before the narrowed list has been fetched.
    viewModel->setQuery(QStringLiteral("al"));
    EXPECT_EQ(viewModel->selectedIndex(), 0);
    viewModel->select(1);
    viewModel->setQuery(QStringLiteral("alp"));
    EXPECT_EQ(viewModel->selectedIndex(), 0);
    // Only "alpha" contains "alph".
    viewModel->setQuery(QStringLiteral("alph"));
    ASSERT_TRUE(settle());

    ASSERT_EQ(viewModel->items().size(), 1);
    EXPECT_EQ(viewModel->items().at(0).text, u"alpha");

    // The new result starts at its first row, also when the clip selected before is further
    // down in it.
    viewModel->setQuery(QString());
    ASSERT_TRUE(settle());
    EXPECT_EQ(viewModel->selected()->text, u"beta");
    // By size, alpha (five letters) comes first. It was on row 2 before, yet the selection stays
    // on row 0 instead of following it.
    viewModel->setSortOrder(ClipStore::SortOrder::largest);
    ASSERT_TRUE(settle());
    EXPECT_EQ(viewModel->selectedIndex(), 0);
    EXPECT_EQ(viewModel->selected()->text, u"alpha");
}

TEST_F(PanelViewModelTest, assigningTheSameSearchAgainKeepsTheSelection)
{
    // "clip 0" is the newest, "clip 2" the oldest.
    for (int i = 0; i < 3; ++i)
        addText(QStringLiteral("clip %1").arg(i), i);
    ASSERT_TRUE(open());
    viewModel->select(2);
    QSignalSpy query(viewModel.get(), &PanelViewModel::queryChanged);

    // Each setter receives the value already in effect: an empty query, the "all" filter, -1 for
    // no group, and a filter name that is not recognised and leaves "all" in place.
    viewModel->setQuery(QString());
    viewModel->setFilterName(QStringLiteral("all"));
    viewModel->setCollectionIDOrNone(-1);
    viewModel->setFilterName(QStringLiteral("no such filter"));

    // None of these counts as a change, so the selection is not reset to row 0.
    EXPECT_EQ(viewModel->selectedIndex(), 2);
    EXPECT_TRUE(query.isEmpty());
}

TEST_F(PanelViewModelTest, filterSortAndGroupNarrowTheList)
{
    addText(QStringLiteral("a short text"), 3);
    const ClipItem link = addLink(QStringLiteral("https://example.org/page"), 2);
    // 300 characters, more than any other clip here, so it leads under the largest-first order.
    const ClipItem longText = addText(QString(300, u'x'), 1);
    const qint64 group = store->createCollection(QStringLiteral("Work"), clock.now()).id.value();
    store->addToCollection(*link.id, group, clock.now());
    ASSERT_TRUE(open());

    // Selecting a filter by its name keeps only the link.
    viewModel->setFilterName(QStringLiteral("links"));
    ASSERT_TRUE(settle());
    ASSERT_EQ(viewModel->items().size(), 1);
    EXPECT_EQ(viewModel->items().at(0).id, link.id);

    viewModel->setFilter(ClipStore::Filter::all);
    viewModel->setSortOrderName(QStringLiteral("largest"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(viewModel->items().at(0).id, longText.id);
    EXPECT_EQ(settings.sortOrder(), ClipStore::SortOrder::largest); // remembered
    // Under this order the list shows a single section.
    ASSERT_EQ(viewModel->sections().size(), 1);
    EXPECT_EQ(viewModel->sections().at(0).title, u"Largest first");

    // Only the link was added to the group.
    viewModel->setCollectionID(group);
    ASSERT_TRUE(settle());
    ASSERT_EQ(viewModel->items().size(), 1);
    EXPECT_EQ(viewModel->collectionName(), u"Work");
}

TEST_F(PanelViewModelTest, selectionStaysOnTheSameClipWhenANewCopyArrivesAtTheTop)
{
    addText(QStringLiteral("older"), 10);
    const ClipItem chosen = addText(QStringLiteral("chosen"), 5);
    addText(QStringLiteral("newest"), 1);
    ASSERT_TRUE(open());
    // Newest first: newest on row 0, chosen on row 1, older on row 2.
    viewModel->select(viewModel->indexOf(*chosen.id));
    ASSERT_EQ(viewModel->selectedIndex(), 1);

    // Stamped at the clock's current time, this clip lands on row 0 and pushes chosen down to row
    // 2.
    addText(QStringLiteral("copied while the panel is open"));
    ASSERT_TRUE(settle());

    // The selection follows the clip's id, not its row number, and the row model's SelectedRole
    // moves with it.
    EXPECT_EQ(viewModel->selectedIndex(), 2);
    EXPECT_EQ(viewModel->selected()->id, chosen.id);
    EXPECT_EQ(viewModel->selectedFields().value(u"id"_qs).toLongLong(), *chosen.id);
    EXPECT_TRUE(role(2, ClipListModel::SelectedRole).toBool());
    EXPECT_FALSE(role(1, ClipListModel::SelectedRole).toBool());
}

TEST_F(PanelViewModelTest, deletingTheSelectedClipSelectsTheRowThatTakesItsPlace)
{
    addText(QStringLiteral("one"), 3);
    const ClipItem two = addText(QStringLiteral("two"), 2);
    addText(QStringLiteral("three"), 1);
    ASSERT_TRUE(open());
    // Rows are three, two, one, so row 1 holds "two".
    viewModel->select(1);

    // The delete runs in the background: wait for the row to leave the store, then for the list to
    // catch up.
    viewModel->deleteSelected();
    ASSERT_TRUE(waitUntil([&] { return !stored(two); }));
    ASSERT_TRUE(settle());

    EXPECT_EQ(viewModel->items().size(), 2);
    // "one" moves up into the vacated row 1 and stays selected.
    EXPECT_EQ(viewModel->selectedIndex(), 1);
    EXPECT_EQ(viewModel->selected()->text, u"one");

    viewModel->select(1);
    viewModel->deleteSelected(); // the last row: the selection moves up
    // Only "three" is left, on row 0.
    ASSERT_TRUE(waitUntil([&] { return viewModel->items().size() == 1; }));
    EXPECT_EQ(viewModel->selectedIndex(), 0);
}

TEST_F(PanelViewModelTest, movingTheSelectionStopsAtTheEnds)
{
    const struct
    {
        // Number of clips, starting row, step, and the row the selection should end on.
        int rows;
        int start;
        int by;
        int expected;
    } cases[] = {
        { 3, 0, 5, 2 }, { 3, 2, -5, 0 }, { 3, 1, 1, 2 }, { 0, 0, 1, 0 }, { 0, 0, -1, 0 }
    };
    // A 3-row list clamps to rows 0..2, and an empty list keeps index 0 whichever way it moves.
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " rows, from " << c.start << " by " << c.by);
        // The store is emptied and the panel reopened for each case.
        store->deleteAll();
        for (int i = 0; i < c.rows; ++i)
            addText(QStringLiteral("row %1").arg(i), i);
        ASSERT_TRUE(open());
        viewModel->select(c.start);
        viewModel->moveSelection(c.by);
        EXPECT_EQ(viewModel->selectedIndex(), c.expected);
    }
}

TEST_F(PanelViewModelTest, deletingTheGroupTheListIsNarrowedToShowsAllHistory)
{
    const ClipItem member = addText(QStringLiteral("member"), 2);
    addText(QStringLiteral("outside"), 1);
    const qint64 group = store->createCollection(QStringLiteral("Trip"), clock.now()).id.value();
    store->addToCollection(*member.id, group, clock.now());
    ASSERT_TRUE(open());
    viewModel->setCollectionID(group);
    ASSERT_TRUE(settle());
    ASSERT_EQ(viewModel->items().size(), 1);
    // Created after narrowing, so it counts only the reset caused by the deletion.
    QSignalSpy groupChanged(viewModel.get(), &PanelViewModel::collectionIDChanged);

    store->deleteCollection(group); // from the settings window, say

    // The panel notices the deletion by itself and drops the group.
    ASSERT_TRUE(waitUntil([&] { return !viewModel->collectionID(); }));
    ASSERT_TRUE(settle());
    EXPECT_EQ(viewModel->items().size(), 2);
    EXPECT_EQ(viewModel->selectedIndex(), 0);
    EXPECT_EQ(viewModel->collectionName(), QString());
    // Exactly one change, from the group back to no group.
    EXPECT_EQ(groupChanged.size(), 1);
}

TEST_F(PanelViewModelTest, aLongHistoryIsReadOnePageAtATime)
{
    // The 450 clips are stamped one minute apart, each older than the last.
    for (int i = 0; i < 450; ++i)
        addText(QStringLiteral("clip number %1").arg(i), i);
    ASSERT_TRUE(open());
    // Activation reads only the first page.
    EXPECT_EQ(viewModel->items().size(), PanelViewModel::pageSize);
    // Row 150 lies inside the first page.
    viewModel->select(150);
    const qint64 selectedID = *viewModel->selected()->id;
    // {} is the root index of the flat list model.
    ASSERT_TRUE(viewModel->rows()->canFetchMore({}));

    viewModel->rows()->fetchMore({});
    ASSERT_TRUE(settle());
    EXPECT_EQ(viewModel->items().size(), 2 * PanelViewModel::pageSize);
    EXPECT_EQ(viewModel->selected()->id, selectedID); // paging keeps the selection
    viewModel->rows()->fetchMore({});
    ASSERT_TRUE(settle());
    // The third page is partial and ends at 450, after which canFetchMore turns false.
    EXPECT_EQ(viewModel->items().size(), 450);
    EXPECT_FALSE(viewModel->rows()->canFetchMore({}));

    viewModel->setQuery(QStringLiteral("clip")); // a new search starts with one page again
    ASSERT_TRUE(settle());
    EXPECT_EQ(viewModel->items().size(), PanelViewModel::pageSize);
}

// --- Opening and closing -------------------------------------------------------------------------

TEST_F(PanelViewModelTest, openingResetsTheSearchAndTheStackButNotTheSortOrder)
{
    const ClipItem clip = addText(QStringLiteral("clip"));
    // Read on each activation; its name is what the panel shows as the paste target.
    viewModel->targetAppProvider = [] {
        return std::optional<SourceApp>(SourceApp { u"org.gnome.gedit"_qs, u"Text Editor"_qs, 42 });
    };
    ASSERT_TRUE(open());
    viewModel->setQuery(QStringLiteral("cl"));
    viewModel->setFilter(ClipStore::Filter::text);
    viewModel->setSortOrder(ClipStore::SortOrder::mostCopied);
    // Starts naming a new group that would become the list (false), to check that a half-typed
    // name is discarded.
    viewModel->beginNamingGroup(false);
    viewModel->setNewGroupName(QStringLiteral("half typed"));
    ASSERT_TRUE(settle());
    viewModel->toggleStack(*clip.id);
    viewModel->setIsEditingField(true);
    // Deactivation clears the editing flag at once.
    viewModel->deactivate();
    EXPECT_FALSE(viewModel->isEditingField());

    // Set up before the second open, so it sees exactly one increment of the count.
    QSignalSpy activations(viewModel.get(), &PanelViewModel::activationCountChanged);
    ASSERT_TRUE(open());

    EXPECT_EQ(viewModel->targetAppName(), u"Text Editor");
    EXPECT_EQ(viewModel->query(), QString());
    EXPECT_EQ(viewModel->filter(), ClipStore::Filter::all);
    EXPECT_EQ(viewModel->sortOrder(), ClipStore::SortOrder::mostCopied);
    EXPECT_FALSE(viewModel->isNamingGroup());
    EXPECT_EQ(viewModel->newGroupName(), QString());
    EXPECT_TRUE(viewModel->stack().isEmpty());
    // By now the stack paster has been cancelled twice, over the first open, the close and the
    // reopen.
    EXPECT_EQ(stackPaster.cancels, 2);
    EXPECT_EQ(activations.size(), 1);
    EXPECT_EQ(viewModel->activationCount(), 2);

    // A default SourceApp has no name, and the panel shows an empty string for it.
    viewModel->targetAppProvider = [] { return std::optional<SourceApp>(SourceApp {}); };
    viewModel->activate();
    EXPECT_EQ(viewModel->targetAppName(), QString()); // an application without a name
}

TEST_F(PanelViewModelTest, aClosedPanelNoLongerFollowsTheHistory)
{
    addText(QStringLiteral("before"));
    ASSERT_TRUE(open());
    viewModel->deactivate();

    addText(QStringLiteral("after closing"));
    viewModel->restartObservation(); // the settings reaction may call it while closed
    // Give a stray delivery every chance to arrive.
    const QList<ClipItem> expected = store->fetch({});
    // A bounded pause of 300 ms whose result is ignored on purpose: the wait is expected to time
    // out.
    waitUntil([&] { return viewModel->items() == expected; }, 300ms);

    EXPECT_EQ(viewModel->items().size(), 1);
}

TEST_F(PanelViewModelTest, aFailedObservationKeepsTheListAsItWas)
{
    addText(QStringLiteral("shown"));
    ASSERT_TRUE(open());
    const QList<ClipItem> shown = viewModel->items();

    store->close(); // every later read fails
    // Both the new query and the pin toggle need store access that will fail.
    viewModel->setQuery(QStringLiteral("sh"));
    viewModel->togglePinSelected();
    // A failed read or write still completes, so the pending-work count returns to zero.
    ASSERT_TRUE(waitUntil([&] { return viewModel->pendingStoreWork() == 0; }));
    // A fixed 100 ms pause that gives any late delivery time to arrive.
    waitUntil([] { return false; }, 100ms);

    // The list and the selection are kept as they were instead of being cleared.
    EXPECT_EQ(viewModel->items(), shown);
    EXPECT_EQ(viewModel->selectedIndex(), 0);
}

TEST_F(PanelViewModelTest, anOpenPanelFollowsAReplacedHistoryFile)
{
    addText(QStringLiteral("in the old file"));
    ASSERT_TRUE(open());
    // A separate in-memory store holding one clip that the old one does not have.
    const std::shared_ptr<ClipStore> fresh = ClipStore::inMemory();
    const ClipItem clip =
        fresh->upsert(ClipItem::make(ClassifiedContent { ClipKind::text, u"in the new file"_qs },
                                     hashOf("new"), std::nullopt, std::nullopt, clock.now()));

    // The panel switches its observation to the new store without reopening.
    viewModel->replaceStore(fresh);

    ASSERT_TRUE(waitUntil([&] { return viewModel->items() == QList<ClipItem> { clip }; }));
    // The pin lands in the fresh store, so actions now write there as well.
    viewModel->togglePinSelected();
    EXPECT_TRUE(waitUntil([&] { return fresh->item(*clip.id)->isPinned; }));
}

TEST_F(PanelViewModelTest, thePermissionBannerGoesAwayWhenKeysBecomeAllowed)
{
    accessibility.setTrusted(false);
    ASSERT_TRUE(open());
    EXPECT_FALSE(viewModel->isAccessibilityGranted());

    accessibility.setTrusted(true);

    // The change is picked up without another activation.
    EXPECT_TRUE(waitUntil([&] { return viewModel->isAccessibilityGranted(); }));
}

TEST_F(PanelViewModelTest, propertiesAnnounceOnlyRealChanges)
{
    addText(QStringLiteral("a"), 2);
    addText(QStringLiteral("b"), 1);
    ASSERT_TRUE(open());
    const struct
    {
        // Case label, a setter call, and the signal that call should emit.
        const char *name;
        std::function<void()> assign;
        void (PanelViewModel::*signal)();
    } cases[] = {
        { "query", [&] { viewModel->setQuery(u"a"_qs); }, &PanelViewModel::queryChanged },
        { "filter", [&] { viewModel->setFilterName(u"text"_qs); }, &PanelViewModel::filterChanged },
        { "sort", [&] { viewModel->setSortOrderName(u"firstCopied"_qs); },
          &PanelViewModel::sortOrderChanged },
        { "group", [&] { viewModel->setCollectionIDOrNone(12); },
          &PanelViewModel::collectionIDChanged },
        { "hover", [&] { viewModel->setHoveredIndexOrNone(1); },
          &PanelViewModel::hoveredIndexChanged },
        { "naming", [&] { viewModel->setIsNamingGroup(true); },
          &PanelViewModel::isNamingGroupChanged },
        { "editing", [&] { viewModel->setIsEditingField(true); },
          &PanelViewModel::isEditingFieldChanged },
        { "group name", [&] { viewModel->setNewGroupName(u"Work"_qs); },
          &PanelViewModel::newGroupNameChanged },
    };
    // The cases run in order and change shared state. The first assignment emits once, the second,
    // with the same value, emits nothing.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QSignalSpy spy(viewModel.get(), c.signal);
        c.assign();
        c.assign();
        EXPECT_EQ(spy.size(), 1);
    }

    // Undo the narrowing from the cases so that both clips are listed again.
    viewModel->setCollectionIDOrNone(-1);
    viewModel->setQuery(QString());
    viewModel->setFilter(ClipStore::Filter::all);
    ASSERT_TRUE(settle());
    // Row 1 is the last of the two rows.
    viewModel->select(1);
    QSignalSpy selection(viewModel.get(), &PanelViewModel::selectedIndexChanged);
    QSignalSpy selected(viewModel.get(), &PanelViewModel::selectedChanged);
    QSignalSpy items(viewModel.get(), &PanelViewModel::itemsChanged);
    // The same row, a row out of range, a move past the end, and a reload that returns the same
    // rows: none of these may emit.
    viewModel->select(1);
    viewModel->select(7); // out of range: nothing
    viewModel->moveSelection(1); // already the last row
    viewModel->restartObservation(); // the same list again
    ASSERT_TRUE(settle());
    // A 100 ms pause that lets a stray signal arrive before the spies are checked.
    waitUntil([] { return false; }, 100ms);
    EXPECT_TRUE(selection.isEmpty());
    EXPECT_TRUE(selected.isEmpty());
    EXPECT_TRUE(items.isEmpty());
}

// --- Paste and copy ------------------------------------------------------------------------------

TEST_F(PanelViewModelTest, pastingWritesStampsHidesAndThenPressesPaste)
{
    // An hour old, so it sits below "newest" on row 1.
    const ClipItem older = addText(QStringLiteral("older"), 60);
    addText(QStringLiteral("newest"), 1);
    ASSERT_TRUE(open());
    // Moves the clock on so that the stamp written by the paste differs from every earlier one.
    clock.advance(5min);

    viewModel->paste(1);

    // The pasteboard write and the hide request happen synchronously within paste.
    EXPECT_EQ(clipboardText(), u"older");
    EXPECT_EQ(hides, 1);
    EXPECT_TRUE(keys.sent().isEmpty()); // the keystroke waits for the panel to close
    ASSERT_TRUE(keystrokeSent());
    // The use stamp is written in the background with the clock's current time.
    ASSERT_TRUE(waitUntil([&] { return stored(older)->lastUsedAt == clock.now(); }));
}

TEST_F(PanelViewModelTest, pasteActionsWriteWhatTheyShould)
{
    const struct
    {
        const char *name;
        bool plainByDefault;
        std::function<void(PanelViewModel &, const ClipItem &)> act;
        // Number of pasteboard writes expected from this action.
        int writes;
        bool rich; // the HTML flavour was written
        // Number of hide requests expected from this action.
        int hides;
    } cases[] = {
        { "selection as copied", false, [](PanelViewModel &vm, const ClipItem &) { vm.paste(); }, 1,
          true, 1 },
        { "selection, plain by default", true,
          [](PanelViewModel &vm, const ClipItem &) { vm.paste(); }, 1, false, 1 },
        { "plain asked although rich by default", false,
          [](PanelViewModel &vm, const ClipItem &) { vm.paste(-1, true); }, 1, false, 1 },
        { "rich asked although plain by default", true,
          [](PanelViewModel &vm, const ClipItem &) { vm.paste(0, false); }, 1, true, 1 },
        { "row out of range", false, [](PanelViewModel &vm, const ClipItem &) { vm.paste(9); }, 0,
          false, 0 },
        { "copy only", false, [](PanelViewModel &vm, const ClipItem &) { vm.copySelectedOnly(); },
          1, true, 1 },
        { "copy its text", false, [](PanelViewModel &vm, const ClipItem &c) { vm.copyText(*c.id); },
          1, false, 0 },
        { "citation", false,
          [](PanelViewModel &vm, const ClipItem &c) { vm.pasteWithSource(*c.id); }, 1, true, 1 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        store->deleteAll();
        // Gives the clip an HTML flavour, a source URL and a source title, so rich and citation
        // pastes have something to write.
        const ClipItem clip = addText(QStringLiteral("Hello"), 1, [](ClipItem &item) {
            item.html = QStringLiteral("<b>Hello</b>");
            item.sourceURL = QStringLiteral("https://example.org/greetings");
            item.sourceTitle = QStringLiteral("Greetings");
        });
        // The explicit second argument to paste overrides this setting in either direction.
        settings.setPastePlainTextByDefault(c.plainByDefault);
        ASSERT_TRUE(open());
        // The write count accumulates across cases, so only the difference is checked.
        const int writesBefore = pasteboard.writeCount();
        hides = 0;

        c.act(*viewModel, clip);

        EXPECT_EQ(pasteboard.writeCount() - writesBefore, c.writes);
        if (c.writes) {
            const QList<PasteboardEntry> written = pasteboard.lastWrite();
            // A write counts as rich when any of its entries has the text/html type.
            const bool hasHtml = std::any_of(written.cbegin(), written.cend(),
                                             [](const auto &e) { return e.type == u"text/html"; });
            EXPECT_EQ(hasHtml, c.rich);
        }
        EXPECT_EQ(hides, c.hides);
    }
}

TEST_F(PanelViewModelTest, aCitationIsOfferedForQuotableTextWithASource)
{
    const struct
    {
        const char *name;
        // Clip kind, text, optional source URL, and whether a citation paste is offered.
        ClipKind kind;
        QString text;
        std::optional<QString> source;
        bool offered;
    } cases[] = {
        { "text from a page", ClipKind::text, u"quote"_qs, u"https://example.org/a"_qs, true },
        { "link from a file", ClipKind::link, u"https://example.org"_qs, u"file:///tmp/n.txt"_qs,
          true },
        { "text without source", ClipKind::text, u"quote"_qs, std::nullopt, false },
        { "blank text", ClipKind::text, u" \n\t"_qs, u"https://example.org/a"_qs, false },
        { "picture", ClipKind::image, QString(), u"https://example.org/a"_qs, false },
        { "unparsable source", ClipKind::text, u"quote"_qs, u"http://[::1"_qs, false },
    };
    // A citation needs quotable, non-blank text and a source that parses as a URL; a file URL
    // counts as a source.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        store->deleteAll();
        ClassifiedContent content;
        content.kind = c.kind;
        // The picture case has a null text, so no text is set on it.
        if (!c.text.isNull())
            content.text = c.text;
        // Hashing the case name gives every case its own content hash.
        const ClipItem clip =
            add(content, hashOf(c.name), 0, [&](ClipItem &item) { item.sourceURL = c.source; });
        ASSERT_TRUE(open());
        EXPECT_EQ(viewModel->canPasteWithSource(*clip.id), c.offered);
        EXPECT_EQ(viewModel->selectedFields().value(u"canPasteWithSource"_qs).toBool(), c.offered);
        // When no citation is offered the call does nothing, so it does not hide the panel.
        viewModel->pasteWithSource(*clip.id);
        EXPECT_EQ(hides, c.offered ? 1 : 0);
        hides = 0;
    }
}

TEST_F(PanelViewModelTest, linksPasteCleanOrAsCopiedAndOpen)
{
    addLink(QStringLiteral("https://example.org/plain"), 5);
    // Stamped now, so it is on row 0 and selected when the panel opens.
    const ClipItem link = addLink(QStringLiteral("https://shop.example/item?id=4&utm_source=mail"));
    ASSERT_TRUE(open());

    // The query carries a tracking parameter, so the selection and its row are flagged; the plain
    // link on row 1 is not.
    EXPECT_TRUE(viewModel->selectedFields().value(u"isTracked"_qs).toBool());
    EXPECT_TRUE(role(0, ClipListModel::IsTrackedRole).toBool());
    EXPECT_FALSE(role(1, ClipListModel::IsTrackedRole).toBool()); // nothing to clean
    // true removes the tracking parameter and keeps id=4; false writes the link exactly as copied.
    viewModel->pasteLink(*link.id, true);
    EXPECT_EQ(clipboardText(), u"https://shop.example/item?id=4");
    viewModel->pasteLink(*link.id, false);
    EXPECT_EQ(clipboardText(), u"https://shop.example/item?id=4&utm_source=mail");
    // Copying without pasting keeps the panel open.
    const int hidesBefore = hides;
    viewModel->copyCleanLink(*link.id);
    EXPECT_EQ(clipboardText(), u"https://shop.example/item?id=4");
    EXPECT_EQ(hides, hidesBefore); // the panel stays

    // Opening uses the link text as copied, tracking parameter included, and then hides.
    viewModel->openLink(*link.id);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.at(0), QUrl(*link.text));
    EXPECT_EQ(hides, hidesBefore + 1);
}

TEST_F(PanelViewModelTest, contactsAndSourcesOpenOnlyWhenTheyParse)
{
    const ClipItem withSource = addText(QStringLiteral("quoted"), 2, [](ClipItem &item) {
        item.sourceURL = QStringLiteral("file:///home/me/Notes/plan.txt");
    });
    const ClipItem broken = addText(QStringLiteral("nowhere"), 1, [](ClipItem &item) {
        item.sourceURL = QStringLiteral("not an address");
    });
    ASSERT_TRUE(open());

    // The number is reduced to a tel: URL containing only the leading plus and the digits.
    viewModel->callNumber(QStringLiteral("+1 (555) 010-4477"));
    viewModel->openEmail(QStringLiteral("ana@example.org"));
    viewModel->openSource(*withSource.id);
    // A source that does not parse is not opened, and neither is a link request for a clip that is
    // not a link.
    viewModel->openSource(*broken.id);
    viewModel->openLink(*withSource.id); // not a link clip

    const QList<QUrl> expected { QUrl(u"tel:+15550104477"_qs), QUrl(u"mailto:ana@example.org"_qs),
                                 QUrl(u"file:///home/me/Notes/plan.txt"_qs) };
    EXPECT_EQ(opened, expected);
    // One hide for each URL actually opened.
    EXPECT_EQ(hides, 3);
}

TEST_F(PanelViewModelTest, aCopyOfPartOfTheSelectedTextKeepsItsSource)
{
    const ClipItem source =
        addText(QStringLiteral("a long quote from a page"), 1, [](ClipItem &item) {
            item.sourceURL = QStringLiteral("https://example.org/article");
            item.sourceAppName = QStringLiteral("Firefox");
        });
    ASSERT_TRUE(open());

    // Tells the coordinator that the next capture comes from text copied out of the panel's
    // preview.
    viewModel->didCopySelection();
    PasteboardSnapshot snapshot;
    snapshot.plainText = QStringLiteral("quote from");
    const QFuture<std::optional<ClipItem>> recorded =
        coordinator.handle(snapshot, SourceApp { u"app.tolva.Quillet"_qs, u"Quillet"_qs, 1 });
    ASSERT_TRUE(waitUntil([&] { return recorded.isFinished(); }));

    // The capture takes its source URL and source app name from the selected clip, not from the
    // reporting app.
    ASSERT_TRUE(recorded.result().has_value());
    EXPECT_EQ(recorded.result()->sourceURL, source.sourceURL);
    EXPECT_EQ(recorded.result()->sourceAppName, u"Firefox");
}

// --- The stack -----------------------------------------------------------------------------------

TEST_F(PanelViewModelTest, theStackPastesJoinedInItsOwnOrder)
{
    const ClipItem a = addText(QStringLiteral("first line"), 3);
    const ClipItem b = addLink(QStringLiteral("https://example.org/?utm_campaign=x"), 2);
    const ClipItem c = addText(QStringLiteral("hidden by the search"), 1);
    // With link cleaning on, the stacked link is pasted without its utm_campaign parameter.
    settings.setCleanLinks(true);
    ASSERT_TRUE(open());
    // Stack order is b, c, a, which is not the list's order.
    viewModel->toggleStack(*b.id);
    viewModel->toggleStack(*c.id);
    viewModel->toggleStack(*a.id);
    EXPECT_EQ(viewModel->stackCount(), 3);
    // Positions start at 1, so a, stacked third, shows 3.
    EXPECT_EQ(role(viewModel->indexOf(*a.id), ClipListModel::StackPositionRole).toInt(), 3);
    // `c` leaves the list; it stays in the stack but is no longer pasted.
    store->deleteClip(*c.id);
    ASSERT_TRUE(settle());

    viewModel->pasteStackJoined();

    // The remaining members are joined by newlines in stack order: the cleaned link, then a. c is
    // skipped because its row is gone.
    EXPECT_EQ(clipboardText(), u"https://example.org/\nfirst line");
    EXPECT_EQ(hides, 1);
    ASSERT_TRUE(keystrokeSent());
    EXPECT_EQ(viewModel->stackCount(), 3); // pasting does not empty it
}

TEST_F(PanelViewModelTest, ctrlClickingRowsGathersThemForOnePaste)
{
    // Each word is stamped as many minutes back as it has letters; rows are read back afterwards
    // rather than assumed.
    for (const QString &word : { u"one"_qs, u"two"_qs, u"three"_qs, u"four"_qs })
        addText(word, int(word.size()));
    ASSERT_TRUE(open());
    const QList<ClipItem> rows = viewModel->items();

    // Each call selects the row and adds it to the stack. Row 9 does not exist, so the selection
    // stays on row 3.
    viewModel->selectAndToggleStack(2);
    viewModel->selectAndToggleStack(0);
    viewModel->selectAndToggleStack(3);
    viewModel->selectAndToggleStack(9); // no such row

    EXPECT_EQ(viewModel->selectedIndex(), 3);
    // Stack ids are in click order, not row order.
    EXPECT_EQ(viewModel->stackIDs(),
              (QVariantList { *rows.at(2).id, *rows.at(0).id, *rows.at(3).id }));
    viewModel->pasteStackJoined();
    // The joined paste follows the same click order.
    EXPECT_EQ(clipboardText(),
              *rows.at(2).text + u'\n' + *rows.at(0).text + u'\n' + *rows.at(3).text);

    viewModel->selectAndToggleStack(0); // a second Ctrl-click takes it out again
    EXPECT_EQ(viewModel->stackCount(), 2);
}

TEST_F(PanelViewModelTest, aStackOfPicturesOnlyPastesNothingJoined)
{
    ClassifiedContent content;
    content.kind = ClipKind::image;
    // An image clip with no text, so a joined paste has nothing to join.
    const ClipItem picture = add(content, hashOf("picture"), 1, {});
    ASSERT_TRUE(open());
    viewModel->toggleStack(*picture.id);

    viewModel->pasteStackJoined();

    // No pasteboard write and no hide.
    EXPECT_EQ(pasteboard.writeCount(), 0);
    EXPECT_EQ(hides, 0);
}

TEST_F(PanelViewModelTest, theStackPastesOneByOneThroughTheController)
{
    const ClipItem a = addText(QStringLiteral("one"), 2);
    const ClipItem b = addText(QStringLiteral("two"), 1);
    ASSERT_TRUE(open());
    viewModel->pasteStackOneByOne(); // empty: nothing
    EXPECT_TRUE(stackPaster.runs.isEmpty());
    // a, then b; a again takes it out, and a third time puts it back at the end, so the order
    // becomes b, a.
    viewModel->toggleStack(*a.id);
    viewModel->toggleStack(*b.id);
    viewModel->toggleStack(*a.id);
    viewModel->toggleStack(*a.id);
    // Moves the clock on so the stamps from this paste can be told apart.
    clock.advance(1min);

    viewModel->pasteStackOneByOne();

    ASSERT_EQ(stackPaster.runs.size(), 1);
    ASSERT_EQ(stackPaster.runs.at(0).size(), 2);
    EXPECT_EQ(stackPaster.runs.at(0).at(0).id, b.id);
    EXPECT_EQ(stackPaster.runs.at(0).at(1).id, a.id);
    EXPECT_EQ(hides, 1);
    // The first keystroke goes through the stack paster; the fake key sender stays untouched.
    ASSERT_TRUE(waitUntil([&] { return stackPaster.initialKeystrokes == 1; }));
    EXPECT_TRUE(keys.sent().isEmpty());
    // Both clips are stamped with the advanced time in the background.
    ASSERT_TRUE(waitUntil([&] {
        return stored(a)->lastUsedAt == clock.now() && stored(b)->lastUsedAt == clock.now();
    }));
}

// --- Pin, groups, name, keyword
// -------------------------------------------------------------------

TEST_F(PanelViewModelTest, pinningTheSelectionMovesItToThePinnedSection)
{
    addText(QStringLiteral("newer"), 1);
    // Five minutes old, so it is on row 1 below "newer".
    const ClipItem older = addText(QStringLiteral("older"), 5);
    ASSERT_TRUE(open());
    viewModel->select(viewModel->indexOf(*older.id));

    viewModel->togglePinSelected();
    ASSERT_TRUE(waitUntil([&] { return stored(older)->isPinned; }));
    ASSERT_TRUE(settle());

    // The pinned clip heads the list in its own section, and the selection follows it to row 0.
    EXPECT_EQ(viewModel->sections().at(0).title, u"Pinned");
    EXPECT_EQ(viewModel->selectedIndex(), 0);
    EXPECT_TRUE(viewModel->selectedFields().value(u"isPinned"_qs).toBool());
    // A second toggle unpins it again.
    viewModel->togglePinSelected();
    EXPECT_TRUE(waitUntil([&] { return !stored(older)->isPinned; }));
}

TEST_F(PanelViewModelTest, aNewGroupBecomesTheListOrReceivesTheSelection)
{
    const ClipItem clip = addText(QStringLiteral("keep me"));
    ASSERT_TRUE(open());

    // false: the new group becomes the list being shown.
    viewModel->beginNamingGroup(false);
    // Surrounding spaces are trimmed, so the group is named "Recipes".
    viewModel->setNewGroupName(QStringLiteral("  Recipes "));
    // Naming ends and the field is cleared at once; the group itself is created in the background.
    viewModel->commitNewGroup();
    EXPECT_FALSE(viewModel->isNamingGroup());
    EXPECT_EQ(viewModel->newGroupName(), QString());
    ASSERT_TRUE(waitUntil([&] { return viewModel->collectionID().has_value(); }));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(viewModel->items().isEmpty()); // the new, empty group
    ASSERT_TRUE(waitUntil([&] { return viewModel->collectionName() == u"Recipes"; }));

    viewModel->setCollectionID(std::nullopt);
    ASSERT_TRUE(settle());
    QSignalSpy membership(viewModel.get(), &PanelViewModel::membershipVersionChanged);
    // true: the selected clip is added to the new group, and the list stays as it is.
    viewModel->beginNamingGroup(true);
    viewModel->setNewGroupName(QStringLiteral("Keepers"));
    viewModel->commitNewGroup();
    // Membership changed once, for the one clip added.
    ASSERT_TRUE(waitUntil([&] { return membership.size() == 1; }));
    EXPECT_FALSE(viewModel->collectionID().has_value());
    EXPECT_EQ(store->collectionIDs(*clip.id).size(), 1);

    viewModel->beginNamingGroup(false);
    viewModel->setNewGroupName(QStringLiteral("   "));
    viewModel->commitNewGroup(); // a blank name makes no group
    ASSERT_TRUE(waitUntil([&] { return viewModel->pendingStoreWork() == 0; }));
    // Only Recipes and Keepers exist.
    EXPECT_EQ(store->collections().size(), 2);
    EXPECT_FALSE(viewModel->collectionID().has_value());
}

TEST_F(PanelViewModelTest, togglingAGroupAddsAndRemovesTheClip)
{
    const ClipItem clip = addText(QStringLiteral("clip"));
    const qint64 group = store->createCollection(QStringLiteral("Work"), clock.now()).id.value();
    ASSERT_TRUE(open());
    QSignalSpy membership(viewModel.get(), &PanelViewModel::membershipVersionChanged);
    QSignalSpy loaded(viewModel.get(), &PanelViewModel::membershipLoaded);

    // The first toggle adds the clip to the group; a second one removes it.
    viewModel->toggleGroup(*clip.id, group);
    ASSERT_TRUE(waitUntil([&] { return membership.size() == 1; }));
    EXPECT_EQ(store->collectionIDs(*clip.id), QSet<qint64> { group });
    // The row model's InGroupRole updates for the row once membership changes.
    ASSERT_TRUE(waitUntil([&] { return role(0, ClipListModel::InGroupRole).toBool(); }));
    viewModel->loadMembership(*clip.id);
    ASSERT_TRUE(waitUntil([&] { return loaded.size() == 1; }));
    // The second signal argument lists the clip's group ids.
    EXPECT_EQ(loaded.at(0).at(1).toList(), QVariantList { group });

    viewModel->toggleGroup(*clip.id, group);
    ASSERT_TRUE(waitUntil([&] { return membership.size() == 2; }));
    EXPECT_TRUE(store->collectionIDs(*clip.id).isEmpty());
}

TEST_F(PanelViewModelTest, keywordsAreTrimmedAndMustBeFree)
{
    const ClipItem signature = addText(QStringLiteral("Best regards, Ana"), 2);
    const ClipItem address = addText(QStringLiteral("1 Main Street"), 1);
    ASSERT_TRUE(open());
    QSignalSpy saved(viewModel.get(), &PanelViewModel::keywordSaved);
    // Sets the keyword, waits for the next keywordSaved signal, and returns its second argument,
    // the success flag.
    const auto save = [&](const QString &keyword, const ClipItem &clip) {
        const qsizetype before = saved.size();
        viewModel->setKeyword(keyword, *clip.id);
        EXPECT_TRUE(waitUntil([&] { return saved.size() == before + 1; }));
        return saved.last().at(1).toBool();
    };

    // Spaces and the newline are trimmed, leaving ";sig".
    EXPECT_TRUE(save(QStringLiteral("  ;sig\n"), signature));
    EXPECT_EQ(stored(signature)->keyword, u";sig");
    EXPECT_TRUE(save(QStringLiteral(";sig"), signature)); // the clip that holds it already

    // The keyword is taken by another clip, so the save fails, an error message is set, and the
    // clip is left unchanged.
    EXPECT_FALSE(save(QStringLiteral(";sig"), address));
    EXPECT_EQ(viewModel->keywordError(), u"\u201C;sig\u201D is already used by another item.");
    EXPECT_FALSE(stored(address)->keyword.has_value());
    viewModel->select(1); // the error stays until a save succeeds
    EXPECT_TRUE(viewModel->keywordError().has_value());

    // A keyword made only of whitespace clears the stored keyword, and this successful save also
    // clears the error.
    EXPECT_TRUE(save(QStringLiteral(" \t "), signature)); // blank removes it
    EXPECT_FALSE(stored(signature)->keyword.has_value());
    EXPECT_FALSE(viewModel->keywordError().has_value());
}

TEST_F(PanelViewModelTest, namesAreSavedTrimmedAndShownAsTheTitle)
{
    const ClipItem clip = addText(QStringLiteral("a long paragraph"));
    ASSERT_TRUE(open());
    QSignalSpy saved(viewModel.get(), &PanelViewModel::nameSaved);

    // Saved as "Intro", after trimming.
    viewModel->setName(QStringLiteral(" Intro "), *clip.id);
    ASSERT_TRUE(waitUntil([&] { return saved.size() == 1; }));
    EXPECT_TRUE(saved.at(0).at(1).toBool());
    ASSERT_TRUE(settle());
    // The name replaces the text as the row's title and appears in the selection fields.
    EXPECT_EQ(role(0, ClipListModel::TitleRole).toString(), u"Intro");
    EXPECT_EQ(viewModel->selectedFields().value(u"name"_qs).toString(), u"Intro");
}

TEST_F(PanelViewModelTest, actionsDoNotWaitForAWriteInProgress)
{
    const ClipItem clip = addText(QStringLiteral("held up"));
    ASSERT_TRUE(open());
    // The promise is the gate the writer waits on. holding tells the test that the writer has the
    // store. gaveUp records whether the 20 s wait expired.
    std::promise<void> release;
    std::future<void> released = release.get_future();
    std::atomic<bool> holding = false;
    bool gaveUp = false;
    // Another writer (capture, a prune) holds the history until this thread lets it go: an
    // action that waited for it would never get there.
    std::thread writer([&] {
        // Keeps the write open inside the callback until the test thread releases it, or until 20
        // s have passed.
        store->write([&](Connection &) {
            holding = true;
            gaveUp = released.wait_for(20s) == std::future_status::timeout;
        });
    });
    // Continue only once the writer is inside its write.
    ASSERT_TRUE(waitUntil([&] { return holding.load(); }));

    // Each of these calls must return while the write is still held; if one blocked, set_value
    // would never run, the writer would time out and gaveUp would be true.
    viewModel->togglePinSelected();
    viewModel->setKeyword(QStringLiteral(";held"), *clip.id);
    viewModel->setName(QStringLiteral("Held"), *clip.id);
    viewModel->paste();
    release.set_value();
    writer.join();

    EXPECT_FALSE(gaveUp);
    // The queued pin, keyword and name are all applied once the writer lets go.
    EXPECT_TRUE(waitUntil([&] {
        const std::optional<ClipItem> now = stored(clip);
        return now->isPinned && now->keyword == u";held" && now->name == u"Held";
    }));
}

// --- What the preview reads ----------------------------------------------------------------------

TEST_F(PanelViewModelTest, aFiveMegabyteTextIsShownCutAndPastedWhole)
{
    QString text;
    // Each line is 25 characters, so the loop stops at exactly 5,000,000 characters, that is
    // 200,000 lines each ending in a newline.
    text.reserve(5'000'000);
    while (text.size() < 5'000'000)
        text += QStringLiteral("line of a large log file\n");
    addText(text);
    ASSERT_TRUE(open());

    const QVariantMap fields = viewModel->selectedFields();
    // The preview is cut to exactly previewTextLimit characters and flagged as cut.
    EXPECT_EQ(fields.value(u"text"_qs).toString().size(), PanelViewModel::previewTextLimit);
    EXPECT_TRUE(fields.value(u"isTextCut"_qs).toBool());
    EXPECT_EQ(fields.value(u"characterCount"_qs).toLongLong(), text.size());
    // 200,000 newlines give 200,001 lines, because the trailing break starts an empty last line.
    EXPECT_EQ(fields.value(u"lineCount"_qs).toLongLong(), text.count(u'\n') + 1);
    // The row title stays at 200 characters or fewer.
    EXPECT_LE(role(0, ClipListModel::TitleRole).toString().size(), 200);

    // The paste writes the whole text, not the preview.
    viewModel->paste();
    EXPECT_EQ(clipboardText(), text);
}

TEST_F(PanelViewModelTest, previewCountsLinesAndCutsOnlyLongTexts)
{
    const struct
    {
        const char *name;
        QString text;
        // Expected line count: one more than the number of breaks, with CR LF counting as one
        // break.
        qint64 lines;
        // Whether the preview is cut; only text longer than previewTextLimit is.
        bool cut;
    } cases[] = {
        { "blank line between words", QStringLiteral("word\n\nword"), 3, false },
        { "CR LF is one break", QStringLiteral("a\r\nb"), 2, false },
        { "trailing break", QStringLiteral("a\n"), 2, false },
        { "exactly the limit", QString(PanelViewModel::previewTextLimit, u'a'), 1, false },
        { "one over", QString(PanelViewModel::previewTextLimit + 1, u'a'), 1, true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        store->deleteAll();
        addText(c.text);
        ASSERT_TRUE(open());
        EXPECT_EQ(viewModel->selectedFields().value(u"lineCount"_qs).toLongLong(), c.lines);
        EXPECT_EQ(viewModel->selectedFields().value(u"isTextCut"_qs).toBool(), c.cut);
    }
}

TEST_F(PanelViewModelTest, detailsOfTheSelectionOfferAtMostThreeContactsEach)
{
    // Four addresses, of which only the first three are offered.
    addText(QStringLiteral("a@example.org b@example.org c@example.org d@example.org"));
    ASSERT_TRUE(open());

    const QVariantMap details = viewModel->selectedDetails();
    EXPECT_EQ(details.value(u"emails"_qs).toStringList(),
              QStringList({ u"a@example.org"_qs, u"b@example.org"_qs, u"c@example.org"_qs }));
    EXPECT_FALSE(details.value(u"hasColor"_qs).toBool());
}

TEST_F(PanelViewModelTest, siteIconsAreFetchedOnlyWhenAllowedAndThenKept)
{
    // Counts calls to the fetcher, to show that a cached icon is not fetched again.
    int fetches = 0;
    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(Qt::red);
    // A 16x16 red PNG that the fetcher returns for every request.
    const QByteArray png = ImageStore::encode(icon, "png").value();
    // Icons are cached in a folder of the temporary directory and fetched through the coroutine
    // below.
    FaviconService favicons(dir.filePath(QStringLiteral("Favicons")),
                            [&](QUrl) -> QCoro::Task<std::optional<QByteArray>> {
                                ++fetches;
                                co_return png;
                            });
    // A panel of its own that has the favicon service but no coordinator, stack paster or
    // accessibility.
    PanelViewModel panel(
        { store, images, &paste, &settings, nullptr, &favicons, nullptr, &clock, nullptr });
    QSignalSpy loaded(&panel, &PanelViewModel::faviconLoaded);

    settings.setFetchFavicons(false);
    panel.requestFavicon(QStringLiteral("example.org"));
    // A 100 ms pause that gives a fetch, if one were started, time to happen.
    waitUntil([] { return false; }, 100ms);
    EXPECT_EQ(fetches, 0);
    EXPECT_FALSE(panel.cachedFavicon(QStringLiteral("example.org")).has_value());

    settings.setFetchFavicons(true);
    panel.requestFavicon(QStringLiteral("example.org"));
    ASSERT_TRUE(waitUntil([&] { return loaded.size() == 1; }));
    EXPECT_EQ(panel.cachedFavicon(QStringLiteral("example.org"))->size(), QSize(16, 16));
    // The second request is answered from the cache: faviconLoaded fires again but the fetcher is
    // not called.
    panel.requestFavicon(QStringLiteral("example.org"));
    ASSERT_TRUE(waitUntil([&] { return loaded.size() == 2; }));
    EXPECT_EQ(fetches, 1);
}

TEST_F(PanelViewModelTest, callbacksReachTheContainer)
{
    QStringList calls;
    viewModel->onShowSettings = [&] { calls << u"settings"_qs; };
    viewModel->onShowInsights = [&] { calls << u"insights"_qs; };
    viewModel->onShowGroups = [&] { calls << u"groups"_qs; };

    // Each show call runs its hook, in the order the calls are made.
    viewModel->showSettings();
    viewModel->showInsights();
    viewModel->showGroups();

    EXPECT_EQ(calls, QStringList({ u"settings"_qs, u"insights"_qs, u"groups"_qs }));
}

} // namespace
