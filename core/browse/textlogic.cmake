# Text logic: sections and relative time, selection tracking, automation links.
list(APPEND sources AutomationCommand.h AutomationCommand.cpp HistorySections.h HistorySections.cpp
     RelativeTime.h RelativeTime.cpp
     SelectionTracker.h SelectionTracker.cpp)
find_library(QUILLET_ICU_I18N_LIBRARY icui18n REQUIRED)
find_library(QUILLET_ICU_UC_LIBRARY icuuc REQUIRED)
list(APPEND libs ${QUILLET_ICU_I18N_LIBRARY} ${QUILLET_ICU_UC_LIBRARY})
