/*
 * Runs the clip panel for QML. While open, it keeps one live store observation built from the
 * query, filter, group, sort and page limit, and rebuilds the row model and sections from each
 * delivery while keeping the selection on the same clip. Writes go through runStoreWork on a
 * one-thread pool, so they run in call order, and their results come back on this object's thread;
 * the list then updates through the observation. Paste actions write through the paste service,
 * stamp the clips as used, ask for the panel to hide and send the keystroke after a pause. Text
 * facts, details, favicons and time labels are cached.
 */
#include "app/panel/PanelViewModel.h"

#include "app/panel/ClipListModel.h"
#include "app/panel/StackPaster.h"
#include "core/browse/FaviconService.h"
#include "core/browse/RelativeTime.h"
#include "core/browse/SearchSyntax.h"
#include "core/browse/SelectionTracker.h"
#include "core/capture/CaptureCoordinator.h"
#include "core/paste/CitationFormatter.h"
#include "core/paste/DragExport.h"
#include "core/paste/LinkCleaner.h"
#include "core/paste/PasteSeparator.h"
#include "core/paste/PasteService.h"
#include "core/settings/AppSettings.h"
#include "platform/Accessibility.h"
#include "platform/Clock.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimeZone>
#include <QtConcurrent>

Q_LOGGING_CATEGORY(lcPanel, "app.tolva.Quillet.panel")

namespace {

// An address the desktop can open: it parses strictly and names a scheme.
std::optional<QUrl> parsedAddress(const std::optional<QString> &text)
{
    // Whitespace-only text gives nothing; the trimmed text is also what gets parsed.
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    const QUrl url(text->trimmed(), QUrl::StrictMode);
    // Text with no scheme, such as a bare host name, is refused, while a full address with a
    // scheme passes.
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    return url;
}

bool isLineBreak(char32_t c)
{
    return c == u'\n' || c == 0x0B || c == 0x0C || c == u'\r' || c == 0x85 || c == 0x2028
        || c == 0x2029;
}

// Lines of a text split at every line break (CR LF counts once), empty lines kept.
qsizetype lineCount(const QString &text)
{
    // Starts at one, so empty text is one line; "a\r\nb\n" gives 3, since the CR LF pair counts
    // once and the trailing break adds an empty last line.
    qsizetype lines = 1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (!isLineBreak(c))
            continue;
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            ++i;
        ++lines;
    }
    return lines;
}

qsizetype codePointCount(const QString &text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A low surrogate is skipped only right after a high one, so a pair counts once and a lone
        // surrogate counts as one; "a" plus an emoji, 3 units, gives 2.
        if (!(text.at(i).isLowSurrogate() && i > 0 && text.at(i - 1).isHighSurrogate()))
            ++count;
    }
    return count;
}

// The first `limit` UTF-16 units, one fewer when the cut would split a surrogate pair.
QString leading(const QString &text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    qsizetype cut = limit;
    // limit must be at least 1 here, since the unit before the cut is read; a high surrogate there
    // would be left without its partner, so the cut moves back one.
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut);
}

QString kindTitle(ClipKind kind)
{
    switch (kind) {
    case ClipKind::text:
        return QStringLiteral("Text");
    case ClipKind::link:
        return QStringLiteral("Link");
    case ClipKind::image:
        return QStringLiteral("Image");
    case ClipKind::screenshot:
        return QStringLiteral("Screenshot");
    }
    // Reached only for a value outside the enumeration.
    return {};
}

QVariant optionalValue(const std::optional<QString> &value)
{
    // An absent value gives an empty string rather than an invalid variant, so QML always gets a
    // string.
    return value ? QVariant(*value) : QVariant(QString());
}

} // namespace

// --- Store work ------------------------------------------------------------------------------

template<class Work, class Done> void PanelViewModel::runStoreWork(Work work, Done done)
{
    using Result = std::invoke_result_t<Work, ClipStore &>;
    // Counted before queueing; writesSettled fires when the last outstanding continuation has run.
    ++m_pendingWrites;
    // The lambda copies the store's shared pointer at call time, so queued work keeps using the
    // store it was queued for even after replaceStore.
    QtConcurrent::run(m_writer.get(), [store = m_services.store, work] {
        return work(*store);
    }).then(this, [this, done](Result result) {
        done(result);
        if (--m_pendingWrites == 0)
            Q_EMIT writesSettled();
    });
}

template<class Work> void PanelViewModel::runStoreWork(Work work)
{
    using Result = std::invoke_result_t<Work, ClipStore &>;
    // Results are dropped, but the work still counts toward writesSettled.
    runStoreWork(std::move(work), [](const Result &) {});
}

PanelViewModel::PanelViewModel(Services services, QObject *parent)
    : QObject(parent)
    , urlOpener([](const QUrl &url) { return QDesktopServices::openUrl(url); })
    , m_services(std::move(services))
    , m_rows(new ClipListModel(this))
    , m_writer(std::make_unique<QThreadPool>())
{
    // The store, paste service, settings and clock are required; the accessibility check,
    // coordinator, stack paster, favicon service and image store are optional and checked where
    // used.
    Q_ASSERT(m_services.store && m_services.paste && m_services.settings && m_services.clock);
    // A single thread keeps store writes in call order; an expiry of -1 keeps that thread from
    // ever being retired.
    m_writer->setMaxThreadCount(1);
    m_writer->setExpiryTimeout(-1);
    m_isAccessibilityGranted =
        m_services.accessibility && m_services.accessibility->isProcessTrusted();
    m_permissionTimer.setInterval(permissionPollInterval);
    connect(&m_permissionTimer, &QTimer::timeout, this, &PanelViewModel::pollPermission);
}

PanelViewModel::~PanelViewModel()
{
    // Blocks until queued store work has finished, so none is still running once the view model is
    // gone.
    m_writer->waitForDone();
}

