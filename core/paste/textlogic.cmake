# Text logic: link cleaner, citations, text details and colours.
list(APPEND sources LinkCleaner.h LinkCleaner.cpp)
