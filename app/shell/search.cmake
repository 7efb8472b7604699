list(APPEND sources CommandLine.cpp CommandLine.h)
