/*
 * Defines the store's logging category declared in the header.
 */
#include "core/store/StoreLog.h"

Q_LOGGING_CATEGORY(lcStore, "app.tolva.Quillet.store")
