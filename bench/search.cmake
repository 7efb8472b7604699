# History store benchmarks (not part of ctest): see docs/performance.md.
add_executable(quillet_store_bench StoreBenchmarks.cpp HistoryGenerator.cpp HistoryGenerator.h)
target_link_libraries(quillet_store_bench PRIVATE quillet_options quillet_core_browse
                      quillet_core_store benchmark::benchmark Qt6::Core)
target_compile_definitions(quillet_store_bench PRIVATE
                           QUILLET_BENCH_DATA_DIR="${CMAKE_BINARY_DIR}/bench-data")
