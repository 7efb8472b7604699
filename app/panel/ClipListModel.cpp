/*
 * Presents the view model's history rows to a QML list, and keeps each row's safe preview, title
 * and text direction in a Row so that data() never rescans clip text. data() combines that cached
 * Row with live state it asks PanelViewModel for (stack, groups, selection, hover, details,
 * thumbnails), so those roles can change without rebuilding rows. setRows compares a new row list
 * with the held one by clip id and turns the difference into removals, insertions, moves and
 * ranged dataChanged signals, or into one reset when many kept rows change order. rowsChanged and
 * rowChanged let the view model announce changes to those live roles.
 */
#include "app/panel/ClipListModel.h"

#include "app/panel/PanelViewModel.h"
#include "core/paste/LinkCleaner.h"

#include <QSet>
#include <QUrl>

#include <algorithm>

namespace {

// Icon theme names of the kinds.
QString kindSymbol(ClipKind kind)
{
    // Each kind maps to one theme icon name; the empty return after the switch covers a value
    // outside the enum.
    switch (kind) {
    case ClipKind::text:
        return QStringLiteral("format-justify-left");
    case ClipKind::link:
        return QStringLiteral("insert-link");
    case ClipKind::image:
        return QStringLiteral("image-x-generic");
    case ClipKind::screenshot:
        return QStringLiteral("camera-photo");
    }
    return {};
}

// True for U+202A to U+202E (embeddings, pop and overrides) and U+2066 to U+2069 (isolates), the
// characters displaySafe replaces along with controls.
bool isBidiFormatting(char16_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Ranges of consecutive rows, for one signal per range.
template<class Emit> void forEachRange(QList<int> rows, Emit emitRange)
{
    // The list arrives by value, so sorting it leaves the caller's list as it was.
    std::sort(rows.begin(), rows.end());
    for (qsizetype i = 0; i < rows.size();) {
        qsizetype j = i;
        // Using <= joins duplicates as well as neighbours: {5, 3, 4, 9, 4} sorts to {3, 4, 4, 5,
        // 9} and emits (3, 5) and then (9, 9).
        while (j + 1 < rows.size() && rows.at(j + 1) <= rows.at(j) + 1)
            ++j;
        emitRange(rows.at(i), rows.at(j));
        i = j + 1;
    }
}

// More reorderings than this in one refresh are shown as a new list rather than as moves.
constexpr int maxMoves = 16;

} // namespace

// The view model is the QObject parent, so the model is deleted along with it.
ClipListModel::ClipListModel(PanelViewModel *viewModel)
    : QAbstractListModel(viewModel)
    , m_viewModel(viewModel)
{ }

int ClipListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: only the invisible root has rows.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QHash<int, QByteArray> ClipListModel::roleNames() const
{
    return {
        { ClipIDRole, "clipID" },
        { TitleRole, "title" },
        { PreviewTextRole, "previewText" },
        { NameRole, "name" },
        { KeywordRole, "keyword" },
        { HasNameRole, "hasName" },
        { KindRole, "kind" },
        { KindSymbolRole, "kindSymbol" },
        { IconSourceRole, "iconSource" },
        { SwatchColorRole, "swatchColor" },
        { ThumbnailURLRole, "thumbnailURL" },
        { AppBundleIDRole, "appBundleID" },
        { AppNameRole, "appName" },
        { RelativeTimeRole, "relativeTime" },
        { LastUsedAtRole, "lastUsedAt" },
        { SectionRole, "section" },
        { PinnedRole, "pinned" },
        { InGroupRole, "inGroup" },
        { SelectedRole, "selected" },
        { HoveredRole, "hovered" },
        { StackedRole, "stacked" },
        { StackPositionRole, "stackPosition" },
        { KeycapRole, "keycap" },
        { IsCodeRole, "isCode" },
        { SourceKindRole, "sourceKind" },
        { SourceHostRole, "sourceHost" },
        { SourceDisplayNameRole, "sourceDisplayName" },
        { LinkHostRole, "linkHost" },
        { FaviconHostRole, "faviconHost" },
        { HasRecognizedTextRole, "hasRecognizedText" },
        { IsTrackedRole, "isTracked" },
        { CopyCountRole, "copyCount" },
        { RightToLeftRole, "rightToLeft" },
        { AccessibleTextRole, "accessibleText" },
    };
}

QVariant ClipListModel::data(const QModelIndex &index, int role) const
{
    // Indexes from another model, rows out of range and child indexes stop here, before m_rows.at
    // could be reached with them.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const int position = index.row();
    const Row &row = m_rows.at(position);
    const ClipItem &item = row.row.item;
    const auto text = [](const std::optional<QString> &value) { return value.value_or(QString()); };
    // Computed once because three roles use it; a clip without an id is never stacked.
    const bool stacked = item.id && m_viewModel->stack().contains(*item.id);
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return row.title;
    case ClipIDRole:
        // -1 stands for a clip that has no id.
        return item.id.value_or(-1);
    case PreviewTextRole:
        return row.preview;
    case NameRole:
        return text(item.name);
    case KeywordRole:
        return text(item.keyword);
    case HasNameRole:
        return item.name && !item.name->isEmpty();
    case KindRole:
        return toString(item.kind);
    case KindSymbolRole:
        return kindSymbol(item.kind);
    case IconSourceRole: {
        // Precedence: image-like clips get a thumbnail or the symbol; other clips get a swatch
        // when the text is one colour, then the app icon when a bundle id is set, and otherwise
        // the symbol.
        if (item.isImageLike())
            return m_viewModel->thumbnailFile(item) ? QStringLiteral("thumbnail")
                                                    : QStringLiteral("symbol");
        const std::optional<TextDetails> details = m_viewModel->details(item);
        if (details && details->color)
            return QStringLiteral("swatch");
        if (item.sourceAppBundleID && !item.sourceAppBundleID->isEmpty())
            return QStringLiteral("appIcon");
        return QStringLiteral("symbol");
    }
    case SwatchColorRole: {
        const std::optional<TextDetails> details = m_viewModel->details(item);
        return details && details->color ? details->color->hex() : QString();
    }
    case ThumbnailURLRole:
        return m_viewModel->thumbnailSource(item);
    case AppBundleIDRole:
        return text(item.sourceAppBundleID);
    case AppNameRole:
        return ClipListModel::displaySafe(text(item.sourceAppName));
    case RelativeTimeRole:
        return m_viewModel->relativeTime(item.lastUsedAt);
    case LastUsedAtRole:
        return item.lastUsedAt;
    case SectionRole:
        return row.row.section;
    case PinnedRole:
        return item.isPinned;
    case InGroupRole:
        return item.id && m_viewModel->collectedIDs().contains(*item.id);
    case SelectedRole:
        // Selection and hover are read live from the view model, so these roles change only when
        // the view model reports them through rowChanged or rowsChanged.
        return position == m_viewModel->selectedIndex();
    case HoveredRole:
        return m_viewModel->hoveredIndex() == position;
    case StackedRole:
        return stacked;
    case StackPositionRole:
        // indexOf is 0-based; the third clip in the stack reports 3. The dereference of id is
        // reached only when stacked is true, which requires an id.
        return stacked ? int(m_viewModel->stack().ids.indexOf(*item.id)) + 1 : 0;
    case KeycapRole:
        // Rows 0 to 8 get Ctrl+1 to Ctrl+9, the keys that PanelKeys turns into pasteRow 0 to 8;
        // row 9 and any stacked row get none.
        return position < 9 && !stacked ? QStringLiteral("Ctrl+%1").arg(position + 1) : QString();
    case IsCodeRole: {
        // A named clip shows its name as its title, so it is never shown as code.
        if (item.name && !item.name->isEmpty())
            return false;
        const std::optional<TextDetails> details = m_viewModel->details(item);
        return details && details->isCode;
    }
    case SourceKindRole:
        return toString(item.sourceKind());
    case SourceHostRole:
        return text(item.sourceHost());
    case SourceDisplayNameRole:
        return ClipListModel::displaySafe(text(item.sourceDisplayName()));
    case LinkHostRole:
        return text(item.linkHost());
    case FaviconHostRole:
        // Page sources use their own host, file sources show no site icon, and clips with no
        // source fall back to the host of their link.
        switch (item.sourceKind()) {
        case ClipItem::SourceKind::page:
            return text(item.sourceHost());
        case ClipItem::SourceKind::file:
            return QString();
        case ClipItem::SourceKind::none:
            return text(item.linkHost());
        }
        return QString();
    case HasRecognizedTextRole:
        return item.ocrText && !item.ocrText->trimmed().isEmpty();
    case IsTrackedRole:
        // A link counts as tracked when LinkCleaner changes its text, the same test
        // PanelClipHelper::isTrackedLink makes.
        return item.kind == ClipKind::link && item.text
            && LinkCleaner::cleanedString(*item.text) != *item.text;
    case CopyCountRole:
        return item.copyCount;
    case RightToLeftRole:
        return row.rightToLeft;
    case AccessibleTextRole: {
        QStringList parts { row.preview };
        if (item.sourceAppName)
            parts.append(displaySafe(*item.sourceAppName));
        if (const std::optional<QString> source = item.sourceDisplayName())
            parts.append(displaySafe(*source));
        parts.append(m_viewModel->relativeTime(item.lastUsedAt));
        // Missing parts become empty strings and are dropped, so no empty field sits between the
        // commas: "Hello, Editor, 5m ago".
        parts.removeAll(QString());
        return parts.join(QStringLiteral(", "));
    }
    default:
        return {};
    }
}

