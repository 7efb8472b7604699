quillet_add_gtest(NAME media_linux_test SOURCES MediaLinuxTest.cpp
                  LIBS quillet_platform_linux quillet_core_capture LABELS media)
