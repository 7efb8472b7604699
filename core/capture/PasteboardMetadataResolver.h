#pragma once

#include "core/capture/SourceResolver.h"

// The page address a browser attached to the copy (its source hint), without a title.
// Stateless; any thread with an event loop. Never throws.
class PasteboardMetadataResolver : public SourceResolver
{
public:
    QCoro::Task<std::optional<SourceInfo>> resolve(SourceApp app,
                                                   PasteboardSnapshot snapshot) const override;
};
