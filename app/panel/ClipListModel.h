#pragma once

#include "core/browse/HistorySections.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>

#include <optional>

class PanelViewModel;

// The panel's rows for a QML list: one row per clip of the view model's list, in display order,
// with the title of its dated section in `section` (a ListView groups on it). Rows follow the
// view model: a refreshed list becomes the fewest row removals, insertions and moves that turn
// the old rows into the new ones (matched by clip identifier), and rows whose clip changed
// report dataChanged, so a view keeps its scroll position and delegates while the history
// changes under it. Selection, hover, stack and group marks report dataChanged for their roles
// only.
//
// Titles are made once per clip version (a 5 MB text is not scanned on every draw); control
// characters and the bidirectional embedding, override and isolate controls in them become
// U+FFFD, so a copied text cannot reorder or hide what the row shows; a title with nothing
// to see is replaced (displayTitle).
//
// Thread: main thread only. Ownership: made and owned by its PanelViewModel.
class ClipListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        ClipIDRole = Qt::UserRole + 1, // qint64
        TitleRole, // the name when there is one, else the one-line preview
        PreviewTextRole,
        NameRole,
        KeywordRole,
        HasNameRole,
        KindRole, // "text", "link", "image", "screenshot"
        KindSymbolRole, // icon theme name of the kind
        IconSourceRole, // "swatch", "thumbnail", "appIcon" or "symbol"
        SwatchColorRole, // "#RRGGBB[AA]" of a text that is one colour, else empty
        ThumbnailURLRole, // PanelViewModel::thumbnailSource: empty when the file is not on disk
        AppBundleIDRole, // desktop entry id of the source application, else empty
        AppNameRole,
        RelativeTimeRole, // "5m ago" for the last use
        LastUsedAtRole, // QDateTime
        SectionRole,
        PinnedRole,
        InGroupRole, // the clip is in at least one group
        SelectedRole,
        HoveredRole,
        StackedRole,
        StackPositionRole, // 1-based place in the paste stack, 0 when not stacked
        KeycapRole, // "Ctrl+1" ... "Ctrl+9" for rows 0 to 8 that are not stacked, else empty
        IsCodeRole, // the title is code (monospaced) and the clip has no name
        SourceKindRole, // "page", "file" or "none"
        SourceHostRole,
        SourceDisplayNameRole,
        LinkHostRole,
        FaviconHostRole, // the host whose icon the meta line shows, else empty
        HasRecognizedTextRole,
        IsTrackedRole, // a link with tracking parameters (offers its clean form)
        CopyCountRole,
        RightToLeftRole, // the title reads right to left
        AccessibleTextRole,
    };
    Q_ENUM(Role)

    explicit ClipListModel(PanelViewModel *viewModel);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    // Called by the view model.
    void setRows(const QList<HistoryRow> &rows);
    void rowsChanged(const QList<int> &roles);
    void rowChanged(std::optional<int> row, const QList<int> &roles);

    // A title safe to show: see the class comment.
    static QString displaySafe(const QString &text);
    // The title of a clip in its row and preview: its name when the name shows something, else
    // `safePreview` (displaySafe of its one-line preview); "Blank text" when neither shows
    // anything (only white space or invisible format characters), so that no row looks empty.
    static QString displayTitle(const ClipItem &item, const QString &safePreview);

private:
    struct Row
    {
        HistoryRow row;
        QString title;
        QString preview;
        bool rightToLeft = false;
    };
    static Row makeRow(const HistoryRow &row);

    PanelViewModel *m_viewModel;
    QList<Row> m_rows;
};
