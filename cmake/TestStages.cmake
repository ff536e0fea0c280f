# The stages of scripts/test.sh take their tests by ctest label. The debug build runs every test;
# the AddressSanitizer + UBSan build runs those labelled `asan`, the ThreadSanitizer build those
# labelled `tsan`. A test's labels are set where the test is declared, with these functions.

include_guard(GLOBAL)
include(GoogleTest)

# The labels that name a stage. For each, the target <label>-programs builds the programs that
# the tests with that label run (the ThreadSanitizer stage builds no more than those).
set(VARNHOLT_TEST_STAGES asan tsan)
foreach(stage IN LISTS VARNHOLT_TEST_STAGES)
    add_custom_target(${stage}-programs)
endforeach()

# The stages among `labels` build `programs` (lists).
function(varnholt_stage_programs labels programs)
    foreach(label IN LISTS labels)
        if(label IN_LIST VARNHOLT_TEST_STAGES AND programs)
            add_dependencies(${label}-programs ${programs})
        endif()
    endforeach()
endfunction()

# varnholt_test_labels(<test> LABELS <label>... [PROGRAMS <target>...])
#   Adds the labels to the test; the programs are those the test runs (built for its stages).
function(varnholt_test_labels test)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LABELS;PROGRAMS")
    set_property(TEST ${test} APPEND PROPERTY LABELS ${arg_LABELS})
    varnholt_stage_programs("${arg_LABELS}" "${arg_PROGRAMS}")
endfunction()

# varnholt_gtest_program(<target> LABELS <label>... [TSAN_EXCLUDE <pattern>...])
#   One ctest entry per test of the GoogleTest program, each with the labels. With `tsan` among
#   them, the tests do not carry that label themselves: in the ThreadSanitizer build the program
#   gets one more entry, named after it, that runs all its tests in one process (a program
#   starts slowly under ThreadSanitizer), but those matching a TSAN_EXCLUDE pattern (GoogleTest
#   filter syntax: Suite.Test, `*` for any text).
function(varnholt_gtest_program target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LABELS;TSAN_EXCLUDE")
    set(labels ${arg_LABELS})
    list(REMOVE_ITEM labels tsan)
    # The tests are known once the program is built; a script that ctest reads after the list
    # labels them (gtest_discover_tests' PROPERTIES cannot carry a list).
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_LIST ${target}_TESTS)
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake)
    file(WRITE ${script} "if(${target}_TESTS)\n"
        "    set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${labels}\")\n"
        "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
    varnholt_stage_programs("${arg_LABELS}" ${target})
    if(NOT "tsan" IN_LIST arg_LABELS)
        if(arg_TSAN_EXCLUDE)
            message(FATAL_ERROR "${target}: TSAN_EXCLUDE without the label tsan")
        endif()
        return()
    endif()
    if(NOT VARNHOLT_SANITIZE STREQUAL "thread")
        return()
    endif()
    set(filter)
    if(arg_TSAN_EXCLUDE)
        list(JOIN arg_TSAN_EXCLUDE ":" patterns)
        set(filter "--gtest_filter=-${patterns}")
    endif()
    add_test(NAME ${target} COMMAND ${target} --gtest_brief=1 ${filter})
    # The limit is for a hang only: the whole program may take long on a slow machine.
    set_tests_properties(${target} PROPERTIES LABELS tsan TIMEOUT 3000)
endfunction()
