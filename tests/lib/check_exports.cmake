# Checks that a shared library exports the tarqa_* functions and nothing
# else.
#
#   cmake -DNM=<nm> -DLIBRARY=<shared library> [-DREQUIRED=<name>;...] -P check_exports.cmake
#
# REQUIRED names functions that must be among the exports.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} RESULT_VARIABLE rc
                OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed: ${err}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(exported 0)
set(stray "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^[0-9a-fA-F]+ ([A-Za-z]) (.+)$")
    continue()
  endif()
  set(name "${CMAKE_MATCH_2}")
  # The version nodes of the library itself are absolute symbols.
  if(CMAKE_MATCH_1 STREQUAL "A")
    continue()
  endif()
  if(name MATCHES "^tarqa_")
    math(EXPR exported "${exported} + 1")
    list(APPEND names "${name}")
  else()
    list(APPEND stray "${name}")
  endif()
endforeach()
if(stray)
  message(FATAL_ERROR "exported beside tarqa_*: ${stray}")
endif()
foreach(name IN LISTS REQUIRED)
  if(NOT name IN_LIST names)
    message(FATAL_ERROR "${name} not exported")
  endif()
endforeach()
if(exported LESS 10)
  message(FATAL_ERROR "only ${exported} tarqa_* functions exported")
endif()
