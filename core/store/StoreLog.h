#pragma once

#include <QLoggingCategory>

// Logging category "app.tolva.Quillet.store".
Q_DECLARE_LOGGING_CATEGORY(lcStore)
