quillet_add_gtest(NAME textlogic_browse_tests
                  SOURCES "${CMAKE_CURRENT_LIST_DIR}/AutomationCommandTest.cpp"
                          "${CMAKE_CURRENT_LIST_DIR}/HistorySectionsTest.cpp"
                          "${CMAKE_CURRENT_LIST_DIR}/RelativeTimeTest.cpp"
                          "${CMAKE_CURRENT_LIST_DIR}/SelectionTrackerTest.cpp"
                  LIBS quillet_core_browse
                  LABELS textlogic)
