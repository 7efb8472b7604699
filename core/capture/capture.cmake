# Reading the clipboard, finding a copy's source and recording it.
find_package(QCoro6 REQUIRED COMPONENTS Core GLOBAL)
list(APPEND sources
     AccessibilityInspector.h AccessibilityInspector.cpp
     AccessibilityResolver.h AccessibilityResolver.cpp
     BrowserTitleCleaner.h BrowserTitleCleaner.cpp
     CaptureCoordinator.h CaptureCoordinator.cpp
     CaptureLog.h CaptureLog.cpp
     FrontmostAppProvider.h FrontmostAppProvider.cpp
     FrontmostHistory.h FrontmostHistory.cpp
     PasteboardMetadataResolver.h PasteboardMetadataResolver.cpp
     PasteboardMonitor.h PasteboardMonitor.cpp
     PasteboardReader.h PasteboardReader.cpp
     PasteboardTypes.h
     SourceResolver.h
     SourceResolverChain.h SourceResolverChain.cpp
     SystemClock.h SystemClock.cpp)
list(APPEND libs QCoro6::Core)
