include(GoogleTest)

# Tests always see the same collation and date format, whatever the machine's locale, and a
# cache folder of their own, so that a full-text index of the user's never shows in them.
set(DSL_TEST_ENV "LANG=de_DE.UTF-8" "LC_ALL=de_DE.UTF-8" "TZ=UTC" "XDG_CACHE_HOME=${PROJECT_BINARY_DIR}/test-cache")

# dsl_add_gtest(<name> LABEL <label> SOURCES <files...> LIBS <targets...>)
function(dsl_add_gtest name)
    cmake_parse_arguments(ARG "" "LABEL" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
    dsl_set_warnings(${name})
    # A case that hangs fails after two minutes instead of stalling the whole run; the slowest case
    # takes about ten seconds under the sanitizers.
    gtest_discover_tests(${name}
        PROPERTIES LABELS ${ARG_LABEL} ENVIRONMENT "${DSL_TEST_ENV}" TIMEOUT 120
        DISCOVERY_TIMEOUT 60)
endfunction()

# dsl_add_qtest(<name> SOURCES <files...> LIBS <targets...>)
# One ctest entry per binary, run under the Xvfb that the test script starts.
function(dsl_add_qtest name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt6::Test)
    dsl_set_warnings(${name})
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
        LABELS gui
        TIMEOUT 300
        ENVIRONMENT "${DSL_TEST_ENV};QTWEBENGINE_DISABLE_SANDBOX=1;QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu;DSL_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
