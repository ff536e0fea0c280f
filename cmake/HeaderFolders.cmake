# Each library exposes only its own headers, under the names the sources use ("formats/X.h",
# "tests/support/X.h"): a folder of the build tree per library holds one link to that library's
# source folder, and the library adds that folder alone to its include path. A target that does
# not link a library cannot reach its headers, nor any header of the front ends or the tests.
#
# varnholt_expose_headers(<target> <PUBLIC|PRIVATE|INTERFACE> <folder>)
#   <folder> is relative to the source root and is also the prefix of the include names.
function(varnholt_expose_headers target scope folder)
    set(root ${PROJECT_BINARY_DIR}/include/${target})
    set(link ${root}/${folder})
    cmake_path(GET link PARENT_PATH parent)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${link} SYMBOLIC)
    target_include_directories(${target} ${scope} ${root})
endfunction()
