/*
 * Defines the capture logging category that the header declares.
 */
#include "core/capture/CaptureLog.h"

Q_LOGGING_CATEGORY(lcCapture, "app.tolva.Quillet.capture")