void PanelViewModel::replaceStore(std::shared_ptr<ClipStore> store)
{
    Q_ASSERT(store);
    m_services.store = std::move(store);
    // While closed only the pointer changes; the next activate starts the observations on the new
    // store.
    if (!m_isOpen)
        return;
    startGroupObservation();
    restartObservation();
}

// --- Opening ---------------------------------------------------------------------------------

void PanelViewModel::activate()
{
    std::optional<QString> name;
    if (targetAppProvider) {
        if (const std::optional<SourceApp> app = targetAppProvider(); app && app->name)
            name = app->name;
    }
    setTargetAppName(name);

    // The setters below would each restart the list; one restart at the end is enough.
    const bool wasOpen = m_isOpen;
    // With m_isOpen cleared, each setter's restartObservation returns at once; the single call at
    // the end starts one observation for the reset state.
    m_isOpen = false;
    setQuery(QString());
    setFilter(ClipStore::Filter::all);
    setCollectionID(std::nullopt);
    setIsNamingGroup(false);
    m_isOpen = true;
    if (!wasOpen)
        Q_EMIT isOpenChanged();

    startGroupObservation();

    // The previous opening's rows are dropped so they are not shown, and the page limit goes back
    // to one page.
    m_observation.reset();
    m_limit = pageSize;
    if (!m_items.isEmpty()) {
        m_items.clear();
        m_sections.clear();
        m_rows->setRows({});
        Q_EMIT itemsChanged();
        Q_EMIT sectionsChanged();
    }
    assignSelectedIndex(0);
    setHoveredIndex(std::nullopt);
    refreshSelected();

    // Each opening starts with an empty stack and stops any one-by-one paste still in progress.
    setStack({});
    if (m_services.stackPaster)
        m_services.stackPaster->cancel();

    // Read once at once, then polled every permissionPollInterval until deactivate stops the
    // timer.
    pollPermission();
    m_permissionTimer.start();

    // Rises on every opening, so QML can react even when no other property changed.
    ++m_activationCount;
    Q_EMIT activationCountChanged();

    restartObservation();
}

void PanelViewModel::deactivate()
{
    setIsEditingField(false);
    // Dropping all three observations stops deliveries while hidden; the editing flag is cleared
    // first.
    m_observation.reset();
    m_collectionsObservation.reset();
    m_collectedObservation.reset();
    m_permissionTimer.stop();
    if (m_isOpen) {
        m_isOpen = false;
        Q_EMIT isOpenChanged();
    }
}

// --- The live list ---------------------------------------------------------------------------

void PanelViewModel::setQuery(const QString &query)
{
    // An equal value returns early, so re-setting the same query does not restart the list.
    if (query == m_query)
        return;
    m_query = query;
    Q_EMIT queryChanged();
    resetSelectionAndRestart();
}

void PanelViewModel::setFilter(ClipStore::Filter filter)
{
    if (filter == m_filter)
        return;
    m_filter = filter;
    Q_EMIT filterChanged();
    resetSelectionAndRestart();
}

QString PanelViewModel::filterName() const
{
    return toString(m_filter);
}

void PanelViewModel::setFilterName(const QString &name)
{
    if (const std::optional<ClipStore::Filter> filter = ClipStore::filterFromString(name))
        setFilter(*filter);
}

void PanelViewModel::setSortOrder(ClipStore::SortOrder order)
{
    if (order == m_sortOrder)
        return;
    // Saved to settings before the view's own copy changes and the list restarts.
    m_services.settings->setSortOrder(order);
    m_sortOrder = order;
    Q_EMIT sortOrderChanged();
    resetSelectionAndRestart();
}

QString PanelViewModel::sortOrderName() const
{
    return toString(m_sortOrder);
}

void PanelViewModel::setSortOrderName(const QString &name)
{
    if (const std::optional<ClipStore::SortOrder> order = ClipStore::sortOrderFromString(name))
        setSortOrder(*order);
}

void PanelViewModel::setCollectionID(std::optional<qint64> id)
{
    if (id == m_collectionID)
        return;
    m_collectionID = id;
    Q_EMIT collectionIDChanged();
    Q_EMIT collectionNameChanged();
    resetSelectionAndRestart();
}

void PanelViewModel::setCollectionIDOrNone(qint64 id)
{
    // QML passes a negative id to mean no group, since it has no optional integer.
    setCollectionID(id < 0 ? std::nullopt : std::optional<qint64>(id));
}

QString PanelViewModel::collectionName() const
{
    if (!m_collectionID)
        return {};
    // Looked up in the loaded groups, so the name is empty until they arrive or after the group is
    // gone.
    for (const ClipCollection &group : m_collections) {
        if (group.id == m_collectionID)
            return group.name;
    }
    return {};
}

void PanelViewModel::resetSelectionAndRestart()
{
    assignSelectedIndex(0);
    // The first row of the new result is selected, even when the clip selected before is also
    // in it further down.
    m_selectFirstRow = true;
    m_limit = pageSize;
    restartObservation();
}

void PanelViewModel::restartObservation()
{
    // The old observation is dropped first, so deliveries for an outdated query stop even when the
    // panel is closed.
    m_observation.reset();
    // A closed panel watches nothing; the next opening restarts the list.
    if (!m_isOpen)
        return;
    // The query also gets the clock's time and the system zone along with the panel's settings.
    const ClipStore::Query query =
        SearchSyntax::query(m_query, m_filter, m_limit, m_collectionID, m_sortOrder, now(),
                            QTimeZone::systemTimeZone());
    m_observation = m_services.store->observe(query);
    connect(m_observation.get(), &ClipListObservation::delivered, this,
            &PanelViewModel::listDelivered);
    connect(m_observation.get(), &StoreObservation::failed, this, [](const QString &message) {
        qCCritical(lcPanel, "Observation failed: %s", qUtf8Printable(message));
    });
}

