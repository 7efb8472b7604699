# X11 (xcb, XFixes), AT-SPI over D-Bus and GIO desktop entries: the clipboard, the front
# application and the accessibility tree.
pkg_check_modules(QUILLET_X11 REQUIRED IMPORTED_TARGET xcb xcb-xfixes)
pkg_check_modules(QUILLET_GIO REQUIRED IMPORTED_TARGET gio-2.0 gio-unix-2.0)
# Only for the AT-SPI constants: the bus itself is spoken to with GDBus.
pkg_check_modules(QUILLET_ATSPI REQUIRED IMPORTED_TARGET atspi-2)

list(APPEND sources
     XcbConnection.h XcbConnection.cpp
     X11ClipboardWatcher.h X11ClipboardWatcher.cpp
     X11SelectionReader.h X11SelectionReader.cpp
     X11SelectionOwner.h X11SelectionOwner.cpp
     X11Pasteboard.h X11Pasteboard.cpp
     X11Windows.h X11Windows.cpp
     DesktopEntryIndex.h DesktopEntryIndex.cpp
     X11Workspace.h X11Workspace.cpp
     AtSpiBus.h AtSpiBus.cpp
     LinuxAccessibility.h LinuxAccessibility.cpp)
list(APPEND libs PkgConfig::QUILLET_X11 PkgConfig::QUILLET_GIO PkgConfig::QUILLET_ATSPI)
