# The running program's start-up pieces: single instance, display check, start-up failure alert,
# stall probe. A library of their own, so that their tests need nothing else of the shell.
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
add_library(quillet_shell_startup STATIC
            DisplayCheck.cpp DisplayCheck.h
            ShellLog.cpp ShellLog.h
            SingleInstance.cpp SingleInstance.h
            StallProbe.cpp StallProbe.h
            StartupFailure.cpp StartupFailure.h)
target_link_libraries(quillet_shell_startup PUBLIC quillet_options Qt6::Core Qt6::Widgets
                      Qt6::Network PkgConfig::XCB)

# The container over the platform interfaces (tests build it on the platform/testing doubles).
add_library(quillet_shell_container STATIC
            AppContainer.cpp AppContainer.h
            AppPlatform.cpp AppPlatform.h)
target_link_libraries(quillet_shell_container PUBLIC quillet_options quillet_shell_startup
                      quillet_core_capture quillet_core_store quillet_platform Qt6::Widgets)

# The program itself: the delegate and the X11 desktop's services.
list(APPEND sources AppDelegate.cpp AppDelegate.h DesktopPlatform.cpp)
list(APPEND libs quillet_shell_startup quillet_shell_container quillet_platform_linux)
