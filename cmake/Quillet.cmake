# Shared build settings. Every target of the project links quillet_options.
add_library(quillet_options INTERFACE)
target_compile_features(quillet_options INTERFACE cxx_std_20)
target_compile_options(quillet_options INTERFACE -Wall -Wextra -Wpedantic
                       $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>
                       -Wnon-virtual-dtor -Wno-missing-field-initializers)
if(QUILLET_WERROR)
  target_compile_options(quillet_options INTERFACE -Werror)
endif()
if(QUILLET_FUZZ)
  # Coverage and sanitizers for the whole project, so the fuzzers see into the libraries.
  target_compile_options(quillet_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined
                         -fno-omit-frame-pointer)
  target_link_options(quillet_options INTERFACE -fsanitize=address,undefined)
endif()
target_compile_definitions(quillet_options INTERFACE QT_NO_KEYWORDS QT_USE_QSTRINGBUILDER
                           QT_NO_CAST_FROM_BYTEARRAY)
target_include_directories(quillet_options INTERFACE "${PROJECT_SOURCE_DIR}")

# Folders that several areas of the code share list their files in fragments named after the
# area (store.cmake, search.cmake, ...). Each fragment appends to the variables `sources`
# (files of the folder's library), `libs` (extra libraries it links) and, in test folders, adds
# its own test targets. The folder's CMakeLists.txt then builds one target from them.
set(QUILLET_FRAGMENTS store search capturelogic textlogic capture media linux shell)
macro(quillet_include_fragments)
  set(sources)
  set(libs)
  foreach(fragment IN LISTS QUILLET_FRAGMENTS)
    include("${CMAKE_CURRENT_SOURCE_DIR}/${fragment}.cmake" OPTIONAL)
  endforeach()
endmacro()

# quillet_library(NAME <target> [LINK <public deps>...])
# Builds the folder's static library from the fragments' `sources` and `libs`.
function(quillet_library)
  cmake_parse_arguments(arg "" "NAME" "LINK" ${ARGN})
  quillet_include_fragments()
  if(NOT sources)
    # Nothing in the folder yet: an interface target keeps dependents linking.
    add_library(${arg_NAME} INTERFACE)
    target_link_libraries(${arg_NAME} INTERFACE quillet_options ${arg_LINK} ${libs})
    return()
  endif()
  add_library(${arg_NAME} STATIC ${sources})
  target_link_libraries(${arg_NAME} PUBLIC quillet_options ${arg_LINK} ${libs})
endfunction()

# Adds a subdirectory only once it has a CMakeLists.txt of its own.
macro(quillet_optional_subdirectory dir)
  if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt")
    add_subdirectory(${dir})
  endif()
endmacro()
