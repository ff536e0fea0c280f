# VARNHOLT_SANITIZE=address builds with AddressSanitizer and UBSan, =thread with ThreadSanitizer.
# VARNHOLT_FUZZ (clang only) adds libFuzzer's coverage instrumentation to AddressSanitizer and
# UBSan, so the fuzz harnesses steer into the same core libraries every other build uses.
# The flags go on every target through an interface target that the core libraries export.
add_library(varnholt_sanitizers INTERFACE)
if(VARNHOLT_FUZZ AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(WARNING "VARNHOLT_FUZZ needs clang++; the fuzz harnesses are not built")
    set(VARNHOLT_FUZZ OFF)
endif()
if(VARNHOLT_FUZZ)
    if(NOT VARNHOLT_SANITIZE STREQUAL "")
        message(FATAL_ERROR "VARNHOLT_FUZZ brings its own sanitizers; leave VARNHOLT_SANITIZE empty")
    endif()
    target_compile_options(varnholt_sanitizers INTERFACE -fsanitize=fuzzer-no-link,address,undefined
        -fno-sanitize-recover=all -fno-omit-frame-pointer -g -O1)
    target_link_options(varnholt_sanitizers INTERFACE -fsanitize=address,undefined)
elseif(VARNHOLT_SANITIZE STREQUAL "address")
    target_compile_options(varnholt_sanitizers INTERFACE
        -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
    target_link_options(varnholt_sanitizers INTERFACE -fsanitize=address,undefined)
elseif(VARNHOLT_SANITIZE STREQUAL "thread")
    target_compile_options(varnholt_sanitizers INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(varnholt_sanitizers INTERFACE -fsanitize=thread)
elseif(NOT VARNHOLT_SANITIZE STREQUAL "")
    message(FATAL_ERROR "VARNHOLT_SANITIZE must be empty, 'address' or 'thread'")
endif()
