# Capture logic without windows or X11: settings, the snapshot record, classification and hash,
# the exclusion policy and the rich-text readers.
list(APPEND sources
     AppSettings.h
     CaptureConfiguration.h
     CitationFormat.h
     ExclusionPolicy.h
     PasteSeparator.h
     PasteboardSnapshot.h
     SettingsStore.h)
