# Text logic: link cleaner, citations, text details and colours.
list(APPEND sources CitationFormatter.h CitationFormatter.cpp LinkCleaner.h LinkCleaner.cpp DetectedColor.h DetectedColor.cpp TextDetails.h
     TextDetails.cpp)
# Telephone numbers come from libphonenumber (Debian libphonenumber-dev, no CMake package).
find_path(QUILLET_PHONENUMBER_INCLUDE_DIR phonenumbers/phonenumbermatcher.h REQUIRED)
find_library(QUILLET_PHONENUMBER_LIBRARY phonenumber REQUIRED)
find_library(QUILLET_PROTOBUF_LIBRARY protobuf REQUIRED)
list(APPEND libs ${QUILLET_PHONENUMBER_LIBRARY} ${QUILLET_PROTOBUF_LIBRARY})
