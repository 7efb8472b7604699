/*
 * Turns the copy's source-address hint into a source that has no title.
 */
#include "core/capture/PasteboardMetadataResolver.h"

QCoro::Task<std::optional<SourceInfo>>
PasteboardMetadataResolver::resolve(SourceApp /*app*/, PasteboardSnapshot snapshot) const
{
    // Without a hint, no source is returned.
    if (!snapshot.sourceURLHint)
        co_return std::nullopt;
    co_return SourceInfo { snapshot.sourceURLHint, std::nullopt };
}
