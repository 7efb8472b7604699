# Capture logic without windows or X11: settings, the snapshot record, classification and hash,
# the exclusion policy and the rich-text readers. A library of its own, so that tests and fuzz
# targets of this logic build without the runtime half of capture; quillet_core_capture links it.
add_library(quillet_core_capture_logic STATIC
            AppSettings.h AppSettings.cpp
            CaptureConfiguration.h
            CitationFormat.h CitationFormat.cpp
            ClipClassifier.h ClipClassifier.cpp
            ContentHash.h ContentHash.cpp
            ExclusionPolicy.h ExclusionPolicy.cpp
            HtmlReader.h HtmlReader.cpp
            PasteSeparator.h PasteSeparator.cpp
            PasteboardSnapshot.h
            RtfReader.h RtfReader.cpp
            SettingsStore.h SettingsStore.cpp)
target_link_libraries(quillet_core_capture_logic PUBLIC quillet_options quillet_core_store Qt6::Core)
list(APPEND libs quillet_core_capture_logic)
