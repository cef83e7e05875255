# Cross build for 32-bit x86 Windows with MinGW-w64 (POSIX thread model).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(TARQA_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${TARQA_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARQA_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TARQA_MINGW_PREFIX}-windres)
set(CMAKE_DLLTOOL ${TARQA_MINGW_PREFIX}-dlltool)
set(CMAKE_OBJDUMP ${TARQA_MINGW_PREFIX}-objdump)
set(CMAKE_OBJCOPY ${TARQA_MINGW_PREFIX}-objcopy)

set(CMAKE_FIND_ROOT_PATH /usr/${TARQA_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Nothing this build makes may need a DLL beyond Windows' own and ktr32.dll:
# the C and C++ runtimes and winpthread are linked in statically.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# The tools print with the C99 formats (%zu, %lld, %a) that the system C
# runtime's own printf lacks: MinGW's implementation is linked in instead.
set(CMAKE_C_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=1")
set(CMAKE_CXX_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=1")

# Test programs run through wine; the wrapper keeps a private, quiet prefix
# inside the build folder.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run)
