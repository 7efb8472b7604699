# The X11 backend against a real X server: each program runs inside scripts/with-xvfb (a
# private Xvfb with the openbox window manager), not in the offscreen environment of the unit
# tests.
add_executable(quillet_clipboard_owner_helper ClipboardOwnerHelper.cpp)
target_link_libraries(quillet_clipboard_owner_helper PRIVATE quillet_options
                      quillet_platform_linux)

add_executable(quillet_window_helper WindowHelper.cpp AccessibleTree.h AccessibleTree.cpp)
target_link_libraries(quillet_window_helper PRIVATE quillet_options quillet_platform_linux)

add_library(quillet_x11_test_support STATIC X11TestSupport.h X11TestSupport.cpp)
target_link_libraries(quillet_x11_test_support PUBLIC quillet_options Qt6::Core
                      PRIVATE quillet_platform_linux)
target_compile_definitions(quillet_x11_test_support PRIVATE
                           QUILLET_OWNER_HELPER="$<TARGET_FILE:quillet_clipboard_owner_helper>"
                           QUILLET_WINDOW_HELPER="$<TARGET_FILE:quillet_window_helper>")
add_dependencies(quillet_x11_test_support quillet_clipboard_owner_helper quillet_window_helper)

# quillet_add_x11_test(NAME <name> SOURCES <files>... LIBS <libs>...)
function(quillet_add_x11_test)
  cmake_parse_arguments(arg "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${arg_NAME} ${arg_SOURCES})
  target_link_libraries(${arg_NAME} PRIVATE quillet_options ${arg_LIBS} quillet_x11_test_support
                        GTest::gmock GTest::gtest quillet_test_main)
  set(home "${CMAKE_BINARY_DIR}/test-home/${arg_NAME}")
  add_test(NAME ${arg_NAME}
           COMMAND ${PROJECT_SOURCE_DIR}/scripts/with-xvfb $<TARGET_FILE:${arg_NAME}>)
  set_tests_properties(${arg_NAME} PROPERTIES
    LABELS "x11"
    TIMEOUT 600
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;HOME=${home};XDG_DATA_HOME=${home}/data;XDG_CONFIG_HOME=${home}/config;XDG_CACHE_HOME=${home}/cache;QUILLET_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

quillet_add_x11_test(NAME quillet_x11_clipboard_tests
                     SOURCES X11ClipboardTest.cpp
                     LIBS quillet_platform_linux Qt6::Concurrent)

quillet_add_x11_test(NAME quillet_x11_desktop_tests
                     SOURCES X11WorkspaceTest.cpp LinuxAccessibilityTest.cpp
                     LIBS quillet_platform_linux)
