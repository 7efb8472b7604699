quillet_add_gtest(NAME image_store_test SOURCES ImageStoreTest.cpp LIBS quillet_core_store LABELS media)
