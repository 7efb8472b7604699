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

# quillet_library(NAME <target> SOURCES <files>... [LINK <public deps>...])
# One static library per folder, from the folder's own explicit list of files.
function(quillet_library)
  cmake_parse_arguments(arg "" "NAME" "SOURCES;LINK" ${ARGN})
  add_library(${arg_NAME} STATIC ${arg_SOURCES})
  target_link_libraries(${arg_NAME} PUBLIC quillet_options ${arg_LINK})
endfunction()
