quillet_add_gtest(NAME screenshot_watcher_test SOURCES ScreenshotWatcherTest.cpp
                  LIBS quillet_core_capture quillet_platform_testing LABELS media)
quillet_add_gtest(NAME text_recognizer_test SOURCES TextRecognizerTest.cpp
                  LIBS quillet_core_capture quillet_platform_testing LABELS media)
