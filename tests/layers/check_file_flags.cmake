# Checks, in a build's compile commands, that the per-file flags of the
# plug-in's sources reach them through their layer's library: the vector
# forms get their instruction sets and nothing else in the plug-in does,
# the plain forms stay unvectorised, the transforms get -O3 in optimised
# builds, and every plug-in source gets the plug-in's own flags. Source
# properties are scoped to the folder where they are set, so a target
# defined elsewhere would silently compile a file without them.
#
#   cmake -DCOMMANDS=<compile_commands.json> -DCONFIG=<build type>
#         -DI486=<ON|OFF> -P check_file_flags.cmake
cmake_minimum_required(VERSION 3.25)

set(plain_forms decoder/pcm_convert.cpp decoder/crossfade.cpp)
set(mmx_forms decoder/crossfade_mmx.cpp)
set(sse2_forms decoder/pcm_convert_sse2.cpp decoder/crossfade_sse2.cpp)
set(optimised_transforms transform/cfft.cpp transform/bit_reverse.cpp transform/inverse_dct.cpp
    transform/fft_leaves8.cpp)
set(every_plugin_file -fno-exceptions -fno-rtti -ffp-contract=off -fvisibility=hidden)
if(I486)
  list(APPEND every_plugin_file -march=i486)
endif()

file(READ ${COMMANDS} json)
string(JSON count LENGTH "${json}")
math(EXPR last "${count} - 1")
set(failures "")
set(seen "")
foreach(i RANGE ${last})
  string(JSON command GET "${json}" ${i} command)
  string(JSON path GET "${json}" ${i} file)
  # Only the objects of the plug-in's layers and of the module.
  if(NOT command MATCHES "CMakeFiles/(tarqa_format|tarqa_transform|tarqa_decoder|tarqa_stream|tarqa_shell|tarqa_stack_guard|tarqawin)\\.dir/")
    continue()
  endif()
  string(REGEX REPLACE ".*/((format|transform|decoder|stream|shell)/[^/]+)$" "\\1" file "${path}")
  list(APPEND seen ${file})
  separate_arguments(words UNIX_COMMAND "${command}")

  set(wanted ${every_plugin_file})
  set(unwanted "")
  if(file IN_LIST plain_forms)
    list(APPEND wanted -fno-tree-vectorize -fno-tree-slp-vectorize)
  endif()
  if(file IN_LIST mmx_forms)
    list(APPEND wanted -mmmx)
  else()
    list(APPEND unwanted -mmmx)
  endif()
  if(file IN_LIST sse2_forms)
    list(APPEND wanted -msse2)
  else()
    list(APPEND unwanted -msse2)
  endif()
  if(file IN_LIST optimised_transforms AND NOT CONFIG STREQUAL "Debug")
    list(APPEND wanted -O3 -funroll-loops)
  endif()
  if(file STREQUAL "transform/fft_leaves8.cpp" AND NOT CONFIG STREQUAL "Debug")
    list(APPEND wanted -fno-tree-slp-vectorize)
  endif()

  foreach(flag IN LISTS wanted)
    if(NOT flag IN_LIST words)
      list(APPEND failures "${file}: compiled without ${flag}")
    endif()
  endforeach()
  foreach(flag IN LISTS unwanted)
    if(flag IN_LIST words)
      list(APPEND failures "${file}: compiled with ${flag}")
    endif()
  endforeach()
endforeach()

foreach(file IN LISTS plain_forms mmx_forms sse2_forms optimised_transforms)
  if(NOT file IN_LIST seen)
    list(APPEND failures "${file}: not compiled into a plug-in layer")
  endif()
endforeach()

if(failures)
  string(REPLACE ";" "\n  " lines "${failures}")
  message(FATAL_ERROR "per-file flags that do not reach their files:\n  ${lines}")
endif()
list(LENGTH seen files)
message("${files} plug-in sources compiled with their flags")
