quillet_add_gtest(NAME shell_tests
                  SOURCES SingleInstanceTest.cpp StartupFailureTest.cpp
                  LIBS quillet_shell_startup
                  LABELS shell)
quillet_add_gtest(NAME shell_container_tests
                  SOURCES AppContainerTest.cpp
                  LIBS quillet_shell_container quillet_platform_testing
                  LABELS shell)
