quillet_add_gtest(NAME store_tests
                  SOURCES ClipItemTest.cpp ClipDatabaseTest.cpp ClipStoreWriteTest.cpp ClipStoreQueryTest.cpp CollectionTest.cpp ObservationTest.cpp SqliteLayerTest.cpp
                  LIBS quillet_core_store
                  LABELS store)
