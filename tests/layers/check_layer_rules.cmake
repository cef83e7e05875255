# Runs check_include_layers.cmake over a small tree written here, with
# includes that keep and that break the layer order, and requires it to
# report exactly the ones that break it.
#
#   cmake -DCHECKER=<check_include_layers.cmake> -DWORK=<scratch folder> -P check_layer_rules.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK})

# file, then the files it includes
set(tree
  "format/a.h|"
  "format/bad.cpp|format/a.h,stream/b.h"
  "transform/t.h|format/a.h"
  "decoder/d.h|transform/t.h,format/a.h"
  "decoder/up.cpp|decoder/d.h,encoder/e.h"
  "stream/b.h|decoder/d.h,format/a.h,stream/fetch_abi.h"
  "stream/fetch_abi.h|"
  "stream/to_shell.cpp|stream/b.h,shell/s.h"
  "shell/s.h|stream/b.h,decoder/d.h,transform/t.h,format/a.h"
  "shell/host_abi.h|stream/fetch_abi.h"
  "encoder/e.h|decoder/d.h,format/a.h"
  "encoder/to_stream.cpp|stream/b.h"
  "host/k.h|shell/host_abi.h"
  "host/to_shell.cpp|shell/s.h"
  "cli/c.cpp|host/k.h,format/a.h,cli/c.h"
  "cli/c.h|decoder/d.h"
  "tests/any/t.cpp|shell/s.h,stream/b.h,tests/any/missing.h"
  "tests/reference/reference_decoder.h|"
  "tests/reference/reference_decoder.cpp|tests/reference/reference_decoder.h,format/a.h"
  "tests/reference/reference_test.cpp|tests/reference/reference_decoder.h,encoder/e.h"
  "newfolder/n.cpp|format/a.h")
foreach(entry IN LISTS tree)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 name)
  list(LENGTH parts n)
  set(text "// fixture\n")
  if(n GREATER 1)
    list(GET parts 1 includes)
    string(REPLACE "," ";" includes "${includes}")
    foreach(inc IN LISTS includes)
      string(APPEND text "#include \"${inc}\"\n")
    endforeach()
  endif()
  file(WRITE ${WORK}/${name} "${text}")
endforeach()
# Build folders are not sources.
file(WRITE ${WORK}/build/dev/x.cpp "#include \"shell/s.h\"\n")

set(expected
  "format/bad.cpp: includes stream/b.h, outside what it may include"
  "transform/t.h: includes format/a.h, outside what it may include"
  "decoder/up.cpp: includes encoder/e.h, outside what it may include"
  "stream/to_shell.cpp: includes shell/s.h, outside what it may include"
  "encoder/to_stream.cpp: includes stream/b.h, outside what it may include"
  "host/to_shell.cpp: includes shell/s.h, outside what it may include"
  "cli/c.h: includes decoder/d.h, outside what it may include"
  "tests/any/t.cpp: includes tests/any/missing.h, which is not in the tree"
  "tests/reference/reference_decoder.cpp: includes format/a.h, outside what it may include"
  "newfolder/n.cpp: includes format/a.h, and its folder has no rule")

execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${WORK} -P ${CHECKER}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(result EQUAL 0)
  message(FATAL_ERROR "the checker passed a tree that breaks the order:\n${err}")
endif()
string(REGEX MATCHALL "[^\n]*: includes [^\n]*" reported "${err}")
list(SORT reported)
list(SORT expected)
if(NOT reported STREQUAL expected)
  string(REPLACE ";" "\n  " reported_lines "${reported}")
  string(REPLACE ";" "\n  " expected_lines "${expected}")
  message(FATAL_ERROR "reported:\n  ${reported_lines}\nexpected:\n  ${expected_lines}")
endif()
list(LENGTH expected count)
message("all ${count} breaks reported, nothing else")
