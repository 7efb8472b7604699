list(APPEND sources
     FakeAccessibility.h FakeAccessibility.cpp
     FakeWorkspace.h
     InMemoryPasteboard.h InMemoryPasteboard.cpp
     ManualClock.h ManualClock.cpp
     TestGate.h)