bool PanelViewModel::canFetchMore() const
{
    // More can be fetched only when the last delivery filled the limit; e.g. 50 rows at a limit of
    // 50 may have more, while 37 means every row is already in.
    return m_isOpen && m_observation && m_items.size() >= m_limit;
}

void PanelViewModel::fetchMore()
{
    if (!canFetchMore())
        return;
    // The whole query is observed again with the bigger limit, not just the next page.
    m_limit += pageSize;
    restartObservation();
}

void PanelViewModel::listDelivered(const QList<ClipItem> &items)
{
    // Taken before m_items is replaced; nothing is carried over when a new query asked for the
    // first row.
    const std::optional<ClipItem> previous = m_selectFirstRow ? std::nullopt : selected();
    const std::optional<qint64> previousID = previous ? previous->id : std::nullopt;
    m_selectFirstRow = false;
    // An equal list skips the model rebuild, but the selection is still tracked against it.
    const bool changed = items != m_items;
    if (changed) {
        m_items = items;
        QList<HistorySection> sections =
            HistorySections::group(m_items, m_sortOrder, now(), QTimeZone::systemTimeZone());
        QList<HistoryRow> rows;
        rows.reserve(m_items.size());
        for (const HistorySection &section : sections)
            rows.append(section.rows);
        // Sections split the rows into groups; sorting the flattened rows by their index gives the
        // model one list in that order.
        std::sort(rows.begin(), rows.end(),
                  [](const HistoryRow &a, const HistoryRow &b) { return a.index < b.index; });
        m_rows->setRows(rows);
        Q_EMIT itemsChanged();
        if (sections != m_sections) {
            m_sections = std::move(sections);
            Q_EMIT sectionsChanged();
        }
    }
    QList<std::optional<qint64>> ids;
    ids.reserve(m_items.size());
    for (const ClipItem &item : std::as_const(m_items))
        ids.append(item.id);
    // Passes the previous clip id, the old index and the new ids to SelectionTracker, which picks
    // the new index.
    assignSelectedIndex(SelectionTracker::index(previousID, m_selectedIndex, ids));
    if (changed) {
        // Positions may have moved, so the selected, hovered and keycap roles are refreshed on
        // every row.
        m_rows->rowsChanged(
            { ClipListModel::SelectedRole, ClipListModel::HoveredRole, ClipListModel::KeycapRole });
    }
    refreshSelected();
    Q_EMIT listUpdated();
}

void PanelViewModel::assignSelectedIndex(int index)
{
    if (index == m_selectedIndex)
        return;
    const int old = m_selectedIndex;
    m_selectedIndex = index;
    // Both the row losing the selection and the row gaining it are repainted.
    m_rows->rowChanged(old, { ClipListModel::SelectedRole });
    m_rows->rowChanged(index, { ClipListModel::SelectedRole });
    Q_EMIT selectedIndexChanged();
}

std::optional<ClipItem> PanelViewModel::selected() const
{
    if (m_selectedIndex < 0 || m_selectedIndex >= m_items.size())
        return std::nullopt;
    return m_items.at(m_selectedIndex);
}

void PanelViewModel::refreshSelected()
{
    const std::optional<ClipItem> clip = selected();
    // Built fresh each time and compared with the last maps, so selectedChanged fires only when
    // something the view shows has changed.
    QVariantMap fields = clip ? fieldsOf(*clip) : QVariantMap();
    QVariantMap details;
    if (clip) {
        if (const std::optional<TextDetails> found = this->details(*clip)) {
            details.insert(QStringLiteral("isCode"), found->isCode);
            details.insert(QStringLiteral("hasColor"), found->color.has_value());
            if (found->color) {
                details.insert(QStringLiteral("colorHex"), found->color->hex());
                details.insert(QStringLiteral("colorRgb"), found->color->rgb());
                details.insert(QStringLiteral("colorHsl"), found->color->hsl());
            }
            // The preview offers a button for the first three of each.
            details.insert(QStringLiteral("emails"), QStringList(found->emails.mid(0, 3)));
            details.insert(QStringLiteral("phones"), QStringList(found->phones.mid(0, 3)));
        }
    }
    if (fields == m_selectedFields && details == m_selectedDetails)
        return;
    m_selectedFields = std::move(fields);
    m_selectedDetails = std::move(details);
    Q_EMIT selectedChanged();
}

void PanelViewModel::moveSelection(int by)
{
    if (m_items.isEmpty())
        return;
    // Widened to 64 bits so a large step cannot overflow. From row 2 of 5, a step of −10 gives 0
    // and a step of +10 gives 4.
    const qint64 target = qint64(m_selectedIndex) + by;
    assignSelectedIndex(int(std::clamp<qint64>(target, 0, m_items.size() - 1)));
    refreshSelected();
}

void PanelViewModel::select(int index)
{
    if (index < 0 || index >= m_items.size())
        return;
    assignSelectedIndex(index);
    refreshSelected();
}

int PanelViewModel::indexOf(qint64 clipID) const
{
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i).id == clipID)
            return int(i);
    }
    return -1;
}

std::optional<ClipItem> PanelViewModel::clip(qint64 clipID) const
{
    // -1 stands for the selected clip. Other ids are searched only among the loaded rows, so a
    // clip beyond the current page gives nothing.
    if (clipID == -1)
        return selected();
    const int index = indexOf(clipID);
    if (index < 0)
        return std::nullopt;
    return m_items.at(index);
}

void PanelViewModel::setHoveredIndex(std::optional<int> index)
{
    if (index == m_hoveredIndex)
        return;
    const std::optional<int> old = m_hoveredIndex;
    m_hoveredIndex = index;
    // Either side may be absent; both the old and the new row are told.
    m_rows->rowChanged(old, { ClipListModel::HoveredRole });
    m_rows->rowChanged(index, { ClipListModel::HoveredRole });
    Q_EMIT hoveredIndexChanged();
}

