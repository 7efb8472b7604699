quillet_add_gtest(NAME capturelogic_tests
                  SOURCES AppSettingsTest.cpp
                          ClipClassifierTest.cpp
                          ContentHashTest.cpp
                          ExclusionPolicyTest.cpp
                          HtmlReaderTest.cpp
                          RtfReaderTest.cpp
                          SettingsStoreTest.cpp
                  LIBS quillet_core_capture_logic
                  LABELS capture)
