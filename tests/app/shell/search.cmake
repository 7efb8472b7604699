quillet_add_gtest(NAME quillet_shell_search_tests
                  SOURCES CommandLineTest.cpp
                  LIBS quillet_shell
                  LABELS shell)
if(TARGET quillet)
  target_compile_definitions(quillet_shell_search_tests PRIVATE
                             QUILLET_BINARY="$<TARGET_FILE:quillet>")
  add_dependencies(quillet_shell_search_tests quillet)
endif()
