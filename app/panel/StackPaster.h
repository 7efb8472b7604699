#pragma once

#include "core/store/ClipItem.h"

#include <QList>

// What the panel needs from the one-by-one paste of the stack: the controller that catches the
// user's paste chord and hands out the stacked clips one per press. The container connects the real
// controller; tests give a recording double.
//
// Thread: main thread only. Ownership: the container owns the implementation; the panel view
// model keeps a plain pointer, which must outlive it. Errors: never throws.
class StackPaster
{
public:
    virtual ~StackPaster() = default;
    // Takes `clips` (in paste order) as the run to paste one by one.
    virtual void start(const QList<ClipItem> &clips) = 0;
    // Pastes the first clip of the run into the target (after the panel has closed).
    virtual void sendInitialKeystroke() = 0;
    // Ends a run in progress; nothing happens without one.
    virtual void cancel() = 0;
};
