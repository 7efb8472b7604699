add_executable(quillet main.cpp)
target_link_libraries(quillet PRIVATE quillet_shell)
