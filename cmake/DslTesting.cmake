include(GoogleTest)

# Tests always see the same collation and date format, whatever the machine's locale, and a
# cache folder of their own, so that a full-text index of the user's never shows in them.
set(DSL_TEST_ENV "LANG=de_DE.UTF-8" "LC_ALL=de_DE.UTF-8" "TZ=UTC" "XDG_CACHE_HOME=${PROJECT_BINARY_DIR}/test-cache")

# The tsan build's tests. A report stops the process at once with status 66, so that it fails
# the test even in a program that a test starts and whose end it only half looks at. The window
# tests also leave alone what the interceptors do for code that is not instrumented (Qt,
# WebEngine, D-Bus, Mesa): why, and why not by suppressions, is in tests/tsan.supp. The core
# and CLI tests load none of that and keep the interceptors' accesses from libstdc++, where much
# of std::string lives.
if(DSL_TSAN)
    set(dsl_tsan_options "halt_on_error=1:second_deadlock_stack=1:suppressions=${PROJECT_SOURCE_DIR}/tests/tsan.supp")
    set(DSL_GTEST_TSAN_ENV "TSAN_OPTIONS=${dsl_tsan_options}")
    set(DSL_QTEST_TSAN_ENV "TSAN_OPTIONS=${dsl_tsan_options}:ignore_noninstrumented_modules=1")
endif()

# What the tsan build leaves out, and why; nothing else is left out of it.
#
# A window test function that starts a QProcess and has more functions after it in its binary.
# Qt 6.4 starts the child with vfork semantics (clone with CLONE_VM), and GCC 12's runtime takes
# that clone for a fork: in the memory it shares with the parent it marks the parent as a child
# of a multi-threaded fork. From then on the parent's thread ignores its own locks (false reports
# on correctly locked code) and the next thread it starts ends the process ("starting new threads
# after multi-threaded fork is not supported"). app_signal_test starts no thread after its
# QProcess and runs; its program, started anew by exec, is watched as a whole.
set(DSL_TSAN_QTEST_SKIP_form_filedir_test readOnlyLibrary)

# dsl_add_gtest(<name> LABEL <label> SOURCES <files...> LIBS <targets...>)
function(dsl_add_gtest name)
    cmake_parse_arguments(ARG "" "LABEL" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
    dsl_set_warnings(${name})
    # A case that hangs fails after two minutes instead of stalling the whole run; the slowest case
    # takes about ten seconds under the sanitizers.
    set(env ${DSL_TEST_ENV} ${DSL_GTEST_TSAN_ENV})
    set(filter)
    if(DSL_TSAN AND DEFINED DSL_TSAN_GTEST_FILTER_${name})
        set(filter TEST_FILTER "${DSL_TSAN_GTEST_FILTER_${name}}")
    endif()
    gtest_discover_tests(${name}
        PROPERTIES LABELS ${ARG_LABEL} ENVIRONMENT "${env}" TIMEOUT 120
        DISCOVERY_TIMEOUT 60 ${filter})
endfunction()

# dsl_add_qtest(<name> SOURCES <files...> LIBS <targets...>)
# One ctest entry per binary, run under the Xvfb that the test script starts.
function(dsl_add_qtest name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt6::Test)
    dsl_set_warnings(${name})
    if(DSL_TSAN AND DEFINED DSL_TSAN_QTEST_SKIP_${name})
        # Qt Test runs the functions named on its command line (and initTestCase and
        # cleanupTestCase always): all that the binary lists, but the ones left out.
        list(JOIN DSL_TSAN_QTEST_SKIP_${name} " -e " skip)
        add_test(NAME ${name} COMMAND sh -c
            "all=$(\"$0\" -functions) || exit 1; run=$(printf '%s\\n' \"$all\" | sed -n 's/()$//p' | grep -vx -e ${skip}); [ -n \"$run\" ] || exit 1; exec \"$0\" $run"
            $<TARGET_FILE:${name}>)
    else()
        add_test(NAME ${name} COMMAND ${name})
    endif()
    set(env ${DSL_TEST_ENV} QTWEBENGINE_DISABLE_SANDBOX=1 QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu
        DSL_SOURCE_DIR=${PROJECT_SOURCE_DIR} ${DSL_QTEST_TSAN_ENV})
    set_tests_properties(${name} PROPERTIES
        LABELS gui
        TIMEOUT 300
        ENVIRONMENT "${env}")
endfunction()