void PanelViewModel::setHoveredIndexOrNone(int index)
{
    setHoveredIndex(index < 0 ? std::nullopt : std::optional<int>(index));
}

// --- Groups ----------------------------------------------------------------------------------

void PanelViewModel::startGroupObservation()
{
    // Each call replaces both group observations, dropping the ones started earlier.
    m_collectionsObservation = m_services.store->observeCollections();
    connect(m_collectionsObservation.get(), &CollectionListObservation::delivered, this,
            &PanelViewModel::collectionsDelivered);
    connect(m_collectionsObservation.get(), &StoreObservation::failed, this,
            [](const QString &message) {
                qCCritical(lcPanel, "Group observation failed: %s", qUtf8Printable(message));
            });
    m_collectedObservation = m_services.store->observeCollectedClipIDs();
    connect(m_collectedObservation.get(), &ClipIDSetObservation::delivered, this,
            &PanelViewModel::collectedDelivered);
    connect(m_collectedObservation.get(), &StoreObservation::failed, this,
            [](const QString &message) {
                qCCritical(lcPanel, "Saved-clip observation failed: %s", qUtf8Printable(message));
            });
}

void PanelViewModel::collectionsDelivered(const QList<ClipCollection> &collections)
{
    if (collections != m_collections) {
        // Read before the list is replaced, so renaming the shown group also emits
        // collectionNameChanged.
        const QString oldName = collectionName();
        m_collections = collections;
        Q_EMIT collectionsChanged();
        if (collectionName() != oldName)
            Q_EMIT collectionNameChanged();
    }
    if (!m_collectionID)
        return;
    // When the shown group is gone from the delivery, the view falls back to all clips and
    // restarts the list.
    const bool stillThere =
        std::any_of(m_collections.cbegin(), m_collections.cend(),
                    [&](const ClipCollection &g) { return g.id == m_collectionID; });
    if (!stillThere)
        setCollectionID(std::nullopt);
}

void PanelViewModel::collectedDelivered(const QSet<qint64> &ids)
{
    if (ids == m_collectedIDs)
        return;
    m_collectedIDs = ids;
    // Group membership can change on any row, so the role is refreshed on all of them.
    m_rows->rowsChanged({ ClipListModel::InGroupRole });
    Q_EMIT collectedIDsChanged();
    refreshSelected();
}

QVariantList PanelViewModel::collectionFields() const
{
    QVariantList groups;
    for (const ClipCollection &group : m_collections) {
        // A group without an id shows as -1.
        groups.append(QVariantMap {
            { QStringLiteral("id"), group.id.value_or(-1) },
            { QStringLiteral("name"), group.name },
        });
    }
    return groups;
}

void PanelViewModel::setIsNamingGroup(bool naming)
{
    // Leaving naming mode always clears the typed name, even when naming was already off.
    if (!naming)
        setNewGroupName(QString());
    if (naming == m_isNamingGroup)
        return;
    m_isNamingGroup = naming;
    Q_EMIT isNamingGroupChanged();
}

void PanelViewModel::setNewGroupName(const QString &name)
{
    if (name == m_newGroupName)
        return;
    m_newGroupName = name;
    Q_EMIT newGroupNameChanged();
}

void PanelViewModel::setIsEditingField(bool editing)
{
    if (editing == m_isEditingField)
        return;
    m_isEditingField = editing;
    Q_EMIT isEditingFieldChanged();
}

void PanelViewModel::beginNamingGroup(bool savingSelected)
{
    if (savingSelected != m_saveSelectedToNewGroup) {
        m_saveSelectedToNewGroup = savingSelected;
        Q_EMIT saveSelectedToNewGroupChanged();
    }
    setNewGroupName(QString());
    setIsNamingGroup(true);
}

void PanelViewModel::commitNewGroup()
{
    // Copied before setIsNamingGroup(false), which clears m_newGroupName.
    const QString name = m_newGroupName;
    const bool saving = m_saveSelectedToNewGroup;
    const std::optional<ClipItem> chosen = selected();
    const std::optional<qint64> clipID = saving && chosen ? chosen->id : std::nullopt;
    setIsNamingGroup(false);
    const QDateTime at = now();
    struct Created
    {
        std::optional<qint64> group;
        bool added = false;
    };
    runStoreWork(
        [name, at, clipID](ClipStore &store) {
            Created created;
            try {
                // A throwing createCollection leaves created.group empty, so the result step does
                // nothing.
                created.group = store.createCollection(name, at).id;
            } catch (const std::exception &) {
                return created; // a blank name or a store error: no group
            }
            if (created.group && clipID) {
                try {
                    store.addToCollection(*clipID, *created.group, at);
                } catch (const std::exception &) { }
                created.added = true;
            }
            return created;
        },
        [this, saving](const Created &created) {
            // When saving, a successful add bumps m_membershipVersion so views reload memberships;
            // otherwise the view switches to the new group.
            if (!created.group)
                return;
            if (saving) {
                if (created.added) {
                    ++m_membershipVersion;
                    Q_EMIT membershipVersionChanged();
                }
            } else {
                setCollectionID(created.group);
            }
        });
}

void PanelViewModel::toggleGroup(qint64 clipID, qint64 collectionID)
{
    const std::optional<ClipItem> item = clip(clipID);
    if (!item || !item->id || collectionID < 0)
        return;
    const QDateTime at = now();
    runStoreWork(
        [id = *item->id, collectionID, at](ClipStore &store) {
            QSet<qint64> groups;
            // If the read fails, groups stays empty, so the toggle becomes an add.
            try {
                groups = store.collectionIDs(id);
            } catch (const std::exception &) { }
            try {
                if (groups.contains(collectionID))
                    store.removeFromCollection(id, collectionID);
                else
                    store.addToCollection(id, collectionID, at);
            } catch (const std::exception &) { }
            return true;
        },
        [this](bool) {
            // Bumped whatever the store did, so views reload memberships.
            ++m_membershipVersion;
            Q_EMIT membershipVersionChanged();
        });
}

