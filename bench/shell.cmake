# Capture benchmarks (scripted end-to-end runs under Xvfb, not part of ctest): see
# docs/performance.md, section Capture. `cmake --build <build> --target bench_capture` runs them.
add_executable(quillet_make_history MakeHistory.cpp HistoryGenerator.cpp HistoryGenerator.h)
target_link_libraries(quillet_make_history PRIVATE quillet_options quillet_core_browse
                      quillet_core_store Qt6::Core)
add_custom_target(bench_capture
                  COMMAND "${PROJECT_SOURCE_DIR}/scripts/with-xvfb" bash
                          "${CMAKE_CURRENT_SOURCE_DIR}/capture.sh" $<TARGET_FILE:quillet>
                          $<TARGET_FILE:quillet_make_history>
                  DEPENDS quillet quillet_make_history
                  USES_TERMINAL
                  COMMENT "Capture benchmarks: latency, storms, idle cost, memory, large copies")
