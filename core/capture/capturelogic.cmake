# Capture logic without windows or X11: settings, the snapshot record, classification and hash,
# the exclusion policy and the rich-text readers.
list(APPEND sources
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