void PanelViewModel::loadMembership(qint64 clipID)
{
    if (clipID < 0)
        return;
    runStoreWork(
        [clipID](ClipStore &store) {
            try {
                return store.collectionIDs(clipID);
            } catch (const std::exception &) {
                return QSet<qint64>();
            }
        },
        [this, clipID](const QSet<qint64> &groups) {
            // Sorted so QML gets the group ids in a stable order.
            QList<qint64> sorted(groups.cbegin(), groups.cend());
            std::sort(sorted.begin(), sorted.end());
            QVariantList ids;
            for (qint64 id : sorted)
                ids.append(id);
            Q_EMIT membershipLoaded(clipID, ids);
        });
}

// --- Paste and copy --------------------------------------------------------------------------

QDateTime PanelViewModel::now() const
{
    return m_services.clock->now();
}

QString PanelViewModel::relativeTime(const QDateTime &date)
{
    const QDateTime current = now();
    // Labels under a day old are computed on every call. Older ones are cached by timestamp, and
    // the cache is emptied whenever the clock's minute changes.
    if (date.msecsTo(current) < 24LL * 60 * 60 * 1000)
        return RelativeTime::string(date, current);
    const qint64 minute = current.toMSecsSinceEpoch() / 60'000;
    if (minute != m_timeLabelsMinute) {
        m_timeLabels.clear();
        m_timeLabelsMinute = minute;
    }
    const qint64 key = date.toMSecsSinceEpoch();
    if (const auto cached = m_timeLabels.constFind(key); cached != m_timeLabels.cend())
        return *cached;
    const QString label = RelativeTime::string(date, current);
    m_timeLabels.insert(key, label);
    return label;
}

// Clips without an id are skipped; when none are left, no work is queued.
void PanelViewModel::stamp(const QList<ClipItem> &clips)
{
    QList<qint64> ids;
    for (const ClipItem &item : clips) {
        if (item.id)
            ids.append(*item.id);
    }
    if (ids.isEmpty())
        return;
    // Every clip gets the same time, and each failure is skipped so the rest are still touched.
    runStoreWork([ids, at = now()](ClipStore &store) {
        for (qint64 id : ids) {
            try {
                store.touch(id, at);
            } catch (const std::exception &) { }
        }
        return true;
    });
}

void PanelViewModel::finishPaste(const QList<ClipItem> &clips, std::function<void()> keystroke)
{
    // Order matters: stamp, ask to hide, and only after refocusPause send the keystroke.
    stamp(clips);
    if (onRequestHide)
        onRequestHide();
    // The pause lets the panel close and the previous window take the keyboard back first.
    QTimer::singleShot(PasteService::refocusPause, this, std::move(keystroke));
}

void PanelViewModel::paste(int index, const QVariant &plainText)
{
    // -1 means the selected clip; any other index outside the loaded rows does nothing.
    std::optional<ClipItem> item;
    if (index == -1)
        item = selected();
    else if (index >= 0 && index < m_items.size())
        item = m_items.at(index);
    if (!item)
        return;
    // An invalid or null argument falls back to the setting; otherwise its boolean value decides.
    const bool plain = plainText.isValid() && !plainText.isNull()
        ? plainText.toBool()
        : m_services.settings->pastePlainTextByDefault();
    // A failed write stops here, so nothing is stamped, hidden or typed.
    if (!m_services.paste->write(*item, plain))
        return;
    PasteService *service = m_services.paste;
    finishPaste({ *item }, [service] { service->sendPasteKeystroke(); });
}

void PanelViewModel::pasteWithSource(qint64 clipID)
{
    const std::optional<ClipItem> item = clip(clipID);
    if (!item || !m_services.paste->writeCitation(*item, m_services.settings->citationFormat()))
        return;
    PasteService *service = m_services.paste;
    finishPaste({ *item }, [service] { service->sendPasteKeystroke(); });
}

void PanelViewModel::pasteLink(qint64 clipID, bool clean)
{
    const std::optional<ClipItem> item = clip(clipID);
    if (!item || !m_services.paste->write(*item, false, clean))
        return;
    PasteService *service = m_services.paste;
    finishPaste({ *item }, [service] { service->sendPasteKeystroke(); });
}

void PanelViewModel::pasteStackJoined()
{
    const QList<ClipItem> clips = m_stack.orderedItems(m_items);
    const QString text = PasteStack::joinedText(clips, m_services.settings->cleanLinks(),
                                                string(m_services.settings->pasteSeparator()));
    // An empty join writes nothing and leaves the panel open.
    if (text.isEmpty())
        return;
    m_services.paste->writeString(text);
    PasteService *service = m_services.paste;
    finishPaste(clips, [service] { service->sendPasteKeystroke(); });
}

void PanelViewModel::pasteStackOneByOne()
{
    const QList<ClipItem> clips = m_stack.orderedItems(m_items);
    // The one-by-one paster is started with the clips before the panel hides; the first keystroke
    // follows after the pause.
    if (clips.isEmpty() || !m_services.stackPaster)
        return;
    m_services.stackPaster->start(clips);
    StackPaster *paster = m_services.stackPaster;
    finishPaste(clips, [paster] { paster->sendInitialKeystroke(); });
}

// Copies in the as-copied form, stamps and hides, without sending a keystroke.
void PanelViewModel::copySelectedOnly()
{
    const std::optional<ClipItem> item = selected();
    if (!item || !m_services.paste->write(*item, false))
        return;
    stamp({ *item });
    if (onRequestHide)
        onRequestHide();
}

void PanelViewModel::copyText(qint64 clipID)
{
    const std::optional<ClipItem> item = clip(clipID);
    // Plain form; the panel stays open.
    if (item && m_services.paste->write(*item, true))
        stamp({ *item });
}