bool ClipListModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && m_viewModel->canFetchMore();
}

void ClipListModel::fetchMore(const QModelIndex &parent)
{
    if (!parent.isValid())
        m_viewModel->fetchMore();
}

QString ClipListModel::displaySafe(const QString &text)
{
    // Each UTF-16 unit is replaced by exactly one unit, so the length never changes. Newlines and
    // tabs become spaces so the text stays on one line; other controls and bidi controls become
    // U+FFFD.
    QString safe = text;
    for (QChar &c : safe) {
        const char16_t u = c.unicode();
        if (u == u'\n' || u == u'\r' || u == u'\t')
            c = u' ';
        else if (c.category() == QChar::Other_Control || isBidiFormatting(u))
            c = QChar(0xFFFD);
    }
    return safe;
}

QString ClipListModel::displayTitle(const ClipItem &item, const QString &safePreview)
{
    // A character counts when it is neither white space nor a format character, so a text made
    // only of zero-width characters counts as blank.
    const auto showsSomething = [](const QString &text) {
        return std::any_of(text.cbegin(), text.cend(), [](QChar c) {
            return !c.isSpace() && c.category() != QChar::Other_Format;
        });
    };
    // Only the name needs displaySafe here; safePreview has already been through it.
    if (item.name && showsSomething(*item.name))
        return displaySafe(*item.name);
    if (showsSomething(safePreview))
        return safePreview;
    return QStringLiteral("Blank text");
}

