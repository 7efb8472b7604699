# The text-logic parsers are compiled into a library of their own here, so that the fuzzers do
# not depend on the rest of the paste library (and through it on capture).
add_library(quillet_textlogic_fuzz_support STATIC
            "${PROJECT_SOURCE_DIR}/core/paste/LinkCleaner.cpp"
            "${PROJECT_SOURCE_DIR}/core/paste/DetectedColor.cpp"
            "${PROJECT_SOURCE_DIR}/core/paste/TextDetails.cpp")
find_library(QUILLET_PHONENUMBER_LIBRARY phonenumber REQUIRED)
find_library(QUILLET_PROTOBUF_LIBRARY protobuf REQUIRED)
target_link_libraries(quillet_textlogic_fuzz_support PUBLIC quillet_options Qt6::Core
                      ${QUILLET_PHONENUMBER_LIBRARY} ${QUILLET_PROTOBUF_LIBRARY})

quillet_add_fuzz_target(link_cleaner LinkCleanerFuzz.cpp quillet_textlogic_fuzz_support)
quillet_add_fuzz_target(color_parser ColorParserFuzz.cpp quillet_textlogic_fuzz_support)
quillet_add_fuzz_target(text_details TextDetailsFuzz.cpp quillet_textlogic_fuzz_support)
quillet_add_fuzz_target(automation_command AutomationCommandFuzz.cpp quillet_core_browse)
