# Picture intake and text recognition (not part of ctest): results in docs/media.md.
add_executable(quillet_media_bench MediaBenchmarks.cpp)
target_link_libraries(quillet_media_bench PRIVATE quillet_options quillet_core_capture
                      quillet_core_store quillet_platform_linux benchmark::benchmark Qt6::Gui)
