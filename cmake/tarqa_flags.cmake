# Toolchain- and flag-specific settings, kept in one place.

# Warnings for everything we write.
function(tarqa_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(TARQA_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# The plug-in's own code: no exceptions, no RTTI, exact single-precision
# arithmetic (no fast math, no fused multiply-add contraction), hidden
# symbols, and the toolchain's stack protection.
function(tarqa_plugin_code target)
  tarqa_warnings(${target})
  target_compile_options(${target} PRIVATE
    -fno-exceptions -fno-rtti
    -fno-fast-math -ffp-contract=off
    -fvisibility=hidden -fvisibility-inlines-hidden
    -fstack-protector-strong)
endfunction()

# Code of the tools, host and tests: ordinary C++, same arithmetic rules.
function(tarqa_tool_code target)
  tarqa_warnings(${target})
  target_compile_options(${target} PRIVATE -fno-fast-math -ffp-contract=off)
endfunction()

# Per-file instruction sets: a vector form gets its flags, nothing else does.
# Source properties are scoped to a directory, so they are set both where the
# call is made and at the top level, where tarqa_core is defined.
function(tarqa_source_flags)
  cmake_parse_arguments(ARG "" "" "FILES;FLAGS" ${ARGN})
  set_source_files_properties(${ARG_FILES}
    DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}
    PROPERTIES COMPILE_OPTIONS "${ARG_FLAGS}")
endfunction()

# Plain reference forms stay plain: no auto-vectorisation.
set(TARQA_PLAIN_FLAGS -fno-tree-vectorize -fno-tree-slp-vectorize)
set(TARQA_MMX_FLAGS -mmmx)
set(TARQA_SSE2_FLAGS -msse2)

# Checked builds, for every target of the build (GoogleTest included):
#   TARQA_SANITIZE  sanitizers to build with, e.g. "address;undefined" or
#                   "thread"; every finding aborts the program (no recovery)
#   TARQA_COVERAGE  gcc line and branch coverage (--coverage)
#   TARQA_FUZZ      also build the libFuzzer harnesses (clang only)
set(TARQA_SANITIZE "" CACHE STRING "Sanitizers to build with (address;undefined, thread)")
option(TARQA_COVERAGE "Build with gcc coverage instrumentation" OFF)
option(TARQA_FUZZ "Build the libFuzzer harnesses (clang)" OFF)

if(TARQA_SANITIZE)
  list(JOIN TARQA_SANITIZE "," tarqa_sanitizers)
  add_compile_options(-fsanitize=${tarqa_sanitizers} -fno-sanitize-recover=all
                      -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=${tarqa_sanitizers})
  if(TARQA_FUZZ)
    # Every library is instrumented for the fuzzer's coverage feedback; only
    # the harness programs link libFuzzer itself.
    add_compile_options(-fsanitize=fuzzer-no-link)
  endif()
endif()
if(TARQA_COVERAGE)
  add_compile_options(--coverage)
  add_link_options(--coverage)
endif()

# Linker flag that makes a shared object fail to link while it has undefined
# symbols. gcc links its sanitizer runtimes into shared objects as shared
# libraries, so the check stays on there. clang links them statically into
# the executable only, and a sanitized module resolves the runtime's symbols
# from the program that loads it; for such a module the check is left out.
set(TARQA_NO_UNDEFINED_FLAG -Wl,-z,defs)
if(TARQA_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(TARQA_NO_UNDEFINED_FLAG "")
endif()
