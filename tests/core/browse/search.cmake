quillet_add_gtest(NAME quillet_browse_search_tests
                  SOURCES SearchSyntaxTest.cpp SearchQueryTest.cpp
                  LIBS quillet_core_browse
                  LABELS browse)
