list(APPEND sources
     ScreenshotDetector.h ScreenshotDetector.cpp
     ScreenshotWatcher.h ScreenshotWatcher.cpp
     TextRecognizer.h TextRecognizer.cpp)