void PanelViewModel::copyCleanLink(qint64 clipID)
{
    const std::optional<ClipItem> item = clip(clipID);
    if (item && m_services.paste->write(*item, false, true))
        stamp({ *item });
}

void PanelViewModel::copyValue(const QString &text)
{
    // A bare string, not tied to a clip, so nothing is stamped.
    m_services.paste->writeString(text);
}

void PanelViewModel::didCopySelection()
{
    const std::optional<ClipItem> item = selected();
    if (!item || !m_services.coordinator)
        return;
    // Tells the coordinator to expect a copy of this clip from the app itself; the returned future
    // is not awaited.
    const QFuture<void> announced = m_services.coordinator->expectSelfCopy(*item);
    Q_UNUSED(announced)
}

bool PanelViewModel::canPasteWithSource(qint64 clipID) const
{
    const std::optional<ClipItem> item = clip(clipID);
    if (!item || item->isImageLike())
        return false;
    // A citation needs a quotable text and a source address, in either format.
    const QString text = item->text.value_or(QString());
    // Clips with only whitespace text, or no text, fail the first test.
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return !c.isSpace(); })
        && CitationFormatter::source(*item).has_value();
}

// --- Opening addresses -----------------------------------------------------------------------

bool PanelViewModel::openAddress(const QString &address)
{
    const std::optional<QUrl> url = parsedAddress(address);
    if (!url)
        return false;
    // The panel hides and true is returned once the address parses, whatever the opener does with
    // it.
    if (urlOpener)
        urlOpener(*url);
    if (onRequestHide)
        onRequestHide();
    return true;
}

void PanelViewModel::openLink(qint64 clipID)
{
    const std::optional<ClipItem> item = clip(clipID);
    // Only link clips with text are opened.
    if (item && item->kind == ClipKind::link && item->text)
        openAddress(*item->text);
}

void PanelViewModel::openSource(qint64 clipID)
{
    const std::optional<ClipItem> item = clip(clipID);
    if (item && item->sourceURL)
        openAddress(*item->sourceURL);
}

void PanelViewModel::openEmail(const QString &address)
{
    const QString trimmed = address.trimmed();
    // The result must still pass the strict parse in openAddress, or nothing opens.
    if (!trimmed.isEmpty())
        openAddress(QStringLiteral("mailto:") + trimmed);
}

void PanelViewModel::callNumber(const QString &number)
{
    QString digits;
    // Only digits and '+' are kept: "+1 (555) 010-0000" becomes "+15550100000".
    for (const QChar c : number) {
        if (c.isDigit() || c == u'+')
            digits.append(c);
    }
    if (!digits.isEmpty())
        openAddress(QStringLiteral("tel:") + digits);
}

// --- Stack, pin, delete ----------------------------------------------------------------------

void PanelViewModel::setStack(PasteStack stack)
{
    // An equal stack changes nothing and emits nothing.
    if (stack == m_stack)
        return;
    m_stack = std::move(stack);
    // Stack membership and position can change on any row, so those roles and the keycaps are
    // refreshed everywhere.
    m_rows->rowsChanged({ ClipListModel::StackedRole, ClipListModel::StackPositionRole,
                          ClipListModel::KeycapRole });
    Q_EMIT stackChanged();
    refreshSelected();
}

QVariantList PanelViewModel::stackIDs() const
{
    QVariantList ids;
    for (qint64 id : m_stack.ids)
        ids.append(id);
    return ids;
}

void PanelViewModel::toggleStack(qint64 clipID)
{
    const std::optional<ClipItem> item = clip(clipID);
    if (!item || !item->id)
        return;
    // A modified copy is handed to setStack so the comparison and signals run.
    PasteStack stack = m_stack;
    stack.toggle(*item->id);
    setStack(std::move(stack));
}

void PanelViewModel::selectAndToggleStack(int index)
{
    if (index < 0 || index >= m_items.size())
        return;
    // Selecting first makes the row that was toggled the selected one.
    select(index);
    if (const std::optional<qint64> id = m_items.at(index).id)
        toggleStack(*id);
}

void PanelViewModel::clearStack()
{
    setStack({});
}

void PanelViewModel::togglePinSelected()
{
    const std::optional<ClipItem> item = selected();
    if (!item || !item->id)
        return;
    // The new pin state is the inverse of the loaded copy; the list shows it when the observation
    // delivers.
    runStoreWork([id = *item->id, pinned = !item->isPinned](ClipStore &store) {
        try {
            store.setPinned(id, pinned);
        } catch (const std::exception &) { }
        return true;
    });
}

void PanelViewModel::deleteSelected()
{
    const std::optional<ClipItem> item = selected();
    if (!item || !item->id || !m_services.coordinator)
        return;
    // The coordinator deletes the clip; the empty continuation only chains the failure handler,
    // which logs the error.
    m_services.coordinator->deleteClip(*item->id)
        .then(this, [] {})
        .onFailed(this, [](const std::exception &error) {
            qCWarning(lcPanel, "A clip could not be deleted: %s", error.what());
        });
}

// --- Name and keyword ------------------------------------------------------------------------

void PanelViewModel::setKeywordError(std::optional<QString> error)
{
    if (error == m_keywordError)
        return;
    m_keywordError = std::move(error);
    Q_EMIT keywordErrorChanged();
}

