# Checks what each layer's library links against the order of the layers:
# only libraries of lower layers (and, for the shell, the host's).
#
#   cmake "-DLINKS=<library>=<linked>,<linked>|..." -P check_link_layers.cmake
#
# LINKS holds every layer's direct link items as CMake records them.
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" LINKS "${LINKS}")

set(allowed
  "tarqa_format="
  "tarqa_transform="
  "tarqa_decoder=tarqa_transform,tarqa_format"
  "tarqa_stream=tarqa_decoder,tarqa_transform,tarqa_format"
  "tarqa_shell=tarqa_stream,tarqa_decoder,tarqa_transform,tarqa_format,ktr32"
  "tarqa_lib=tarqa_stream,tarqa_decoder,tarqa_transform,tarqa_format,tarqa_encoder_core"
  "tarqa_encoder_core=tarqa_decoder,tarqa_transform,tarqa_format"
  "tarqa_encoder=tarqa_encoder_core,tarqa_decoder,tarqa_transform,tarqa_format")
# On Windows every layer brings the plug-in's stack guard along.
set(everywhere tarqa_stack_guard)

set(failures "")
set(checked "")
foreach(entry IN LISTS LINKS)
  string(FIND "${entry}" "=" eq)
  string(SUBSTRING "${entry}" 0 ${eq} library)
  math(EXPR from "${eq} + 1")
  string(SUBSTRING "${entry}" ${from} -1 linked)
  string(REPLACE "," ";" linked "${linked}")
  set(may "")
  set(known FALSE)
  foreach(rule IN LISTS allowed)
    if(rule MATCHES "^${library}=(.*)$")
      string(REPLACE "," ";" may "${CMAKE_MATCH_1}")
      set(known TRUE)
    endif()
  endforeach()
  if(NOT known)
    list(APPEND failures "${library}: not a layer")
    continue()
  endif()
  list(APPEND checked ${library})
  foreach(item IN LISTS linked)
    # $<LINK_ONLY:x> is how a static library records a private link.
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
    if(item STREQUAL "" OR item IN_LIST may OR item IN_LIST everywhere)
      continue()
    endif()
    list(APPEND failures "${library}: links ${item}")
  endforeach()
endforeach()

foreach(rule IN LISTS allowed)
  string(REGEX REPLACE "=.*" "" library "${rule}")
  if(NOT library IN_LIST checked)
    list(APPEND failures "${library}: not given")
  endif()
endforeach()

if(failures)
  string(REPLACE ";" "\n  " lines "${failures}")
  message(FATAL_ERROR "links that break the layer order:\n  ${lines}")
endif()
message("every layer links only the layers below it")
