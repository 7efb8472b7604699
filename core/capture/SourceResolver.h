#pragma once

#include "core/capture/PasteboardSnapshot.h"
#include "core/store/ClipItem.h"

#include <QCoro/QCoroTask>

#include <optional>

// One way of finding the page or file a copy came from.
//
// Thread: `resolve` runs on the calling thread, which must run an event loop (the capture
// coordinator's thread); it may wait for work on other threads without blocking. Implementations
// are immutable and may be shared. Never throws: a failure gives an empty result.
class SourceResolver
{
public:
    virtual ~SourceResolver() = default;

    virtual QCoro::Task<std::optional<SourceInfo>> resolve(SourceApp app,
                                                           PasteboardSnapshot snapshot) const = 0;
};
