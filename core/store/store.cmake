list(APPEND sources BuildInfo.h StoreLog.h StoreLog.cpp)
