# VARNHOLT_SANITIZE=address builds with AddressSanitizer and UBSan, =thread with ThreadSanitizer.
# The flags go on every target through an interface target that the core libraries export.
add_library(varnholt_sanitizers INTERFACE)
if(VARNHOLT_SANITIZE STREQUAL "address")
    target_compile_options(varnholt_sanitizers INTERFACE
        -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
    target_link_options(varnholt_sanitizers INTERFACE -fsanitize=address,undefined)
elseif(VARNHOLT_SANITIZE STREQUAL "thread")
    target_compile_options(varnholt_sanitizers INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(varnholt_sanitizers INTERFACE -fsanitize=thread)
elseif(NOT VARNHOLT_SANITIZE STREQUAL "")
    message(FATAL_ERROR "VARNHOLT_SANITIZE must be empty, 'address' or 'thread'")
endif()
