quillet_add_gtest(NAME textlogic_shell_tests
                  SOURCES "${CMAKE_CURRENT_LIST_DIR}/InstallLocationTest.cpp"
                          "${CMAKE_CURRENT_LIST_DIR}/SupportEmailTest.cpp"
                  LIBS quillet_shell
                  LABELS textlogic)
