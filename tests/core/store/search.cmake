quillet_add_gtest(NAME quillet_store_search_tests
                  SOURCES InsightsBuilderTest.cpp
                  LIBS quillet_core_store
                  LABELS store)