void PanelViewModel::setKeyword(const QString &keyword, qint64 clipID)
{
    const std::optional<ClipItem> item = clip(clipID);
    if (!item || !item->id) {
        Q_EMIT keywordSaved(clipID, false);
        return;
    }
    // The trimmed keyword is used both for the check and for saving.
    const QString trimmed = ClipStore::trimmed(keyword);
    enum class Outcome { saved, taken, failed };
    runStoreWork(
        [id = *item->id, trimmed](ClipStore &store) {
            // An empty keyword clears it and skips the check; a failed lookup counts as free.
            if (!trimmed.isEmpty()) {
                std::optional<ClipItem> holder;
                try {
                    holder = store.itemWithKeyword(trimmed);
                } catch (const std::exception &) { }
                // A keyword already held by the same clip is not counted as taken.
                if (holder && holder->id != id)
                    return Outcome::taken;
            }
            try {
                store.setKeyword(
                    id, trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed));
            } catch (const std::exception &) {
                return Outcome::failed;
            }
            return Outcome::saved;
        },
        [this, clipID = *item->id, trimmed](Outcome outcome) {
            switch (outcome) {
            case Outcome::saved:
                setKeywordError(std::nullopt);
                break;
            case Outcome::taken:
                setKeywordError(u"\u201C" + trimmed + u"\u201D is already used by another item.");
                break;
            case Outcome::failed:
                setKeywordError(QStringLiteral("Couldn\u2019t save the keyword."));
                break;
            }
            Q_EMIT keywordSaved(clipID, outcome == Outcome::saved);
        });
}

void PanelViewModel::setName(const QString &name, qint64 clipID)
{
    const std::optional<ClipItem> item = clip(clipID);
    if (!item || !item->id) {
        // Here the id passed in is reported, which may be -1.
        Q_EMIT nameSaved(clipID, false);
        return;
    }
    runStoreWork(
        [id = *item->id, name](ClipStore &store) {
            try {
                // Saved as given, without trimming.
                store.setName(id, name);
            } catch (const std::exception &) {
                return false;
            }
            return true;
        },
        [this, clipID = *item->id](bool saved) { Q_EMIT nameSaved(clipID, saved); });
}

// --- Callbacks -------------------------------------------------------------------------------

void PanelViewModel::showSettings()
{
    if (onShowSettings)
        onShowSettings();
}

void PanelViewModel::showInsights()
{
    if (onShowInsights)
        onShowInsights();
}

void PanelViewModel::showGroups()
{
    if (onShowGroups)
        onShowGroups();
}

void PanelViewModel::setTargetAppName(std::optional<QString> name)
{
    if (name == m_targetAppName)
        return;
    m_targetAppName = std::move(name);
    Q_EMIT targetAppNameChanged();
}

void PanelViewModel::pollPermission()
{
    // Without an accessibility service it is always false.
    setIsAccessibilityGranted(m_services.accessibility
                              && m_services.accessibility->isProcessTrusted());
}

void PanelViewModel::setIsAccessibilityGranted(bool granted)
{
    if (granted == m_isAccessibilityGranted)
        return;
    m_isAccessibilityGranted = granted;
    Q_EMIT isAccessibilityGrantedChanged();
}

// --- Derived values --------------------------------------------------------------------------

std::optional<TextDetails> PanelViewModel::details(const ClipItem &item)
{
    // Only text clips with text have details. They are cached by content hash, so equal texts are
    // scanned once.
    if (item.kind != ClipKind::text || !item.text)
        return std::nullopt;
    if (const auto cached = m_detailsCache.constFind(item.contentHash);
        cached != m_detailsCache.cend())
        return *cached;
    TextDetails found = TextDetails::detect(*item.text);
    // Once the cache holds more than detailsCacheLimit entries it is emptied whole before the
    // insert.
    if (m_detailsCache.size() > detailsCacheLimit)
        m_detailsCache.clear();
    m_detailsCache.insert(item.contentHash, found);
    return found;
}

QCoro::Task<std::optional<QImage>> PanelViewModel::favicon(QString host)
{
    // With fetching off or no host there is nothing; a cached image is returned before the service
    // is checked.
    if (!m_services.settings->fetchFavicons() || host.isEmpty())
        co_return std::nullopt;
    if (const auto cached = m_faviconImages.constFind(host); cached != m_faviconImages.cend())
        co_return *cached;
    if (!m_services.favicons)
        co_return std::nullopt;
    // The coroutine can resume after this object is gone; the guard stops it touching members
    // then.
    QPointer<PanelViewModel> self(this);
    const std::optional<QByteArray> bytes = co_await m_services.favicons->icon(host);
    if (!self || !bytes)
        co_return std::nullopt;
    QImage image;
    // Bytes that do not decode are not cached, so a later request tries the service again.
    if (!image.loadFromData(*bytes))
        co_return std::nullopt;
    m_faviconImages.insert(host, image);
    co_return image;
}

std::optional<QImage> PanelViewModel::cachedFavicon(const QString &host) const
{
    if (const auto cached = m_faviconImages.constFind(host); cached != m_faviconImages.cend())
        return *cached;
    return std::nullopt;
}

void PanelViewModel::requestFavicon(const QString &host)
{
    // faviconLoaded fires only for an image; QML then reads it through cachedFavicon.
    QCoro::connect(favicon(host), this, [this, host](const std::optional<QImage> &image) {
        if (image)
            Q_EMIT faviconLoaded(host);
    });
}

std::optional<QString> PanelViewModel::thumbnailFile(const ClipItem &item) const
{
    if (!m_services.images || !item.imagePath)
        return std::nullopt;
    const QString file = m_services.images->thumbnailURL(*item.imagePath).toLocalFile();
    // The file must exist on disk, so a removed thumbnail gives nothing.
    if (file.isEmpty() || !QFileInfo(file).isFile())
        return std::nullopt;
    return file;
}

QString PanelViewModel::thumbnailSource(const ClipItem &item) const
{
    // An empty source makes fieldsOf report an image-like clip as missing its picture.
    return thumbnailFile(item) ? QStringLiteral("image://thumbnail/") + *item.imagePath : QString();
}

std::optional<QString> PanelViewModel::imageFile(const ClipItem &item) const
{
    if (!m_services.images || !item.imagePath)
        return std::nullopt;
    const QString file = m_services.images->imageURL(*item.imagePath).toLocalFile();
    if (file.isEmpty() || !QFileInfo(file).isFile())
        return std::nullopt;
    return file;
}

