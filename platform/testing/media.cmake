list(APPEND sources
     FakeFileTimes.h FakeFileTimes.cpp
     FakeFolderWatcher.h FakeFolderWatcher.cpp
     FakeScreenshotLocation.h
     ScriptedTextEngine.h ScriptedTextEngine.cpp)
