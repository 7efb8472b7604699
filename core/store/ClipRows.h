#pragma once

// Internal to the store: how a clip and a group map to rows of the database. Reentrant.

#include "core/store/ClipCollection.h"
#include "core/store/ClipItem.h"
#include "core/store/Statement.h"

#include <QString>

namespace ClipRows {

// "INSERT INTO clip (…20 columns after id…) VALUES (?, …)".
extern const QString insertClipSql;
// The known kinds' stored forms as an SQL list: "('text', 'link', 'image', 'screenshot')".
extern const QString knownKinds;

// Binds the twenty columns after `id`, in column order, to parameters 1..20.
void bindClipColumns(Statement &statement, const ClipItem &item);
// A clip from a row of "SELECT clip.* ..." (columns found by name; missing ones keep their
// defaults, so an older schema decodes too).
ClipItem decodeClip(const Statement &row);
ClipCollection decodeCollection(const Statement &row);

} // namespace ClipRows
