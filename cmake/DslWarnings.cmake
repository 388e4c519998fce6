# dsl_set_warnings(<target> [STRICT])
# STRICT adds the conversion and cast warnings; the core is built with them, because byte
# positions are where sign and width mistakes live. Qt code uses int/qsizetype everywhere,
# so the GUI and the tests get the plain set.
function(dsl_set_warnings target)
    cmake_parse_arguments(ARG "STRICT" "" "" ${ARGN})
    set(flags -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
              -Wimplicit-fallthrough -Wformat=2)
    if(ARG_STRICT)
        list(APPEND flags -Wconversion -Wsign-conversion -Wold-style-cast)
    endif()
    target_compile_options(${target} PRIVATE ${flags})
    if(DSL_CLANG_TIDY AND ARG_STRICT)
        # Where warnings are errors, clang-tidy's findings are too (the tidy preset in CI).
        if(CMAKE_COMPILE_WARNING_AS_ERROR)
            set_target_properties(${target} PROPERTIES CXX_CLANG_TIDY "clang-tidy;--warnings-as-errors=*")
        else()
            set_target_properties(${target} PROPERTIES CXX_CLANG_TIDY "clang-tidy")
        endif()
    endif()
endfunction()
