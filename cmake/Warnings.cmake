# Warnings live on interface targets that each target links PRIVATE.
add_library(varnholt_warnings INTERFACE)
target_compile_options(varnholt_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
    -Woverloaded-virtual -Wimplicit-fallthrough)
if(VARNHOLT_WERROR)
    target_compile_options(varnholt_warnings INTERFACE -Werror)
endif()

# The Qt-free core is also held to conversion warnings.
add_library(varnholt_core_warnings INTERFACE)
target_link_libraries(varnholt_core_warnings INTERFACE varnholt_warnings)
target_compile_options(varnholt_core_warnings INTERFACE -Wconversion -Wsign-conversion)
