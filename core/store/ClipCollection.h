#pragma once

#include <QDateTime>
#include <QHashFunctions>
#include <QLatin1StringView>
#include <QString>

#include <optional>

// A user-made group of clips: one row of table "collection". A plain value, usable from any
// thread; compared field by field and identified by `id`.
struct ClipCollection
{
    static constexpr QLatin1StringView tableName { "collection" };

    std::optional<qint64> id; // absent until inserted
    QString name; // trimmed, never empty when created by the store
    QDateTime createdAt; // UTC, millisecond precision
    int sortOrder = 0; // position among groups; fixed at creation

    friend bool operator==(const ClipCollection &, const ClipCollection &) = default;
};

size_t qHash(const ClipCollection &collection, size_t seed = 0) noexcept;
