#pragma once

#include "core/capture/ExclusionPolicy.h"

#include <QtGlobal>

// The capture-relevant settings as a plain value, so that the capture coordinator never reads
// the settings object itself. Compared field by field; copy it freely and use it from any thread.
struct CaptureConfiguration
{
    bool isPaused = false;
    // Clips history keeps before trimming; 0 (or less) means unlimited.
    qint64 historyLimit = 1000;
    ExclusionPolicy exclusions;
    bool captureScreenshots = true;
    bool recognizeText = true;

    friend bool operator==(const CaptureConfiguration &, const CaptureConfiguration &) = default;
};
