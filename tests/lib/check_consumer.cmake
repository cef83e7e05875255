# Installs the build into a fresh prefix, configures and builds a tiny
# project against it with find_package(tarqa) and with pkg-config, and
# checks that both decode a file to the bytes the in-tree example writes.
#
#   cmake -DBUILD=<build dir> -DSOURCE=<source tree> -DWORK=<scratch dir>
#         -DEXAMPLE=<in-tree decode_raw> -DINPUT=<file> -P check_consumer.cmake
cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix})
foreach(installed include/tarqa/tarqa.h)
  if(NOT EXISTS ${prefix}/${installed})
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()

run(${CMAKE_COMMAND} -S ${SOURCE}/tests/lib/consumer -B ${WORK}/consumer -G Ninja
    -DCMAKE_PREFIX_PATH=${prefix} -DEXAMPLE=${SOURCE}/examples/decode_raw.c
    -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build ${WORK}/consumer)
run(${EXAMPLE} ${INPUT} ${WORK}/expected.raw)
run(${WORK}/consumer/decode_raw ${INPUT} ${WORK}/found_package.raw)

file(SIZE ${WORK}/expected.raw size)
if(size EQUAL 0)
  message(FATAL_ERROR "the in-tree example decoded nothing")
endif()
file(SHA256 ${WORK}/expected.raw expected)
file(SHA256 ${WORK}/found_package.raw found)
if(NOT expected STREQUAL found)
  message(FATAL_ERROR "find_package consumer decodes differently")
endif()

# The same through tarqa.pc.
find_program(PKG_CONFIG pkg-config)
find_program(CC NAMES cc gcc)
if(PKG_CONFIG AND CC)
  file(GLOB pc_dirs ${prefix}/lib*/pkgconfig ${prefix}/lib/*/pkgconfig)
  list(JOIN pc_dirs ":" pc_path)
  set(ENV{PKG_CONFIG_PATH} ${pc_path})
  execute_process(COMMAND ${PKG_CONFIG} --cflags --libs tarqa RESULT_VARIABLE rc
                  OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "pkg-config finds no tarqa in ${pc_path}")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  string(REGEX MATCH "-L[^ ;]+" libdir_flag "${flags}")
  string(SUBSTRING "${libdir_flag}" 2 -1 libdir)
  run(${CC} ${SOURCE}/examples/decode_raw.c ${flags} -Wl,-rpath,${libdir}
      -o ${WORK}/decode_raw_pc)
  run(${WORK}/decode_raw_pc ${INPUT} ${WORK}/pkg_config.raw)
  file(SHA256 ${WORK}/pkg_config.raw through_pc)
  if(NOT expected STREQUAL through_pc)
    message(FATAL_ERROR "pkg-config consumer decodes differently")
  endif()
endif()
