# Installs the build into a fresh prefix, configures and builds a tiny
# project against it with find_package(tarqa) (linking the shared and the
# static library) and with pkg-config, and checks that each decodes a file to
# the bytes the in-tree example writes; for the bundled sample those are the
# bytes whose SHA-256 tests/lib/sample_decode.sha256 records, which the
# Windows build's consumer must decode too.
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
if(INPUT STREQUAL "${SOURCE}/examples/sample.tarqa")
  file(STRINGS ${SOURCE}/tests/lib/sample_decode.sha256 recorded LIMIT_COUNT 1)
  if(NOT expected STREQUAL recorded)
    message(FATAL_ERROR "the sample decodes to ${expected}, not to the recorded ${recorded}")
  endif()
endif()

# The static library: the same bytes, with no libtarqa loaded at run time.
run(${WORK}/consumer/decode_raw_static ${INPUT} ${WORK}/static.raw)
file(SHA256 ${WORK}/static.raw through_static)
if(NOT expected STREQUAL through_static)
  message(FATAL_ERROR "static consumer decodes differently")
endif()
find_program(READELF readelf)
if(READELF)
  execute_process(COMMAND ${READELF} -d ${WORK}/consumer/decode_raw_static
                  OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR dynamic MATCHES "libtarqa")
    message(FATAL_ERROR "the static consumer needs a shared libtarqa:\n${dynamic}")
  endif()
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
