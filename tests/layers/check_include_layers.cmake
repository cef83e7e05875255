# Checks every #include "..." of the source tree against the order of the
# layers: a file may include only files of its own folder's layer and of the
# layers below it. Include directories cannot enforce this, since every
# target sees the whole tree from its top.
#
#   cmake -DROOT=<source tree> -P check_include_layers.cmake
#
# Prints one line per include that breaks the order and exits non-zero when
# there is any. Every folder with sources needs a rule: a new folder is
# refused until the table says what it may include.
cmake_minimum_required(VERSION 3.25)

# Rules: a path prefix of the including file, then what its includes may
# name, each a folder (ending in "/") or one file; "*" allows anything. The
# longest prefix that matches a file is its rule.
set(rules
  "format/=format/"
  "transform/=transform/"
  "decoder/=decoder/,transform/,format/"
  "stream/=stream/,decoder/,transform/,format/"
  "shell/=shell/,stream/,decoder/,transform/,format/"
  "lib/=lib/,stream/,decoder/,transform/,format/,encoder/"
  "encoder/=encoder/,decoder/,transform/,format/"
  # The stand-in host implements the host side of the plug-in interface.
  "host/=host/,shell/host_abi.h"
  # The command encodes through the encoder core (cli/core_encoder.*).
  "cli/=cli/,lib/,host/,format/,encoder/"
  "examples/=examples/,lib/,encoder/,decoder/,transform/,format/"
  # The WebAssembly module's glue reads the container format for the page.
  "web/=web/,lib/,format/,decoder/"
  # The Python extension reaches the library through its public header.
  "python/=python/"
  # Tools, benchmarks, fuzzers and tests reach whatever they measure.
  "tools/=*"
  "bench/=*"
  "fuzz/=*"
  "tests/=*"
  # The tests' reference decoder is written from the format's description
  # alone, so that it can catch what the decoder gets wrong.
  "tests/reference/reference_decoder=tests/reference/reference_decoder.h")

if(NOT ROOT)
  message(FATAL_ERROR "ROOT not set")
endif()

# The sources: every top-level folder except build folders and hidden ones.
file(GLOB tops RELATIVE ${ROOT} ${ROOT}/*)
set(files "")
foreach(top IN LISTS tops)
  if(NOT IS_DIRECTORY ${ROOT}/${top} OR top MATCHES "^(build|\\.)")
    continue()
  endif()
  file(GLOB_RECURSE found RELATIVE ${ROOT}
       ${ROOT}/${top}/*.h ${ROOT}/${top}/*.hpp ${ROOT}/${top}/*.c ${ROOT}/${top}/*.cpp)
  list(APPEND files ${found})
endforeach()
list(SORT files)

set(violations 0)
foreach(file IN LISTS files)
  # The rule of the longest matching prefix.
  set(allowed "")
  set(best -1)
  foreach(rule IN LISTS rules)
    string(FIND "${rule}" "=" eq)
    string(SUBSTRING "${rule}" 0 ${eq} prefix)
    math(EXPR from "${eq} + 1")
    string(SUBSTRING "${rule}" ${from} -1 targets)
    string(LENGTH "${prefix}" length)
    string(SUBSTRING "${file}" 0 ${length} head)
    if(head STREQUAL prefix AND length GREATER best)
      set(best ${length})
      string(REPLACE "," ";" allowed "${targets}")
    endif()
  endforeach()

  file(STRINGS ${ROOT}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" included "${line}")
    if(best EQUAL -1)
      message("${file}: includes ${included}, and its folder has no rule")
      math(EXPR violations "${violations} + 1")
      continue()
    endif()
    if(NOT EXISTS ${ROOT}/${included})
      message("${file}: includes ${included}, which is not in the tree")
      math(EXPR violations "${violations} + 1")
      continue()
    endif()
    set(ok FALSE)
    foreach(target IN LISTS allowed)
      string(LENGTH "${target}" length)
      string(SUBSTRING "${included}" 0 ${length} head)
      if(target STREQUAL "*" OR included STREQUAL target
         OR (target MATCHES "/$" AND head STREQUAL target))
        set(ok TRUE)
        break()
      endif()
    endforeach()
    if(NOT ok)
      message("${file}: includes ${included}, outside what it may include")
      math(EXPR violations "${violations} + 1")
    endif()
  endforeach()
endforeach()

list(LENGTH files count)
if(violations GREATER 0)
  message(FATAL_ERROR "${violations} includes break the layer order (${count} files checked)")
endif()
message("${count} files checked, every include follows the layer order")
