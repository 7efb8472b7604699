list(APPEND sources CaptureLog.h CaptureLog.cpp)
