#pragma once

#include "core/browse/HistorySections.h"
#include "core/paste/PasteStack.h"
#include "core/paste/TextDetails.h"
#include "core/store/ClipCollection.h"
#include "core/store/ClipItem.h"
#include "core/store/ClipStore.h"
#include "core/store/ImageStore.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class Accessibility;
class AppSettings;
class CaptureCoordinator;
class ClipListModel;
class Clock;
class FaviconService;
class PasteService;
class StackPaster;
struct SourceApp;

// The state and behaviour of the floating history panel, without any window: the search, the
// kind filter, the sort order and the group become a live store query; the rows, their dated
// sections and the selection (kept on the same clip across refreshes) follow it; every action
// on a clip (paste in its forms, copy, the paste stack, pin, delete, groups, name, keyword,
// drag-out, opening its link or source) goes through the services given at construction.
//
// The panel window calls activate() each time it opens and deactivate() when it closes. While
// open, the list, the groups and the set of grouped clips are observed: the store computes them
// on its worker threads and delivers them here, so the GUI thread never waits for a query. A
// new search, filter, sort order or group selects the first row of its result; a refresh of
// the same query keeps the selected clip selected.
// Every store write (stamping a pasted clip, pin, name, keyword, groups) and the reads that
// decide one run in order on one worker thread of this object, so a write waiting for
// capture's writes never holds up the GUI; deleting goes through the capture coordinator,
// which removes the picture files too.
//
// Properties announce a change only when they receive a different value. For QML, "none" is
// -1 for indexes and identifiers and the empty string for texts; `filter` and `sortOrder` are
// their stored names ("all", "links", "lastCopied", ...). Actions that take a clip identifier
// act on the selected clip when given -1, and do nothing for a clip that is not in the list.
//
// The list holds at most `pageSize` rows per page; rows() asks for the next page when a view
// scrolls to the end (fetchMore), so a history of a million clips is never read whole.
//
// Thread: main thread only (it needs the event loop). Ownership: one instance for the life of
// the process, made by the container; the services must outlive it (the store is shared).
// Errors: nothing here throws. Store errors are swallowed; keyword errors reach the user
// through keywordError, failed observations are logged in category "app.tolva.Quillet.panel"
// (never with clip content).
class PanelViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ClipListModel *rows READ rows CONSTANT)
    Q_PROPERTY(QString targetAppName READ targetAppName NOTIFY targetAppNameChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(QString filter READ filterName WRITE setFilterName NOTIFY filterChanged)
    Q_PROPERTY(QString sortOrder READ sortOrderName WRITE setSortOrderName NOTIFY sortOrderChanged)
    Q_PROPERTY(qint64 collectionID READ collectionIDOrNone WRITE setCollectionIDOrNone NOTIFY
                   collectionIDChanged)
    Q_PROPERTY(QString collectionName READ collectionName NOTIFY collectionNameChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex WRITE select NOTIFY selectedIndexChanged)
    Q_PROPERTY(int hoveredIndex READ hoveredIndexOrNone WRITE setHoveredIndexOrNone NOTIFY
                   hoveredIndexChanged)
    Q_PROPERTY(int itemCount READ itemCount NOTIFY itemsChanged)
    Q_PROPERTY(QVariantMap selected READ selectedFields NOTIFY selectedChanged)
    Q_PROPERTY(QVariantMap selectedDetails READ selectedDetails NOTIFY selectedChanged)
    Q_PROPERTY(QVariantList collections READ collectionFields NOTIFY collectionsChanged)
    Q_PROPERTY(int membershipVersion READ membershipVersion NOTIFY membershipVersionChanged)
    Q_PROPERTY(
        bool isNamingGroup READ isNamingGroup WRITE setIsNamingGroup NOTIFY isNamingGroupChanged)
    Q_PROPERTY(bool isEditingField READ isEditingField WRITE setIsEditingField NOTIFY
                   isEditingFieldChanged)
    Q_PROPERTY(
        QString newGroupName READ newGroupName WRITE setNewGroupName NOTIFY newGroupNameChanged)
    Q_PROPERTY(bool saveSelectedToNewGroup READ saveSelectedToNewGroup NOTIFY
                   saveSelectedToNewGroupChanged)
    Q_PROPERTY(int activationCount READ activationCount NOTIFY activationCountChanged)
    Q_PROPERTY(bool isAccessibilityGranted READ isAccessibilityGranted NOTIFY
                   isAccessibilityGrantedChanged)
    Q_PROPERTY(QString keywordError READ keywordErrorOrEmpty NOTIFY keywordErrorChanged)
    Q_PROPERTY(int stackCount READ stackCount NOTIFY stackChanged)
    Q_PROPERTY(QVariantList stackIDs READ stackIDs NOTIFY stackChanged)
    Q_PROPERTY(bool isOpen READ isOpen NOTIFY isOpenChanged)

public:
    // The collaborators, fixed at construction. `store`, `paste`, `settings` and `clock` are
    // required; without `coordinator` nothing is deleted and no copy is announced, without
    // `favicons` no site icon is loaded, without `stackPaster` the stack is only pasted joined,
    // without `accessibility` synthetic keys count as unavailable.
    struct Services
    {
        std::shared_ptr<ClipStore> store;
        std::optional<ImageStore> images;
        PasteService *paste = nullptr;
        AppSettings *settings = nullptr;
        CaptureCoordinator *coordinator = nullptr;
        FaviconService *favicons = nullptr;
        StackPaster *stackPaster = nullptr;
        Clock *clock = nullptr;
        Accessibility *accessibility = nullptr;
    };

    // Rows read per page of the list.
    static constexpr int pageSize = 200;
    // How often the accessibility trust is read again while the panel is open.
    static constexpr std::chrono::milliseconds permissionPollInterval { 1500 };
    // Entries the text-details cache may hold before it is emptied.
    static constexpr int detailsCacheLimit = 500;
    // Texts the preview shows at most; longer ones are cut with a note.
    static constexpr int previewTextLimit = 20000;

    explicit PanelViewModel(Services services, QObject *parent = nullptr);
    ~PanelViewModel() override;

    // Works on `store` from now on (the history file was replaced); an open panel watches it at
    // once. Writes already asked for finish into the store they were asked of.
    void replaceStore(std::shared_ptr<ClipStore> store);

    // --- Callbacks (the container and the panel window set them; each does nothing at first) ---

    // Hides the panel.
    std::function<void()> onRequestHide;
    std::function<void()> onShowSettings;
    std::function<void()> onShowInsights;
    std::function<void()> onShowGroups;
    // The application the next paste goes to.
    std::function<std::optional<SourceApp>()> targetAppProvider;
    // Opens an address with the desktop's handler (QDesktopServices::openUrl unless replaced);
    // whether it was handed over.
    std::function<bool(const QUrl &)> urlOpener;

    // --- State -------------------------------------------------------------------------------

    ClipListModel *rows() const { return m_rows; }
    QString targetAppName() const { return m_targetAppName.value_or(QString()); }
    const std::optional<QString> &targetAppNameIfAny() const { return m_targetAppName; }
    const QString &query() const { return m_query; }
    void setQuery(const QString &query);
    ClipStore::Filter filter() const { return m_filter; }
    void setFilter(ClipStore::Filter filter);
    QString filterName() const;
    void setFilterName(const QString &name); // unknown names are ignored
    ClipStore::SortOrder sortOrder() const { return m_sortOrder; }
    // A different order is stored in the settings first, then the list restarts.
    void setSortOrder(ClipStore::SortOrder order);
    QString sortOrderName() const;
    void setSortOrderName(const QString &name); // unknown names are ignored
    std::optional<qint64> collectionID() const { return m_collectionID; }
    void setCollectionID(std::optional<qint64> id);
    qint64 collectionIDOrNone() const { return m_collectionID.value_or(-1); }
    void setCollectionIDOrNone(qint64 id);
    // The name of the group the list is narrowed to; empty when none.
    QString collectionName() const;
    const QList<ClipItem> &items() const { return m_items; }
    int itemCount() const { return int(m_items.size()); }
    const QList<HistorySection> &sections() const { return m_sections; }
    int selectedIndex() const { return m_selectedIndex; }
    // items()[selectedIndex] when the index is within the list.
    std::optional<ClipItem> selected() const;
    QVariantMap selectedFields() const { return m_selectedFields; }
    QVariantMap selectedDetails() const { return m_selectedDetails; }
    std::optional<int> hoveredIndex() const { return m_hoveredIndex; }
    void setHoveredIndex(std::optional<int> index);
    int hoveredIndexOrNone() const { return m_hoveredIndex.value_or(-1); }
    void setHoveredIndexOrNone(int index);
    const QList<ClipCollection> &collections() const { return m_collections; }
    QVariantList collectionFields() const;
    const QSet<qint64> &collectedIDs() const { return m_collectedIDs; }
    int membershipVersion() const { return m_membershipVersion; }
    bool isNamingGroup() const { return m_isNamingGroup; }
    void setIsNamingGroup(bool naming); // ending it empties newGroupName
    bool isEditingField() const { return m_isEditingField; }
    void setIsEditingField(bool editing);
    const QString &newGroupName() const { return m_newGroupName; }
    void setNewGroupName(const QString &name);
    bool saveSelectedToNewGroup() const { return m_saveSelectedToNewGroup; }
    int activationCount() const { return m_activationCount; }
    bool isAccessibilityGranted() const { return m_isAccessibilityGranted; }
    const std::optional<QString> &keywordError() const { return m_keywordError; }
    QString keywordErrorOrEmpty() const { return m_keywordError.value_or(QString()); }
    const PasteStack &stack() const { return m_stack; }
    int stackCount() const { return int(m_stack.count()); }
    QVariantList stackIDs() const;
    bool isOpen() const { return m_isOpen; }
    // The number of rows the list reads now (pageSize times the pages asked for).
    int limit() const { return m_limit; }
    // Store writes and reads asked for and not answered yet (writesSettled() at zero).
    int pendingStoreWork() const { return m_pendingWrites; }

    // --- Opening and the list ----------------------------------------------------------------

    // Resets the panel for a new opening and starts watching the history.
    Q_INVOKABLE void activate();
    // Stops watching; the list keeps its content until the next opening.
    Q_INVOKABLE void deactivate();
    // Runs the list's query afresh (also after a settings change).
    Q_INVOKABLE void restartObservation();
    // Whether the list may go on past its last row, and asks for the next page.
    bool canFetchMore() const;
    void fetchMore();
    Q_INVOKABLE void moveSelection(int by);
    // Selects a row when `index` is within the list.
    Q_INVOKABLE void select(int index);
    // Position of the clip with this identifier in the list, or -1.
    Q_INVOKABLE int indexOf(qint64 clipID) const;

    // --- Actions ------------------------------------------------------------------------------

    // Pastes row `index` (-1: the selection) into the target: as plain text when `plainText`
    // is true, as copied when false, by the "pastePlainTextByDefault" setting when undefined.
    Q_INVOKABLE void paste(int index = -1, const QVariant &plainText = QVariant());
    Q_INVOKABLE void pasteWithSource(qint64 clipID = -1);
    Q_INVOKABLE void pasteLink(qint64 clipID, bool clean);
    // Puts the selection on the clipboard and closes the panel; no keystroke.
    Q_INVOKABLE void copySelectedOnly();
    // Puts a clip's plain text (a picture's recognised text) on the clipboard; the panel stays.
    Q_INVOKABLE void copyText(qint64 clipID);
    // Puts a link clip's clean address on the clipboard; the panel stays.
    Q_INVOKABLE void copyCleanLink(qint64 clipID);
    // Puts one plain string on the clipboard (a colour's value); the panel stays, no stamp.
    Q_INVOKABLE void copyValue(const QString &text);
    // The user copied part of the selected clip's text: the coming copy keeps its source.
    Q_INVOKABLE void didCopySelection();
    Q_INVOKABLE bool canPasteWithSource(qint64 clipID) const;
    Q_INVOKABLE void openLink(qint64 clipID);
    Q_INVOKABLE void openSource(qint64 clipID = -1);
    // "mailto:" + address, and "tel:" + the number's digits and "+" signs.
    Q_INVOKABLE void openEmail(const QString &address);
    Q_INVOKABLE void callNumber(const QString &number);
    Q_INVOKABLE void toggleStack(qint64 clipID = -1);
    // A Ctrl-click on a row: selects it and adds it to the stack, or takes it out.
    Q_INVOKABLE void selectAndToggleStack(int index);
    Q_INVOKABLE void clearStack();
    Q_INVOKABLE void pasteStackJoined();
    Q_INVOKABLE void pasteStackOneByOne();
    Q_INVOKABLE void togglePinSelected();
    Q_INVOKABLE void deleteSelected();
    Q_INVOKABLE void beginNamingGroup(bool savingSelected);
    Q_INVOKABLE void commitNewGroup();
    // Adds the clip to the group, or takes it out when it is in it.
    Q_INVOKABLE void toggleGroup(qint64 clipID, qint64 collectionID);
    // Reads the groups a clip is in; answered by membershipLoaded().
    Q_INVOKABLE void loadMembership(qint64 clipID);
    // Sets (or, when blank, removes) a clip's snippet keyword; answered by keywordSaved().
    Q_INVOKABLE void setKeyword(const QString &keyword, qint64 clipID);
    // Sets (or, when blank, removes) a clip's name; answered by nameSaved().
    Q_INVOKABLE void setName(const QString &name, qint64 clipID);
    Q_INVOKABLE void showSettings();
    Q_INVOKABLE void showInsights();
    Q_INVOKABLE void showGroups();

    // --- Derived values -----------------------------------------------------------------------

    // Colour, code, e-mail addresses and telephone numbers of a text clip (cached by content).
    std::optional<TextDetails> details(const ClipItem &item);
    // A site's icon: none while site icons are off; loaded once and kept.
    QCoro::Task<std::optional<QImage>> favicon(QString host);
    // The icon already loaded for `host`, if any.
    std::optional<QImage> cachedFavicon(const QString &host) const;
    // Starts loading a site's icon; faviconLoaded(host) follows when one arrives.
    Q_INVOKABLE void requestFavicon(const QString &host);
    // What a drag of the row carries, as MIME type -> data; empty for nothing to drag.
    Q_INVOKABLE QVariantMap dragData(qint64 clipID);
    // The local file of a picture clip's thumbnail, when it is on disk.
    std::optional<QString> thumbnailFile(const ClipItem &item) const;
    // What a view shows of a picture clip's thumbnail when it is on disk:
    // "image://thumbnail/<imagePath>", served by the panel window from images().
    QString thumbnailSource(const ClipItem &item) const;
    const std::optional<ImageStore> &images() const { return m_services.images; }
    std::optional<QString> imageFile(const ClipItem &item) const;
    // Fields of a clip as the views show them (see docs/panel.md).
    QVariantMap fieldsOf(const ClipItem &item);
    // The clip in the list with this identifier (-1: the selection).
    std::optional<ClipItem> clip(qint64 clipID) const;
    // The current time, from the clock.
    QDateTime now() const;
    // "5m ago", "2d ago", a date: how long ago `date` was (RelativeTime), for the rows.
    QString relativeTime(const QDateTime &date);

Q_SIGNALS:
    void targetAppNameChanged();
    void queryChanged();
    void filterChanged();
    void sortOrderChanged();
    void collectionIDChanged();
    void collectionNameChanged();
    void selectedIndexChanged();
    void hoveredIndexChanged();
    void itemsChanged();
    void sectionsChanged();
    void selectedChanged();
    void collectionsChanged();
    void collectedIDsChanged();
    void membershipVersionChanged();
    void isNamingGroupChanged();
    void isEditingFieldChanged();
    void newGroupNameChanged();
    void saveSelectedToNewGroupChanged();
    void activationCountChanged();
    void isAccessibilityGrantedChanged();
    void keywordErrorChanged();
    void stackChanged();
    void isOpenChanged();
    // A result of the list's query has been taken in (also when it equals the list shown).
    void listUpdated();
    // Answers of the asynchronous calls.
    void keywordSaved(qint64 clipID, bool saved);
    void nameSaved(qint64 clipID, bool saved);
    void membershipLoaded(qint64 clipID, const QVariantList &collectionIDs);
    void faviconLoaded(const QString &host);
    // The store has written everything asked of it so far (for tests and benchmarks).
    void writesSettled();

private:
    void listDelivered(const QList<ClipItem> &items);
    void collectionsDelivered(const QList<ClipCollection> &collections);
    void collectedDelivered(const QSet<qint64> &ids);
    void startGroupObservation();
    void resetSelectionAndRestart();
    void assignSelectedIndex(int index);
    void refreshSelected();
    void setTargetAppName(std::optional<QString> name);
    void setKeywordError(std::optional<QString> error);
    void setStack(PasteStack stack);
    void pollPermission();
    void setIsAccessibilityGranted(bool granted);
    // Stamps the clips as used, hides the panel and, after the refocus pause, runs `keystroke`.
    void finishPaste(const QList<ClipItem> &clips, std::function<void()> keystroke);
    void stamp(const QList<ClipItem> &clips);
    bool openAddress(const QString &address);
    // What the preview shows of a clip's text, kept for the last clip asked about.
    struct TextFacts
    {
        QString contentHash;
        ClipKind kind = ClipKind::text;
        std::optional<QString> ocrText;
        QString preview; // the one-line preview, safe to show
        QString shown; // the leading part the preview shows
        qsizetype characters = 0;
        qsizetype lines = 1;
        bool blank = true; // nothing to quote
    };
    const TextFacts &textFacts(const ClipItem &item);
    // Runs `work(store)` on the write worker; `done(result)` on this thread afterwards.
    template<class Work, class Done> void runStoreWork(Work work, Done done);
    template<class Work> void runStoreWork(Work work);

    Services m_services;
    ClipListModel *m_rows;

    std::optional<QString> m_targetAppName;
    PasteStack m_stack;
    QString m_query;
    ClipStore::Filter m_filter = ClipStore::Filter::all;
    ClipStore::SortOrder m_sortOrder = ClipStore::SortOrder::lastCopied;
    QList<ClipItem> m_items;
    QList<HistorySection> m_sections;
    int m_selectedIndex = 0;
    QVariantMap m_selectedFields;
    QVariantMap m_selectedDetails;
    std::optional<int> m_hoveredIndex;
    QList<ClipCollection> m_collections;
    QSet<qint64> m_collectedIDs;
    std::optional<qint64> m_collectionID;
    int m_membershipVersion = 0;
    bool m_isNamingGroup = false;
    bool m_isEditingField = false;
    QString m_newGroupName;
    bool m_saveSelectedToNewGroup = false;
    int m_activationCount = 0;
    bool m_isAccessibilityGranted = false;
    std::optional<QString> m_keywordError;
    bool m_isOpen = false;
    int m_limit = pageSize;
    bool m_selectFirstRow = false;

    std::unique_ptr<ClipListObservation> m_observation;
    std::unique_ptr<CollectionListObservation> m_collectionsObservation;
    std::unique_ptr<ClipIDSetObservation> m_collectedObservation;
    QTimer m_permissionTimer;

    QHash<QString, QImage> m_faviconImages;
    QHash<QString, TextDetails> m_detailsCache;
    std::optional<TextFacts> m_textFacts;
    // Labels of dates a day old or more, for the current minute (making one asks the
    // calendar formatter, which is slow: a screen of week-old rows would take milliseconds).
    QHash<qint64, QString> m_timeLabels;
    qint64 m_timeLabelsMinute = 0;
    int m_pendingWrites = 0;
    // Declared last: its destructor waits for the writes in progress before the rest goes.
    std::unique_ptr<QThreadPool> m_writer;
};
