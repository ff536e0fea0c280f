# With clang-tidy on (the lint preset), the sources CMake generates in the build tree (moc's and
# rcc's) are not held to our checks: a .clang-tidy at the top of the build tree, nearer to them
# than the source tree's, leaves them one check that only hand-written code trips (clang-tidy
# refuses to run with none).
if(CMAKE_CXX_CLANG_TIDY)
    file(WRITE ${PROJECT_BINARY_DIR}/.clang-tidy
        "# Written by cmake/Lint.cmake for the generated sources in this folder.\n"
        "Checks: '-*,bugprone-use-after-move'\n")
endif()
