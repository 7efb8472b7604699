quillet_add_gtest(NAME capture_test
                  SOURCES CaptureTestSupport.h
                          AccessibilityInspectorTest.cpp
                          BrowserTitleCleanerTest.cpp
                          CaptureCoordinatorTest.cpp
                          PasteboardMonitorTest.cpp
                          PasteboardReaderTest.cpp
                          ScriptedResolver.h
                          SourceResolutionTest.cpp
                  LIBS quillet_core_capture quillet_platform_testing
                  LABELS capture)
