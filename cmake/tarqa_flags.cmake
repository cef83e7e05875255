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
