#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHashFunctions>
#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <QUrl>

#include <array>
#include <optional>

// One recorded copy and the small values it is built from. All types here are plain values:
// copy them freely and use them from any thread (each copy on one thread at a time).

// What a clip holds. Stored in the database by its name ("text", "link", "image",
// "screenshot").
enum class ClipKind {
    text,
    link,
    image,
    screenshot,
};

// All kinds in their listing order.
inline constexpr std::array<ClipKind, 4> allClipKinds { ClipKind::text, ClipKind::link,
                                                        ClipKind::image, ClipKind::screenshot };

// Stored form of a kind.
QString toString(ClipKind kind);
// The kind whose stored form is exactly `stored`, or nullopt.
std::optional<ClipKind> clipKindFromString(QStringView stored);

inline size_t qHash(ClipKind kind, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(kind), seed);
}

// What a copy is to be recorded as (produced by the classifier).
struct ClassifiedContent
{
    ClipKind kind = ClipKind::text;
    std::optional<QString> text; // for a link: the URL's absolute string
    std::optional<QByteArray> rtf;
    std::optional<QString> html;
    std::optional<QByteArray> pngData; // the PNG of an image or screenshot copy

    friend bool operator==(const ClassifiedContent &, const ClassifiedContent &) = default;
};
size_t qHash(const ClassifiedContent &content, size_t seed = 0) noexcept;

// The application a copy came from.
struct SourceApp
{
    std::optional<QString> bundleID; // desktop entry id on Linux
    std::optional<QString> name; // display name
    qint32 pid = 0;

    friend bool operator==(const SourceApp &, const SourceApp &) = default;
};
size_t qHash(const SourceApp &app, size_t seed = 0) noexcept;

// The page or file a copy came from.
struct SourceInfo
{
    std::optional<QUrl> url; // http(s) page address or file URL
    std::optional<QString> title; // cleaned window title

    friend bool operator==(const SourceInfo &, const SourceInfo &) = default;
};
size_t qHash(const SourceInfo &info, size_t seed = 0) noexcept;

// One recorded copy: one row of table "clip". Field order is the column order; each column is
// named exactly like its field. Instants are UTC with millisecond precision.
struct ClipItem
{
    // Where a clip came from.
    enum class SourceKind {
        page, // a non-file address
        file, // a file address
        none,
    };

    // Column names the store filters or orders on.
    struct Columns
    {
        static constexpr QLatin1StringView id { "id" };
        static constexpr QLatin1StringView kind { "kind" };
        static constexpr QLatin1StringView contentHash { "contentHash" };
        static constexpr QLatin1StringView text { "text" };
        static constexpr QLatin1StringView isPinned { "isPinned" };
        static constexpr QLatin1StringView lastUsedAt { "lastUsedAt" };
        static constexpr QLatin1StringView ocrText { "ocrText" };
        static constexpr QLatin1StringView keyword { "keyword" };
        static constexpr QLatin1StringView name { "name" };
        static constexpr QLatin1StringView byteSize { "byteSize" };
    };

    static constexpr QLatin1StringView tableName { "clip" };
    // Every column of "clip", in field order.
    static const std::array<QLatin1StringView, 21> columnNames;

    std::optional<qint64> id; // absent until inserted
    ClipKind kind = ClipKind::text;
    QString contentHash; // 64 lower-case hex digits, unique over the table
    std::optional<QString> text; // text as copied; for links the absolute address
    std::optional<QByteArray> rtf;
    std::optional<QString> html;
    std::optional<QString> imagePath; // "<contentHash>.png", relative to the images folder
    std::optional<int> imageWidth;
    std::optional<int> imageHeight;
    std::optional<QString> sourceAppBundleID;
    std::optional<QString> sourceAppName;
    std::optional<QString> sourceURL;
    std::optional<QString> sourceTitle;
    bool isPinned = false;
    QDateTime createdAt;
    QDateTime lastUsedAt;
    int copyCount = 1;
    std::optional<QString> ocrText;
    std::optional<QString> keyword;
    std::optional<QString> name;
    int byteSize = 0;

    friend bool operator==(const ClipItem &, const ClipItem &) = default;

    // A new, not yet inserted clip. `now` becomes both createdAt and lastUsedAt (in UTC, to the
    // millisecond). byteSize is the UTF-8 size of the text, else the size of the PNG, else 0.
    static ClipItem make(const ClassifiedContent &content, const QString &hash,
                         const std::optional<SourceApp> &app,
                         const std::optional<SourceInfo> &source, const QDateTime &now);

    // image or screenshot.
    bool isImageLike() const;
    // One-line summary of at most 200 user-perceived characters: for text and links the text
    // with every run of white space made one space; for pictures the first telling line of the
    // recognised text, else "Image"/"Screenshot" with the pixel size when known.
    QString previewText() const;
    // The user's name for the clip when it has a non-empty one, else previewText().
    QString displayTitle() const;
    SourceKind sourceKind() const;
    // Host of a page source without a leading "www.".
    std::optional<QString> sourceHost() const;
    // For link clips: host of the link itself without a leading "www.".
    std::optional<QString> linkHost() const;
    // sourceHost(), else the file name of a file source.
    std::optional<QString> sourceDisplayName() const;
};
size_t qHash(const ClipItem &item, size_t seed = 0) noexcept;

QString toString(ClipItem::SourceKind kind);
