#pragma once

#include <QLoggingCategory>

// Logging category "app.tolva.Quillet.capture". Messages are fixed format strings and never
// carry the content of a clip.
Q_DECLARE_LOGGING_CATEGORY(lcCapture)
