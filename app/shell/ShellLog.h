#pragma once

#include <QLoggingCategory>

// Logging category "app.tolva.Quillet.shell": start-up, single instance, links. Messages are
// fixed format strings and never carry the content of a clip or of a link's query.
Q_DECLARE_LOGGING_CATEGORY(lcShell)
