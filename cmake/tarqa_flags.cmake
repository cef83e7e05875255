# Toolchain- and flag-specific settings, kept in one place.

# Warnings for everything we write.
function(tarqa_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(TARQA_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Instruction set of the plug-in's code on 32-bit x86: the i486 integer set
# and the x87, so the module loads and runs on every processor from the 486
# with a floating-point unit on, whether it has CPUID, MMX or SSE or not (the
# compiler's default for i686 would use cmov, fcmov and fcomi, which a
# Pentium, a Pentium MMX or a K6 cannot run). The MMX and SSE2 forms add their
# own instructions per file (TARQA_MMX_FLAGS, TARQA_SSE2_FLAGS below), and
# only run where the processor probe has found them. The i486 is the floor:
# the CPU variant word must be a lock-free atomic, which the compiler
# provides only from the 486 on (cmpxchg, xadd).
set(TARQA_PLUGIN_ARCH_FLAGS "")
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^i[3-6]86$")
  set(TARQA_PLUGIN_ARCH_FLAGS -march=i486 -mtune=generic)
endif()
# WebAssembly: its 128-bit SIMD, which the compiler's loop vectoriser uses
# as gcc uses SSE2 on x86-64 (the same operations on the same operands, so
# the same results with fast math and contraction off).
# Its pointers are 32 bits wide but its integers go to 64 bits natively, so
# the coefficient decoder reads runs through the 64-bit window, as on
# x86-64, rather than word at a time as on 32-bit x86 (the same values and
# reader state either way, so the same PCM).
if(EMSCRIPTEN)
  set(TARQA_PLUGIN_ARCH_FLAGS -msimd128 -DTARQA_WIDE_WINDOW_BITS=64 -DTARQA_RUNS_THROUGH_WINDOW=1)
endif()

# The Windows module throws no exceptions and nothing walks its stack, so its
# code carries no unwind tables (no .eh_frame section in the DLL).
set(TARQA_PLUGIN_UNWIND_FLAGS "")
if(WIN32)
  set(TARQA_PLUGIN_UNWIND_FLAGS -fno-asynchronous-unwind-tables -fno-unwind-tables)
endif()

# The toolchain's stack protection. WebAssembly keeps return addresses off
# the linear memory, so there is nothing for it to guard, and its C library
# has no guard value.
set(TARQA_PLUGIN_STACK_FLAGS -fstack-protector-strong)
if(EMSCRIPTEN)
  set(TARQA_PLUGIN_STACK_FLAGS "")
endif()

# The plug-in's own code: no exceptions, no RTTI, exact single-precision
# arithmetic (no fast math, no fused multiply-add contraction), hidden
# symbols, the toolchain's stack protection, and the instruction set and
# unwind settings above.
function(tarqa_plugin_code target)
  tarqa_warnings(${target})
  target_compile_options(${target} PRIVATE
    -fno-exceptions -fno-rtti
    -fno-fast-math -ffp-contract=off
    -fvisibility=hidden -fvisibility-inlines-hidden
    ${TARQA_PLUGIN_STACK_FLAGS}
    ${TARQA_PLUGIN_ARCH_FLAGS} ${TARQA_PLUGIN_UNWIND_FLAGS})
  # On Windows the stack protection's guard value and failure report are the
  # plug-in's own (shell/stack_guard_win32.cpp, the library
  # tarqa_stack_guard), not the toolchain's, which would bring advapi32 and
  # the C runtime; every layer's library brings it to whatever links it.
  get_target_property(type ${target} TYPE)
  if(WIN32 AND type STREQUAL "STATIC_LIBRARY" AND NOT target STREQUAL "tarqa_stack_guard")
    target_link_libraries(${target} INTERFACE tarqa_stack_guard)
  endif()
endfunction()

# Code of the tools, host and tests: ordinary C++, same arithmetic rules.
function(tarqa_tool_code target)
  tarqa_warnings(${target})
  target_compile_options(${target} PRIVATE -fno-fast-math -ffp-contract=off)
endfunction()

# Per-file instruction sets: a vector form gets its flags, nothing else does.
# Source properties are scoped to a directory: they reach a file only through
# a target defined in the directory where they are set, so each layer's
# library is defined in its own folder, beside the call.
function(tarqa_source_flags)
  cmake_parse_arguments(ARG "" "" "FILES;FLAGS" ${ARGN})
  set_source_files_properties(${ARG_FILES} PROPERTIES COMPILE_OPTIONS "${ARG_FLAGS}")
endfunction()

# Plain reference forms stay plain: no auto-vectorisation.
set(TARQA_PLAIN_FLAGS -fno-tree-vectorize -fno-tree-slp-vectorize)
set(TARQA_MMX_FLAGS -mmmx)
set(TARQA_SSE2_FLAGS -msse2)
# WebAssembly runs the SSE2 forms on its 128-bit SIMD, through the
# compiler's SSE2 intrinsics: the same single-precision products and
# rounding, so the same PCM as x86-64.
if(EMSCRIPTEN)
  set(TARQA_SSE2_FLAGS -msimd128 -msse2)
endif()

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
