# Text recognition (Tesseract), folder change notices (inotify), file birth times (statx) and
# the desktop's screenshot folder (configuration files, GSettings).
pkg_check_modules(QUILLET_MEDIA_OCR REQUIRED IMPORTED_TARGET tesseract lept)
pkg_check_modules(QUILLET_MEDIA_GIO REQUIRED IMPORTED_TARGET gio-2.0)
list(APPEND sources
     DesktopScreenshotLocation.h DesktopScreenshotLocation.cpp
     InotifyFolderWatcher.h InotifyFolderWatcher.cpp
     StatxFileTimes.h StatxFileTimes.cpp
     TesseractEngine.h TesseractEngine.cpp)
list(APPEND libs PkgConfig::QUILLET_MEDIA_OCR PkgConfig::QUILLET_MEDIA_GIO)