QVariantMap PanelViewModel::dragData(qint64 clipID)
{
    const std::optional<ClipItem> item = clip(clipID);
    if (!item)
        return {};
    QVariantMap data;
    // A picture is staged as a file and offered as a uri list; with no source file or a staging
    // error the map is empty, so no drag starts.
    if (item->isImageLike()) {
        const std::optional<QString> source = imageFile(*item);
        if (!source)
            return {};
        try {
            const QString staged =
                DragExport::stagedFile(*item, *source, DragExport::stagingDirectory());
            data.insert(QStringLiteral("text/uri-list"), QUrl::fromLocalFile(staged).toString());
        } catch (const DragExportError &error) {
            qCWarning(lcPanel, "A picture could not be staged for dragging (error %d)",
                      error.errorNumber());
            return {};
        }
    } else if (item->kind == ClipKind::link) {
        // A link that does not parse strictly offers no drag data.
        const std::optional<QUrl> url = parsedAddress(item->text);
        if (!url)
            return {};
        data.insert(QStringLiteral("text/uri-list"), url->toString(QUrl::FullyEncoded));
        data.insert(QStringLiteral("text/plain"), *item->text);
    } else if (item->kind == ClipKind::text && item->text && !item->text->isEmpty()) {
        data.insert(QStringLiteral("text/plain"), *item->text);
        if (item->rtf)
            data.insert(QStringLiteral("text/rtf"), *item->rtf);
    }
    return data;
}

const PanelViewModel::TextFacts &PanelViewModel::textFacts(const ClipItem &item)
{
    // Moving the selection onto a text of megabytes, and every refresh while it stays
    // selected, would otherwise scan the whole text each time.
    if (m_textFacts && m_textFacts->contentHash == item.contentHash
        && m_textFacts->kind == item.kind && m_textFacts->ocrText == item.ocrText)
        return *m_textFacts;
    const QString text = item.text.value_or(QString());
    TextFacts facts;
    facts.contentHash = item.contentHash;
    facts.kind = item.kind;
    facts.ocrText = item.ocrText;
    facts.preview = ClipListModel::displaySafe(item.previewText());
    // At most previewTextLimit UTF-16 units, never splitting a surrogate pair.
    facts.shown = leading(text, previewTextLimit);
    facts.characters = codePointCount(text);
    facts.lines = lineCount(text);
    // Image-like clips always count as blank, so they can never paste with a source.
    facts.blank = item.isImageLike()
        || std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSpace(); });
    m_textFacts = std::move(facts);
    return *m_textFacts;
}

QVariantMap PanelViewModel::fieldsOf(const ClipItem &item)
{
    QVariantMap f;
    const QString text = item.text.value_or(QString());
    f.insert(QStringLiteral("id"), item.id.value_or(-1));
    f.insert(QStringLiteral("kind"), toString(item.kind));
    f.insert(QStringLiteral("kindTitle"), kindTitle(item.kind));
    const TextFacts &facts = textFacts(item);
    f.insert(QStringLiteral("title"), ClipListModel::displayTitle(item, facts.preview));
    f.insert(QStringLiteral("name"), optionalValue(item.name));
    f.insert(QStringLiteral("keyword"), optionalValue(item.keyword));
    f.insert(QStringLiteral("text"), facts.shown);
    // True when the shown text was cut at previewTextLimit.
    f.insert(QStringLiteral("isTextCut"), facts.shown.size() < text.size());
    f.insert(QStringLiteral("characterCount"), facts.characters);
    f.insert(QStringLiteral("lineCount"), facts.lines);
    f.insert(QStringLiteral("isPinned"), item.isPinned);
    f.insert(QStringLiteral("copyCount"), item.copyCount);
    f.insert(QStringLiteral("imageWidth"),
             item.imageWidth ? QVariant(*item.imageWidth) : QVariant());
    f.insert(QStringLiteral("imageHeight"),
             item.imageHeight ? QVariant(*item.imageHeight) : QVariant());
    const QString thumbnail = thumbnailSource(item);
    f.insert(QStringLiteral("thumbnailURL"), thumbnail);
    // An image-like clip with no thumbnail on disk is marked missing.
    f.insert(QStringLiteral("isImageMissing"), item.isImageLike() && thumbnail.isEmpty());
    f.insert(QStringLiteral("ocrText"), optionalValue(item.ocrText));
    f.insert(QStringLiteral("sourceAppName"), optionalValue(item.sourceAppName));
    f.insert(QStringLiteral("sourceAppBundleID"), optionalValue(item.sourceAppBundleID));
    f.insert(QStringLiteral("sourceURL"), optionalValue(item.sourceURL));
    f.insert(QStringLiteral("sourceTitle"), optionalValue(item.sourceTitle));
    f.insert(QStringLiteral("sourceKind"), toString(item.sourceKind()));
    f.insert(QStringLiteral("sourceHost"), optionalValue(item.sourceHost()));
    f.insert(QStringLiteral("sourceDisplayName"), optionalValue(item.sourceDisplayName()));
    f.insert(QStringLiteral("linkHost"), optionalValue(item.linkHost()));
    f.insert(QStringLiteral("lastUsedAt"), item.lastUsedAt);
    f.insert(QStringLiteral("relativeTime"), relativeTime(item.lastUsedAt));
    f.insert(QStringLiteral("inStack"), item.id && m_stack.contains(*item.id));
    f.insert(QStringLiteral("inGroup"), item.id && m_collectedIDs.contains(*item.id));
    if (item.kind == ClipKind::link) {
        const QString cleaned = LinkCleaner::cleanedString(text);
        f.insert(QStringLiteral("cleanedText"), cleaned);
        // True when cleaning changed the link, i.e. it carried parts the cleaner removes.
        f.insert(QStringLiteral("isTracked"), cleaned != text);
    }
    f.insert(QStringLiteral("canPasteWithSource"),
             !facts.blank && CitationFormatter::source(item).has_value());
    return f;
}
