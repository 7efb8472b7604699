list(APPEND sources
  CommandLine.h CommandLine.cpp
  CommandLineArguments.h CommandLineArguments.cpp
  HistoryJson.h HistoryJson.cpp
)
