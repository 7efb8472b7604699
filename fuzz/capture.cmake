quillet_add_fuzz_target(pasteboard_reader PasteboardReaderFuzz.cpp quillet_core_capture
                        quillet_platform_testing)
