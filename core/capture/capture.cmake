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
if(QUILLET_FUZZ)
  # WORKAROUND: clang 14 cannot place coverage counters in split coroutine frames ("Cannot
  # represent a difference across sections"). The coroutine files are not what the fuzzers
  # explore, so they are built without coverage in the fuzzing build.
  set_source_files_properties(AccessibilityResolver.cpp CaptureCoordinator.cpp
                              SourceResolverChain.cpp PasteboardMetadataResolver.cpp
                              PROPERTIES COMPILE_OPTIONS -fno-sanitize=fuzzer-no-link)
endif()