ClipListModel::Row ClipListModel::makeRow(const HistoryRow &row)
{
    Row made { row, {}, {}, false };
    // The preview is made first because the title may fall back to it, and the direction is then
    // read from the title actually shown.
    made.preview = displaySafe(row.item.previewText());
    made.title = displayTitle(row.item, made.preview);
    made.rightToLeft = made.title.isRightToLeft();
    return made;
}

void ClipListModel::setRows(const QList<HistoryRow> &rows)
{
    // New clip id to its new position. For an id that appears twice the later position wins, and
    // rows without an id get no entry, so their old rows are never kept.
    QHash<qint64, int> newPositions;
    newPositions.reserve(rows.size());
    for (int j = 0; j < rows.size(); ++j) {
        if (rows.at(j).item.id)
            newPositions.insert(*rows.at(j).item.id, j);
    }
    const auto kept = [&](int i) {
        const HistoryRow &old = m_rows.at(i).row;
        return old.item.id && newPositions.contains(*old.item.id);
    };

    // Many reorderings (a new sort order): one reset costs the view less than many moves.
    int descents = 0;
    int last = -1;
    // A descent is a kept old row whose new position is below that of the kept row before it. New
    // positions 0, 2, 1, 3 give one descent; twenty kept rows in reverse order give 19, which is
    // over maxMoves and leads to a reset.
    for (int i = 0; i < m_rows.size(); ++i) {
        if (!kept(i))
            continue;
        const int to = newPositions.value(*m_rows.at(i).row.item.id);
        if (to < last)
            ++descents;
        last = to;
    }
    if (descents > maxMoves) {
        // A reset rebuilds every Row through makeRow, and views drop their delegates and scroll
        // position.
        beginResetModel();
        m_rows.clear();
        m_rows.reserve(rows.size());
        for (const HistoryRow &row : rows)
            m_rows.append(makeRow(row));
        endResetModel();
        return;
    }

    // Removal walks from the end so that removing one run does not shift the rows still to be
    // visited. Each run of dropped rows is one signal: with rows 1, 4 and 5 dropped, it removes 4
    // to 5 and then 1.
    for (int i = int(m_rows.size()) - 1; i >= 0;) {
        if (kept(i)) {
            --i;
            continue;
        }
        const int end = i;
        while (i >= 0 && !kept(i))
            --i;
        beginRemoveRows(QModelIndex(), i + 1, end);
        m_rows.remove(i + 1, end - i);
        endRemoveRows();
    }

    QSet<qint64> present;
    // Every row left after removal was kept and therefore has an id, which this dereference
    // depends on.
    for (const Row &row : std::as_const(m_rows))
        present.insert(*row.row.item.id);
    const auto isPresent = [&](const HistoryRow &row) {
        return row.item.id && present.contains(*row.item.id);
    };

    QList<int> changed;
    // After each step the first j rows of m_rows hold the first j entries of rows in order. Absent
    // clips are inserted as runs at j; present clips are found at j or later and moved up to j.
    for (int j = 0; j < rows.size();) {
        const HistoryRow &wanted = rows.at(j);
        if (!isPresent(wanted)) {
            int runEnd = j;
            while (runEnd + 1 < rows.size() && !isPresent(rows.at(runEnd + 1)))
                ++runEnd;
            beginInsertRows(QModelIndex(), j, runEnd);
            for (int n = j; n <= runEnd; ++n)
                m_rows.insert(n, makeRow(rows.at(n)));
            endInsertRows();
            j = runEnd + 1;
            continue;
        }
        int found = j;
        // The search starts at j because the rows before j are already in place; the comparison is
        // between optional ids.
        while (found < m_rows.size() && m_rows.at(found).row.item.id != wanted.item.id)
            ++found;
        // The clip is present, but its only old row was already placed earlier in this pass.
        if (found == m_rows.size()) {
            // The same clip twice in one list: its second row is a row of its own.
            beginInsertRows(QModelIndex(), j, j);
            m_rows.insert(j, makeRow(wanted));
            endInsertRows();
            ++j;
            continue;
        }
        if (found != j) {
            // found is always greater than j here, so Qt's destination row j names the same final
            // position that QList::move gives.
            beginMoveRows(QModelIndex(), found, found, QModelIndex(), j);
            m_rows.move(found, j);
            endMoveRows();
        }
        Row &current = m_rows[j];
        // A changed item rebuilds the cached title and preview. A change only in the other
        // HistoryRow fields, such as the section, keeps the cached strings and just replaces the
        // row.
        if (current.row != wanted) {
            if (current.row.item != wanted.item)
                current = makeRow(wanted);
            else
                current.row = wanted;
            changed.append(j);
        }
        ++j;
    }
    // One dataChanged per run of adjacent changed positions, covering all roles.
    forEachRange(changed,
                 [this](int first, int final) { Q_EMIT dataChanged(index(first), index(final)); });
}

void ClipListModel::rowsChanged(const QList<int> &roles)
{
    // On an empty list index(0) would be invalid, so no signal is sent.
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1), roles);
}

void ClipListModel::rowChanged(std::optional<int> row, const QList<int> &roles)
{
    // An absent or out-of-range row is ignored without a signal.
    if (row && *row >= 0 && *row < m_rows.size())
        Q_EMIT dataChanged(index(*row), index(*row), roles);
}
