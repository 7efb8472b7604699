quillet_add_gtest(NAME textlogic_paste_tests
                  SOURCES "${CMAKE_CURRENT_LIST_DIR}/CitationFormatterTest.cpp"
                          "${CMAKE_CURRENT_LIST_DIR}/LinkCleanerTest.cpp"
                          "${CMAKE_CURRENT_LIST_DIR}/DetectedColorTest.cpp"
                          "${CMAKE_CURRENT_LIST_DIR}/TextDetailsTest.cpp"
                  LIBS quillet_core_paste
                  LABELS textlogic)
